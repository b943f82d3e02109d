/*
 * Builds and runs the operator's main window. The constructor lays out the menus, panes, status
 * bar and an optional tray icon, and the Show methods put the server's requests, replies, log
 * lines and clients on screen. Menu clicks run through RunOperatorEvent with the server's error
 * handler. Every server part is reached through setup_.server, which must be set before
 * construction because the menus already read the transaction log's state. Data maintenance waits
 * while a request waits for a record lock, and closing the window closes the listeners before the
 * server ends.
 */
#include "shell/main_window.h"

#include <fmt/format.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSessionManager>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTextBlock>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include "protocol/activity.h"
#include "protocol/application_errors.h"
#include "protocol/lock_wait.h"
#include "protocol/server_settings.h"
#include "server/transaction_log.h"
#include "shell/activity_window.h"
#include "shell/config_file.h"
#include "shell/delete_old_dialog.h"
#include "shell/local_address.h"
#include "shell/locate_data_path.h"
#include "shell/message_box.h"
#include "shell/operator_event.h"
#include "shell/options_dialog.h"
#include "shell/qt_text.h"
#include "shell/server_end.h"
#include "shell/server_main.h"
#include "shopper/shopper_module.h"

namespace fidora {

namespace {

// Pixel widths of the two status-bar panels.
constexpr int kTimePanelWidth = 180;
constexpr int kSecondPanelWidth = 50;
constexpr QSize kWindowSize(560, 520);
// How often a postponed maintenance click checks again whether the lock wait is over.
constexpr int kLockWaitRecheck = 50;  // ms

// Lines are joined with '\n' only between them, so the text gets no trailing newline.
QString JoinLines(const TextLines& lines) {
  QString text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += QLatin1Char('\n');
    text += FromProtocolText(lines[i]);
  }
  return text;
}

// The program's icon: a blue square with a white "F", drawn rather than shipped.
QIcon FidoraIcon() {
  QIcon icon;
  // One pixmap per common icon size, so each size is drawn sharp rather than scaled.
  for (int size : {16, 24, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1f, 0x3f, 0x8f));
    painter.setPen(Qt::NoPen);
    // The corner radius is a sixth of the side, 8 px at 48; the letter is three quarters of the
    // side, 24 px at 32.
    painter.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(size * 3 / 4);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("F"));
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QPlainTextEdit* MakeMemo(const char* name) {
  auto* memo = new QPlainTextEdit;
  memo->setObjectName(QLatin1String(name));
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  return memo;
}

}  // namespace

std::string TrayHint(std::string_view caption) {
  // The fixed tail is 34 characters, so with a caption longer than 28 the tail is cut short at 62.
  std::string hint = std::string(caption) + "\r\nRequired for POS system to work.";
  if (hint.size() > kTrayHintLength) hint.resize(kTrayHintLength);
  return hint;
}

std::string TrayHint(std::string_view caption, size_t tills) {
  std::string hint = TrayHint(caption);
  const std::string count = fmt::format(" {} till{}", tills, tills == 1 ? "" : "s");
  // The count is added whole or not at all: a 20-character caption gives 54, so " 3 tills" (8)
  // fits at 62 while " 12 tills" (9) is left off.
  if (hint.size() + count.size() <= kTrayHintLength) hint += count;
  return hint;
}

TfMain::TfMain(MainWindowSetup setup) : setup_(std::move(setup)) {
  setObjectName(QStringLiteral("fMain"));
  setWindowTitle(QLatin1String(kDesignCaption));
  // Set before BuildTrayIcon, which gives the tray icon windowIcon().
  setWindowIcon(FidoraIcon());
  // Every dialog and message box of the program carries it too.
  QApplication::setWindowIcon(windowIcon());
  // BuildMenus reads Parts(), so setup_ must already hold the server here.
  BuildMenus();
  setCentralWidget(BuildPanes());
  BuildStatusBar();
  BuildTrayIcon();
  resize(kWindowSize);
  // The debug break: a report of where the server is, while it goes on (SIGUSR1 does the same
  // without the window).
  auto* debug_break = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_End), this);
  // An application-wide context makes the shortcut work in the activity view and dialogs as well
  // as this window.
  debug_break->setContext(Qt::ApplicationShortcut);
  connect(debug_break, &QShortcut::activated, this, [this] {
    Parts().errors.Handle("Debug Break Thread", "Debug break by user pressed Ctrl+Shift+End");
  });
  // The session signal exists only on a GUI application; under a plain core application the cast
  // is null and nothing is connected.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(gui, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { EndSession(); });
}

TfMain::~TfMain() {
  if (tray_icon_) tray_icon_->hide();
}

void TfMain::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  connect(file->addAction(QStringLiteral("Options...")), &QAction::triggered, this,
          [this] { OptionsClick(); });
  file->addSeparator();
  connect(file->addAction(QStringLiteral("&Hide")), &QAction::triggered, this,
          [this] { HideClick(); });
  connect(file->addAction(QStringLiteral("E&xit")), &QAction::triggered, this, [this] { close(); });

  QMenu* data_menu = menuBar()->addMenu(QStringLiteral("&Data"));
  connect(data_menu->addAction(QStringLiteral("&Reindex")), &QAction::triggered, this,
          [this] { ReindexClick(); });
  connect(data_menu->addAction(QStringLiteral("&Delete old records")), &QAction::triggered, this,
          [this] { DeleteOldRecordsClick(); });

  QMenu* debug = menuBar()->addMenu(QStringLiteral("Debug"));
  mi_tx_log_ = debug->addAction(QStringLiteral("Log Transactions"));
  mi_tx_log_->setObjectName(QStringLiteral("miTxLog"));
  mi_tx_log_->setCheckable(true);
  // The check mark starts from the log's state, and every toggle writes straight back to it.
  mi_tx_log_->setChecked(Parts().tx_log.Enabled());
  connect(mi_tx_log_, &QAction::toggled, this, [this](bool on) { Parts().tx_log.SetEnabled(on); });
  connect(debug->addAction(QStringLiteral("Activity...")), &QAction::triggered, this,
          [this] { ActivityClick(); });
}

QWidget* TfMain::BuildPanes() {
  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);

  auto* title = new QLabel(QLatin1String(kWindowTitle));
  title->setObjectName(QStringLiteral("lblTitle"));
  QFont font = title->font();
  font.setBold(true);
  font.setPointSize(font.pointSize() + 5);
  title->setFont(font);
  title->setStyleSheet(QStringLiteral("color: #0000ff;"));
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);

  auto* grid = new QGridLayout;
  edt_local_ip_ = new QLineEdit;
  edt_local_ip_->setObjectName(QStringLiteral("edtLocalIP"));
  edt_local_ip_->setReadOnly(true);
  grid->addWidget(new QLabel(QStringLiteral("Local IP:")), 0, 0);
  grid->addWidget(edt_local_ip_, 0, 1, 1, 2);
  id_path_ = new QLineEdit;
  id_path_->setObjectName(QStringLiteral("ID_Path"));
  id_path_->setReadOnly(true);
  cm_path_ = new QPushButton(QStringLiteral("..."));
  cm_path_->setObjectName(QStringLiteral("CM_Path"));
  // Just wide enough for "..." plus 24 px of padding.
  cm_path_->setFixedWidth(cm_path_->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
  connect(cm_path_, &QPushButton::clicked, this, [this] { ChangeDataPathClick(); });
  grid->addWidget(new QLabel(QStringLiteral("Data:")), 1, 0);
  grid->addWidget(id_path_, 1, 1);
  grid->addWidget(cm_path_, 1, 2);
  layout->addLayout(grid);

  layout->addWidget(new QLabel(QStringLiteral("Clients that are currently connected")));
  id_clients_ = new QListWidget;
  id_clients_->setObjectName(QStringLiteral("ID_Clients"));
  id_clients_->setMaximumHeight(90);
  layout->addWidget(id_clients_);

  memo1_ = MakeMemo("Memo1");
  memo2_ = MakeMemo("Memo2");
  splitter_ = new QSplitter(Qt::Vertical);
  splitter_->setObjectName(QStringLiteral("Splitter1"));
  splitter_->addWidget(memo1_);
  splitter_->addWidget(memo2_);
  splitter_->setChildrenCollapsible(false);
  splitter_->setStretchFactor(0, 1);
  // Stretch 1 to 2: the reply pane gets twice the request pane's share of extra height.
  splitter_->setStretchFactor(1, 2);
  layout->addWidget(splitter_, 1);
  return central;
}

void TfMain::BuildStatusBar() {
  statusBar()->setObjectName(QStringLiteral("StatusBar1"));
  statusBar()->setSizeGripEnabled(false);
  panel_time_ = new QLabel;
  panel_time_->setObjectName(QStringLiteral("Panel1"));
  panel_time_->setFixedWidth(kTimePanelWidth);
  panel_time_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel_second_ = new QLabel;
  panel_second_->setObjectName(QStringLiteral("Panel2"));
  panel_second_->setFixedWidth(kSecondPanelWidth);
  panel_second_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  statusBar()->addWidget(panel_time_);
  statusBar()->addWidget(panel_second_);
}

void TfMain::BuildTrayIcon() {
  // Without a notification area tray_icon_ stays null, and every later use checks for that.
  if (!setup_.tray_available) return;
  tray_icon_ = std::make_unique<QSystemTrayIcon>(windowIcon());
  tray_icon_->setObjectName(QStringLiteral("TrayIcon"));
  connect(tray_icon_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // Only a double click brings the window back; other activations are ignored.
            if (reason == QSystemTrayIcon::DoubleClick) ShowFromTray();
          });
}

void TfMain::Started() {
  const std::string caption = "Fidora : V" + Parts().settings.Version;
  setWindowTitle(FromProtocolText(caption));
  // Without an icon started_ stays false, so ShowClients never builds a hint.
  if (!tray_icon_) return;
  started_ = true;
  // The hint counts the rows already in the client list at start.
  tray_icon_->setToolTip(FromProtocolText(TrayHint(caption, id_clients_->count())));
  tray_icon_->show();
}

void TfMain::ShowRequest(const TextLines& request) {
  memo1_->setPlainText(JoinLines(request));
}

void TfMain::ShowReply(const TextLines& reply, bool one_line) {
  memo2_->setPlainText(JoinLines(reply));
  // Only one-line replies stamp the time panel; the reply pane is replaced either way.
  if (one_line) panel_time_->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

void TfMain::ShowProgressLine(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    // The cursor starts at the last block and selects to its end, so insertText replaces that
    // whole line with the new text, its '+' included.
    QTextCursor cursor(memo2_->document()->lastBlock());
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(FromProtocolText(text));
    return;
  }
  AddLogLine(text);
}

void TfMain::AddLogLine(std::string_view text) {
  memo2_->appendPlainText(FromProtocolText(text));
}

void TfMain::ClearLog() {
  memo2_->clear();
}

void TfMain::ShowDataPath(std::string_view path) {
  id_path_->setText(FromPath(path));
}

void TfMain::ShowClients(const std::vector<std::string>& clients) {
  id_clients_->clear();
  // The list is rebuilt from scratch each time, and once the icon is shown the hint's count
  // follows it.
  for (const std::string& client : clients) id_clients_->addItem(FromProtocolText(client));
  if (tray_icon_ && started_)
    tray_icon_->setToolTip(
        FromProtocolText(TrayHint("Fidora : V" + Parts().settings.Version, clients.size())));
}

void TfMain::OptionsClick() {
  RunOperatorEvent(Parts().errors, "TfMain.Options1Click", [this] {
    TfOptions dialog(Parts().sdm.tMorvex, Parts().errors, this);
    const NormalTopMosts normal(&dialog);
    dialog.exec();
  });
}

void TfMain::ActivityClick() {
  // Made once as the window's child; later clicks bring the same view forward.
  if (!activity_) activity_ = new ActivityForm(Parts().activity, this);
  activity_->show();
  activity_->raise();
  activity_->activateWindow();
}

void TfMain::HideClick() {
  // Hidden only when the icon is there to bring it back.
  if (tray_icon_ && tray_icon_->isVisible())
    hide();
  else
    showMinimized();
}

// Maintenance packs the tables a request waiting for a record lock has open: a click during
// such a wait is taken again once the wait is over.
const ServerParts& TfMain::Parts() const {
  // Valid only while setup_.server points at a live ServerMain.
  return setup_.server->Parts();
}

bool TfMain::PostponedForLockWait(void (TfMain::*click)()) {
  if (!Parts().lock_wait.Inside()) return false;
  // The same click is tried again every 50 ms until the wait ends; with this as the context, a
  // pending retry is dropped if the window is destroyed.
  QTimer::singleShot(kLockWaitRecheck, this, [this, click] { (this->*click)(); });
  return true;
}

void TfMain::ReindexClick() {
  if (PostponedForLockWait(&TfMain::ReindexClick)) return;
  RunOperatorEvent(Parts().errors, "TfMain.Reindex1Click", [this] {
    // An empty string means success; any other text is shown as the reason it failed.
    const std::string error = setup_.maintenance.reindex();
    // The second panel is cleared after every reindex, failed or not.
    panel_second_->clear();
    if (!error.empty())
      ShowInfoBox(error, "Reindex Failed");
    else
      ShowInfoBox("Reindex successful!", "Reindex");
  });
}

void TfMain::DeleteOldRecordsClick() {
  if (PostponedForLockWait(&TfMain::DeleteOldRecordsClick)) return;
  RunOperatorEvent(Parts().errors, "TfMain.DeleteOldRecords1Click", [this] {
    TfDeleteOldData dialog(setup_.maintenance.delete_old_records, Parts().errors, this);
    const NormalTopMosts normal(&dialog);
    // Only an accepted dialog leads to the follow-up reindex; cancelling leaves the tables as they
    // are.
    if (dialog.exec() == QDialog::Accepted) setup_.maintenance.reindex_after_deletion();
  });
}

void TfMain::ChangeDataPathClick() {
  RunOperatorEvent(Parts().errors, "TfMain.CM_PathClick", [this] {
    // A ConfigFile exists only when setup_ names a configuration file; otherwise LocateDataPath
    // gets null and writes nothing.
    std::optional<ConfigFile> config;
    if (setup_.config) config.emplace(*setup_.config);
    FileIo& io = Parts().io;
    const bool located = LocateDataPath(
        io, config ? &*config : nullptr,
        [this, &io](const std::string& dir) { return ChooseTrackerFile(io, dir, this); },
        Parts().settings, Parts().view, &Parts().sdm);
    // The server rebinds only when a valid directory was chosen; a cancel or the same directory
    // leaves it as it was.
    if (located) ServerMain::ApplyDataPath(Parts());
  });
}

void TfMain::ShowFromTray() {
  showNormal();
  raise();
  activateWindow();
}

void TfMain::EndSession() {
  EndServer();
}

void TfMain::closeEvent(QCloseEvent* event) {
  // Enter answers No: a stray key press must not shut every till down.
  if (!ServerEnding() &&
      !AskYesNoBox(kCloseQuestion, kCloseCaption, TMyMsgBox::DefaultButton::No)) {
    event->ignore();
    return;
  }
  event->accept();
  // The listeners close first, then EndServer ends the event loop, as EndSession does without the
  // question.
  setup_.server->Close();
  EndServer();
}

void TfMain::showEvent(QShowEvent* event) {
  // Looked up anew on every show, so an address change appears the next time the window is shown.
  edt_local_ip_->setText(QString::fromStdString(LocalHostIP()));
  QMainWindow::showEvent(event);
}

}  // namespace fidora
