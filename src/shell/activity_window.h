// ActivityForm: the operator's activity view, a window of its own opened from the main window's
// "Debug" menu ("Activity..."). Top to bottom: the counts since start (requests, error replies,
// connections, refused connections) and the uptime (`lblCounts`); a table of the connections
// open now (`tblConnections`: address and port, connected since, requests, last command word,
// last status, idle time); and the history of the last 1 000 log lines with their times
// (`memHistory`), which no reply wipes. Redrawn from the activity record once a second while shown.
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>

class QLabel;
class QPlainTextEdit;
class QTableWidget;

namespace fidora {

class ActivityRecord;

class ActivityForm : public QWidget {
 public:
  // `activity` must outlive the view.
  explicit ActivityForm(const ActivityRecord& activity, QWidget* parent = nullptr);

  // Redraws what changed since the last call.
  void Refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void RefreshCounts();
  void RefreshConnections();
  void RefreshHistory();

  const ActivityRecord& activity_;
  QLabel* counts_;
  QTableWidget* connections_;
  QPlainTextEdit* history_;
  QTimer timer_;
  uint64_t history_shown_ = 0;
};

// The counts line: "Requests: 12   Error replies: 1   Connections: 3   Refused: 0   Up: 00:05:09".
std::string ActivityCountsText(const ActivityRecord& activity);

}  // namespace fidora
