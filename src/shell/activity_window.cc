/*
 * Builds and refreshes the activity window: a counts label, a table of open connections and a
 * read-only history pane, all drawn from one ActivityRecord held by reference. A QTimer calls
 * Refresh every second, but only between showEvent and hideEvent. Each Refresh redraws the counts
 * and the whole table. The history pane only receives lines added since the previous call, tracked
 * through history_shown_.
 */
#include "shell/activity_window.h"

#include <fmt/format.h>

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QVBoxLayout>

#include "protocol/activity.h"
#include "shell/qt_text.h"

namespace fidora {

namespace {

// Refresh period of the timer in milliseconds, so a shown window lags the record by at most about
// a second.
constexpr int kRefreshMs = 1000;
constexpr QSize kWindowSize(720, 520);
// Header text of the connection table; its count also sets the column count, and the cells array
// in RefreshConnections fills the columns in this same order.
const char* const kColumns[] = {"Address",      "Connected since", "Requests",
                                "Last command", "Last status",     "Idle"};

std::string TimeText(std::time_t when, const char* format) {
  std::tm local{};
  // localtime_r converts into the local copy instead of shared static storage; 32 bytes hold the
  // day/month/year and time formats used here.
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

}  // namespace

std::string ActivityCountsText(const ActivityRecord& a) {
  return fmt::format("Requests: {}   Error replies: {}   Connections: {}   Refused: {}   Up: {}",
                     a.Requests(), a.ErrorReplies(), a.Connections(), a.Refused(),
                     UptimeText(a.Uptime()));
}

ActivityForm::ActivityForm(const ActivityRecord& activity, QWidget* parent)
    : QWidget(parent, Qt::Window), activity_(activity) {
  setObjectName(QStringLiteral("fActivity"));
  setWindowTitle(QStringLiteral("Activity"));
  auto* layout = new QVBoxLayout(this);
  counts_ = new QLabel;
  counts_->setObjectName(QStringLiteral("lblCounts"));
  layout->addWidget(counts_);
  layout->addWidget(new QLabel(QStringLiteral("Connections")));
  connections_ = new QTableWidget(0, static_cast<int>(std::size(kColumns)));
  connections_->setObjectName(QStringLiteral("tblConnections"));
  QStringList headers;
  for (const char* column : kColumns) headers << QLatin1String(column);
  connections_->setHorizontalHeaderLabels(headers);
  connections_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connections_->verticalHeader()->setVisible(false);
  connections_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(connections_, 1);
  layout->addWidget(new QLabel(QStringLiteral("History")));
  history_ = new QPlainTextEdit;
  history_->setObjectName(QStringLiteral("memHistory"));
  history_->setReadOnly(true);
  history_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The pane drops its oldest lines itself once it holds as many as the record keeps, so it never
  // grows past the record's history.
  history_->setMaximumBlockCount(static_cast<int>(ActivityRecord::kHistoryLines));
  layout->addWidget(history_, 2);
  resize(kWindowSize);
  timer_.setInterval(kRefreshMs);
  connect(&timer_, &QTimer::timeout, this, [this] { Refresh(); });
}

void ActivityForm::Refresh() {
  RefreshCounts();
  RefreshConnections();
  RefreshHistory();
}

void ActivityForm::RefreshCounts() {
  counts_->setText(QString::fromStdString(ActivityCountsText(activity_)));
}

void ActivityForm::RefreshConnections() {
  const auto& open = activity_.Open();
  // The row count follows the open connections and every cell below is replaced, so rows of closed
  // connections are cut off the end.
  connections_->setRowCount(static_cast<int>(open.size()));
  const auto now = std::chrono::steady_clock::now();
  int row = 0;
  for (const auto& [handle, c] : open) {
    // Idle time is the steady clock's distance from last_at in whole seconds, shown in the uptime
    // format.
    const auto idle = std::chrono::duration_cast<std::chrono::seconds>(now - c.last_at);
    const std::string cells[] = {fmt::format("{}:{}", c.peer, c.peer_port),
                                 TimeText(c.since, "%d/%m/%Y %H:%M:%S"),
                                 std::to_string(c.requests),
                                 c.last_word,
                                 c.last_status,
                                 UptimeText(idle)};
    for (int column = 0; column < static_cast<int>(std::size(cells)); ++column) {
      auto* item = new QTableWidgetItem(FromProtocolText(cells[column]));
      connections_->setItem(row, column, item);
    }
    ++row;
  }
  connections_->resizeColumnsToContents();
}

void ActivityForm::RefreshHistory() {
  const ActivityRecord& a = activity_;
  const auto& lines = a.History();
  // HistoryAdded counts every line ever added and history_shown_ what this pane has taken, so
  // their difference is the lines still to append. It is capped at what the record holds. For
  // example, shown 40, added 1 300 and 1 000 kept gives 1 000, the newest ones; lines that already
  // rotated out are skipped.
  const uint64_t fresh = std::min<uint64_t>(a.HistoryAdded() - history_shown_, lines.size());
  for (auto line = lines.end() - static_cast<std::ptrdiff_t>(fresh); line != lines.end(); ++line)
    history_->appendPlainText(
        FromProtocolText(TimeText(line->when, "%d/%m/%Y %H:%M:%S") + "  " + line->text));
  history_shown_ = a.HistoryAdded();
}

void ActivityForm::showEvent(QShowEvent* event) {
  // Redrawing before the timer starts means the window opens with current content rather than
  // waiting a second.
  Refresh();
  timer_.start();
  QWidget::showEvent(event);
}

void ActivityForm::hideEvent(QHideEvent* event) {
  timer_.stop();
  QWidget::hideEvent(event);
}

}  // namespace fidora
