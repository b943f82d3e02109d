// The operator window under Qt's offscreen platform: real widgets, real listeners on free
// loopback ports, real tables in temporary directories.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDate>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/base/file_io.h"
#include "engine/table/xb_create_dataset.h"
#include "engine/table/xb_dataset.h"
#include "kit/dataset_binding.h"
#include "protocol/activity.h"
#include "protocol/application_errors.h"
#include "protocol/lock_wait.h"
#include "protocol/operator_view.h"
#include "protocol/rx_tx.h"
#include "protocol/server_settings.h"
#include "server/transaction_log.h"
#include "shell/activity_window.h"
#include "shell/config_file.h"
#include "shell/delete_old_dialog.h"
#include "shell/locate_data_path.h"
#include "shell/main_window.h"
#include "shell/message_box.h"
#include "shell/options_dialog.h"
#include "shell/qt_text.h"
#include "shell/server_end.h"
#include "shell/server_main.h"
#include "shell/server_objects.h"
#include "shell/window_operator.h"
#include "shopper/numbering_settings.h"
#include "support/loopback_socket.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "window_helpers.h"

namespace fidora {
namespace {

using test::ButtonNamed;
using test::LoopbackSocket;
using test::MemoLines;
using test::MenuItem;
using test::Std;
using test::WhenModalShows;
using test::WhenTrue;
using testing::ElementsAre;
using testing::StartsWith;

// What a box showed and the button the test pressed.
struct BoxSeen {
  std::string caption;
  std::string message;
  // The buttons shown tell an information box (OK alone) from a question (Yes and No).
  bool ok_shown = false, yes_shown = false, no_shown = false;
  // Only the horizontal flags are kept, as Look masks them, so comparisons with AlignHCenter or
  // AlignLeft ignore vertical alignment.
  Qt::Alignment alignment;
  int icon = -1;  // the QStyle::StandardPixmap whose image the box shows
  // Used to compare the heights of a short and a long box of the same width.
  QSize size;
  bool has_window_icon = false;
};

// Which of the message-box icons `box` shows, by comparing images.
int ShownIcon(TMyMsgBox& box) {
  // The icon label's pixmap is compared with each of the three standard message icons rendered at
  // the same size. The matching StandardPixmap is returned as an int, or -1 when none matches.
  auto* label = box.findChild<QLabel*>(QStringLiteral("lblIcon"));
  const QImage shown = label->pixmap().toImage();
  for (QStyle::StandardPixmap kind :
       {QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxWarning,
        QStyle::SP_MessageBoxQuestion}) {
    if (box.style()->standardIcon(kind).pixmap(shown.size()).toImage() == shown) return kind;
  }
  return -1;
}

BoxSeen Look(TMyMsgBox& box) {
  BoxSeen seen;
  seen.caption = Std(box.windowTitle());
  auto* label = box.findChild<QLabel*>(QStringLiteral("lblMessage"));
  seen.message = Std(label->text());
  seen.alignment = label->alignment() & Qt::AlignHorizontal_Mask;
  seen.ok_shown = ButtonNamed(box, QStringLiteral("OK"))->isVisible();
  seen.yes_shown = ButtonNamed(box, QStringLiteral("Yes"))->isVisible();
  // The No button is found by its text with the mnemonic ampersand, as the box labels it.
  seen.no_shown = ButtonNamed(box, QStringLiteral("&No"))->isVisible();
  seen.icon = ShownIcon(box);
  seen.size = box.size();
  seen.has_window_icon = !box.windowIcon().isNull();
  return seen;
}

// Answers the next box with a key and records what it showed.
void AnswerNextBox(BoxSeen& seen, Qt::Key key) {
  // The handler must be registered before the box opens, because ShowInfoBox and AskYesNoBox block
  // in the box's modal loop. The key both records nothing further and closes the box with that
  // key's answer.
  WhenModalShows<TMyMsgBox>([&seen, key](TMyMsgBox& box) {
    seen = Look(box);
    QTest::keyClick(&box, key);
  });
}

TEST(MessageBoxTest, ShowsTheKindsButtonsCutsLongTextsAndAlignsByLineCount) {
  BoxSeen seen;
  AnswerNextBox(seen, Qt::Key_Return);
  // 250 characters are cut to the first 200 plus "...".
  ShowInfoBox(std::string(250, 'x'), "Long");
  EXPECT_EQ(seen.caption, "Long");
  EXPECT_EQ(seen.message, std::string(200, 'x') + "...");
  EXPECT_TRUE(seen.ok_shown);
  EXPECT_FALSE(seen.yes_shown || seen.no_shown);
  // One line is centred. With "\r\n" breaks, three lines become left-aligned, while two lines stay
  // centred.
  EXPECT_EQ(seen.alignment, Qt::AlignHCenter);

  EXPECT_EQ(seen.icon, QStyle::SP_MessageBoxInformation);

  AnswerNextBox(seen, Qt::Key_Escape);
  ShowInfoBox("one\r\ntwo\r\nthree", "Three lines");
  // CRLF breaks are shown as plain newlines.
  EXPECT_EQ(seen.message, "one\ntwo\nthree");
  EXPECT_EQ(seen.alignment, Qt::AlignLeft);
  const QSize long_box = seen.size;

  // A short message takes a box no higher than its text needs; failures show the warning.
  AnswerNextBox(seen, Qt::Key_Return);
  // The information box above had the caption "Long"; this caption of a failure gets the warning
  // icon.
  ShowInfoBox("Access denied", "Reindex Failed");
  EXPECT_EQ(seen.icon, QStyle::SP_MessageBoxWarning);
  // The width stays the same, while the height shrinks to the text: lower than the three-line box
  // and under 150 pixels.
  EXPECT_EQ(seen.size.width(), long_box.width());
  EXPECT_LT(seen.size.height(), long_box.height());
  EXPECT_LT(seen.size.height(), 150);

  AnswerNextBox(seen, Qt::Key_Return);
  // Enter presses the default button, which is Yes unless the caller asks for No.
  EXPECT_TRUE(AskYesNoBox("one\r\ntwo", "Question"));  // Enter is Yes
  EXPECT_EQ(seen.alignment, Qt::AlignHCenter);
  EXPECT_TRUE(seen.yes_shown && seen.no_shown);
  EXPECT_FALSE(seen.ok_shown);

  EXPECT_EQ(seen.icon, QStyle::SP_MessageBoxQuestion);
  AnswerNextBox(seen, Qt::Key_Return);
  EXPECT_FALSE(AskYesNoBox("Sure?", "Question", TMyMsgBox::DefaultButton::No));  // asked for No

  AnswerNextBox(seen, Qt::Key_Escape);
  EXPECT_FALSE(AskYesNoBox("Sure?", "Question"));  // Esc is not Yes
  // Clicking No directly gives the same false answer as Esc.
  WhenModalShows<TMyMsgBox>([](TMyMsgBox& box) { ButtonNamed(box, "&No")->click(); });
  EXPECT_FALSE(AskYesNoBox("Sure?", "Question"));
}

// Calls `act` once the active modal box is another than `other` (or has the given caption).
void WhenOtherBoxShows(const QWidget* other, const std::string& caption,
                       std::function<void(TMyMsgBox&)> act) {
  // dynamic_cast gives null when the active modal widget is not a message box, so other dialogs
  // never match.
  auto active = [] { return dynamic_cast<TMyMsgBox*>(QApplication::activeModalWidget()); };
  WhenTrue(
      [=] {
        TMyMsgBox* box = active();
        // An empty caption accepts any box other than `other`. A given caption must match the
        // title exactly.
        return box && box->isVisible() && box != other &&
               (caption.empty() || Std(box->windowTitle()) == caption);
      },
      [=] {
        // The box is looked up again when acting, and nothing happens if no box is active by then.
        if (TMyMsgBox* box = active()) act(*box);
      });
}

TEST(MessageBoxTest, CallsDuringAMessageGetBoxesOfTheirOwnAndAMessageWaitsForTheFirst) {
  std::vector<std::string> order;
  WhenModalShows<TMyMsgBox>([&](TMyMsgBox& first) {
    // Inside the first box's loop (an event handled meanwhile): a question, then a message.
    WhenOtherBoxShows(&first, "Q", [&](TMyMsgBox& box) {
      order.push_back(first.isVisible() ? "question over the first" : "question alone");
      ButtonNamed(box, "Yes")->click();
    });
    // This question is asked from inside the first box's loop. The expected order shows it appears
    // at once, over the still-visible first box, and returns Yes.
    order.push_back(AskYesNoBox("Go on?", "Q") ? "yes" : "no");
    // The condition never holds, so the action runs only when the 100 ms deadline passes. This
    // closes the first box after the second message has been asked for.
    WhenTrue([] { return false; },
             [&] {
               order.push_back("first closed");
               first.accept();
             },
             std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    WhenOtherBoxShows(nullptr, "Two", [&](TMyMsgBox& box) {
      order.push_back("second shown");
      ButtonNamed(box, "OK")->click();
    });
    // The second message is requested while the first box is still open. The expected order shows
    // it appears only after the first box closed, unlike the question, which appeared over it.
    ShowInfoBox("Second", "Two");
    order.push_back("second returned");
  });
  ShowInfoBox("First", "One");
  EXPECT_THAT(order, ElementsAre("question over the first", "yes", "first closed", "second shown",
                                 "second returned"));
}

// A settings table Morvex.DBF in a temporary directory, as the point-of-sale programs make it.
using ShownRows = std::vector<std::pair<std::string, std::string>>;

class SettingsTable {
 public:
  explicit SettingsTable(const ShownRows& rows = {}) {
    ApplyModuleSettings(dataset, nullptr);  // its database name is its directory
    dataset.SetDatabaseName(dir_.dir());
    dataset.SetTableName("Morvex.DBF");
    TCreateXbDataSet create;
    create.DBFTable = &dataset;
    // SECTION and VALUE are character fields 40 and 60 wide, the two columns ReadByDbfread prints.
    create.CreateFields = {"SECTION;C;40;0", "VALUE;C;60;0"};
    // Lets creation replace any table of that name without asking anyone.
    create.AutoOverwrite = true;
    create.Execute();
    for (const auto& [section, value] : rows) {
      dataset.Append();
      dataset.FieldByName("SECTION").SetAsString(section);
      dataset.FieldByName("VALUE").SetAsString(value);
      dataset.Post();
    }
    // The table is left closed; the tests check that the dialog opens it for itself and closes it
    // again.
    dataset.Close();
  }

  // The rows as an independent DBF reader sees them, "SECTION=VALUE;" each.
  std::string ReadByDbfread() const {
    // dbfread reads the file with no part of the server's table engine, so the test sees what
    // another program would read.
    const test::ProgramResult r = test::RunProgram(
        "/usr/bin/python3",
        {"-c",
         "import sys, dbfread\n"
         "print(''.join('%s=%s;' % (r['SECTION'], r['VALUE']) for r in dbfread.DBF(sys.argv[1])))",
         (dir_ / "Morvex.DBF").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the first line is kept, dropping the newline that print adds.
    return r.out.substr(0, r.out.find('\n'));
  }

  test::TempDir dir_;
  TXbDataSet dataset{SystemFileIo()};
  // The error handler handed to the dialogs as they open the table.
  ApplicationErrors errors;
};

TEST(OptionsDialogTest, WithoutTheRowsShowsUntickedAndZeroAndOkAddsBothRows) {
  SettingsTable table(ShownRows{{"Shop:Name", "Demo"}});
  {
    TfOptions dialog(table.dataset, table.errors, nullptr);
    EXPECT_EQ(Std(dialog.windowTitle()), "Options");
    EXPECT_FALSE(dialog.AutoAssign()->isChecked());
    EXPECT_EQ(dialog.StartNumber()->value(), 0);
    // The dialog has already read the table at construction and closed it again.
    EXPECT_FALSE(table.dataset.Active());
    dialog.AutoAssign()->setChecked(true);
    dialog.StartNumber()->setValue(1234);
    ButtonNamed(dialog, "OK")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_FALSE(table.dataset.Active());
  // OK keeps the existing row and appends the two missing ones: the tick as 1 and the spin box
  // value as text.
  EXPECT_EQ(table.ReadByDbfread(),
            "Shop:Name=Demo;FreqShop:AutoGenNumber=1;FreqShop:AutoGenStart=1234;");

  // Existing rows are read back and edited in place; Cancel writes nothing.
  {
    TfOptions dialog(table.dataset, table.errors, nullptr);
    EXPECT_TRUE(dialog.AutoAssign()->isChecked());
    EXPECT_EQ(dialog.StartNumber()->value(), 1234);
    dialog.AutoAssign()->setChecked(false);
    dialog.StartNumber()->setValue(-5);
    // Even with both controls changed, Cancel leaves the file exactly as it was.
    ButtonNamed(dialog, "Cancel")->click();
  }
  EXPECT_EQ(table.ReadByDbfread(),
            "Shop:Name=Demo;FreqShop:AutoGenNumber=1;FreqShop:AutoGenStart=1234;");
  {
    TfOptions dialog(table.dataset, table.errors, nullptr);
    dialog.AutoAssign()->setChecked(false);
    dialog.StartNumber()->setValue(-5);
    ButtonNamed(dialog, "OK")->click();
  }
  // The rows are updated in place rather than appended again. An unticked box writes 0, and a
  // negative start number is written as it is.
  EXPECT_EQ(table.ReadByDbfread(),
            "Shop:Name=Demo;FreqShop:AutoGenNumber=0;FreqShop:AutoGenStart=-5;");
}

TEST(OptionsDialogTest, RowsThatAreNotOneOrANumberShowUntickedAndZero) {
  // "yes" is not 1 and "12a" is not a whole number, so both fall back to the defaults.
  SettingsTable table(
      ShownRows{{"FreqShop:AutoGenNumber", "yes"}, {"FreqShop:AutoGenStart", "12a"}});
  TfOptions dialog(table.dataset, table.errors, nullptr);
  EXPECT_FALSE(dialog.AutoAssign()->isChecked());
  EXPECT_EQ(dialog.StartNumber()->value(), 0);
}

TEST(OptionsDialogTest, ATableThatCannotBeOpenedIsShownAndTheDialogStaysOpen) {
  SettingsTable table;
  // With the file gone, opening the table fails both at construction and again on OK.
  std::filesystem::remove(table.dir_ / "Morvex.DBF");
  BoxSeen seen;
  AnswerNextBox(seen, Qt::Key_Return);
  TfOptions dialog(table.dataset, table.errors, nullptr);
  EXPECT_EQ(seen.caption, "Error");
  EXPECT_THAT(seen.message, testing::HasSubstr("Morvex.DBF"));

  dialog.show();
  AnswerNextBox(seen, Qt::Key_Return);
  ButtonNamed(dialog, "OK")->click();
  EXPECT_EQ(seen.caption, "Error");
  // The failed save keeps the dialog open and leaves the table closed.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(table.dataset.Active());
}

TEST(LocateDialogTest, EnterOpensTheTrackerTableWhateverTheCaseOfItsName) {
  test::TempDir dir;
  // Two tracker-like files in different cases; only the contents' existence matters.
  for (const char* name : {"TRACKER.DBF", "tracklog.dbf"}) std::ofstream(dir.path() / name) << "x";
  const std::string directory = dir.path().string() + "/";
  WhenModalShows<QFileDialog>([](QFileDialog& dialog) {
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    QTest::keyClick(name, Qt::Key_Return);
    // Enter accepts the name the dialog proposes. If the dialog is still open, that name was not
    // found, and rejecting it keeps the test from hanging.
    if (dialog.isVisible()) dialog.reject();  // the proposed name was not found
  });
  // The result is the upper-case file that exists on disk.
  EXPECT_EQ(ChooseTrackerFile(SystemFileIo(), directory, nullptr), directory + "TRACKER.DBF");
}

// A main window over real listeners on free ports, with the operator view installed and
// maintenance routines that report progress like the real ones.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest()
      : port_(test::FreeLoopbackPort()),
        second_port_(test::FreeLoopbackPort()),
        objects_(settings_, SystemFileIo(), {},
                 [this](std::string_view where, std::string_view message) {
                   reports_.push_back(std::string(where) + ": " + std::string(message));
                 }),
        server_(objects_.Parts(), port_, second_port_) {
    MainWindowSetup setup;
    setup.server = &server_;
    // Without a tray, Hide only minimises the window.
    setup.tray_available = false;
    // As the table module's routines report: progress through SendProgress, the frame of the
    // operator's reindex through the operator view.
    auto general_reindex = [this] {
      SendProgress(nullptr, "Reindex General Data", objects_.view);
      SendProgress(nullptr, "\tCLUB.DBF", objects_.view);
      SendProgress(nullptr, "+\tCLUB.DBF - 50%", objects_.view);
      SendProgress(nullptr, "+\tCLUB.DBF - 100%", objects_.view);
    };
    // The reindex clears the log, frames the progress with Start and End lines, and returns
    // reindex_error_. An empty string means success.
    setup.maintenance.reindex = [this, general_reindex] {
      ++reindex_runs_;
      objects_.view.ClearLog();
      objects_.view.AddLogLine("Start Reindex");
      general_reindex();
      objects_.view.AddLogLine("End Reindex");
      return reindex_error_;
    };
    setup.maintenance.reindex_after_deletion = [this, general_reindex] {
      ++reindex_runs_;
      SendProgress(nullptr, "Reindexing...", objects_.view);
      general_reindex();
      SendProgress(nullptr, "All done.", objects_.view);
    };
    // The deletion throws when delete_fails_ is set, before recording the cutoff or reporting
    // progress.
    setup.maintenance.delete_old_records = [this](int64_t cutoff) {
      if (delete_fails_) throw std::runtime_error("Access denied to file tracklog.dbf");
      cutoff_ = cutoff;
      SendProgress(nullptr, "Deleting records...", objects_.view);
      SendProgress(nullptr, "+\t1%", objects_.view);
      SendProgress(nullptr, "Packing...", objects_.view);
    };
    window_ = std::make_unique<TfMain>(std::move(setup));
    view_ = std::make_unique<WindowOperator>(*window_, objects_.activity, notify_);
    // Routing the objects' view to the window operator is what lets SendProgress calls reach the
    // window panes.
    objects_.view.Route(view_.get());
  }
  // The route is cleared before the members are destroyed, so nothing is sent to a destroyed
  // operator.
  ~MainWindowTest() override { objects_.view.Route(nullptr); }

  QStringList Memo2() { return MemoLines(*window_, "Memo2"); }

  // Members are constructed in declaration order. The ports, settings_ and objects_ must exist
  // before server_ is built from them, and notify_ before view_.
  uint16_t port_, second_port_;
  std::vector<std::string> reports_;  // what reached the application's error handler
  ServiceNotify notify_;              // not started by a service manager: tells nobody
  ServerSettings settings_;
  ServerObjects objects_;
  ServerMain server_;
  std::unique_ptr<TfMain> window_;
  std::unique_ptr<WindowOperator> view_;
  int reindex_runs_ = 0;
  std::string reindex_error_;
  bool delete_fails_ = false;
  int64_t cutoff_ = 0;
};

TEST_F(MainWindowTest, HasTheMenusPanesAndCaptionOfTheOperatorWindow) {
  EXPECT_EQ(Std(window_->windowTitle()), "Morvex Server");
  std::vector<std::string> menus;
  for (QAction* top : window_->menuBar()->actions()) {
    std::string line = Std(top->text()) + ":";
    // Each menu becomes "Title:" followed by "|item" for each entry, with "|--" for a separator.
    for (QAction* item : top->menu()->actions())
      line += item->isSeparator() ? "|--" : "|" + Std(item->text());
    menus.push_back(line);
  }
  EXPECT_THAT(menus,
              ElementsAre("&File:|Options...|--|&Hide|E&xit", "&Data:|&Reindex|&Delete old records",
                          "Debug:|Log Transactions|Activity..."));
  for (const char* name :
       {"edtLocalIP", "ID_Path", "CM_Path", "ID_Clients", "Memo1", "Memo2", "StatusBar1"})
    EXPECT_NE(window_->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;

  QAction* tx_log = window_->TxLogItem();
  EXPECT_TRUE(tx_log->isCheckable());
  EXPECT_FALSE(tx_log->isChecked());
  // Each trigger toggles transaction logging: on, then off again.
  tx_log->trigger();
  EXPECT_TRUE(objects_.tx_log.Enabled());
  tx_log->trigger();
  EXPECT_FALSE(objects_.tx_log.Enabled());

  settings_.Version = "21.07.26";
  // Started replaces the caption with one that carries the configured version.
  window_->Started();
  EXPECT_EQ(Std(window_->windowTitle()), "Fidora : V21.07.26");
  EXPECT_EQ(TrayHint("Fidora : V21.07.26"),
            "Fidora : V21.07.26\r\nRequired for POS system to work.");
  // A 70-character caption is cut to 62 characters, and no second line is added.
  EXPECT_EQ(TrayHint(std::string(70, 'c')), std::string(62, 'c'));
  // The 18-character caption, CRLF and the 32-character sentence make 52 characters; " 3 tills"
  // brings this to 60, still within 62. One till takes the singular.
  EXPECT_EQ(TrayHint("Fidora : V21.07.26", 3),
            "Fidora : V21.07.26\r\nRequired for POS system to work. 3 tills");
  EXPECT_EQ(TrayHint("Fidora : V21.07.26", 1),
            "Fidora : V21.07.26\r\nRequired for POS system to work. 1 till");
  EXPECT_EQ(TrayHint("Fidora : V21.07.26 1234", 12),  // would pass 62: the hint as it is
            "Fidora : V21.07.26 1234\r\nRequired for POS system to work.");
}

TEST_F(MainWindowTest, ReindexFromTheMenuShowsFramedProgressAndItsResult) {
  window_->show();
  // ClearLog at the start of the reindex removes this line from the pane.
  window_->AddLogLine("earlier line");
  BoxSeen seen;
  AnswerNextBox(seen, Qt::Key_Return);
  MenuItem(*window_, "&Data", "&Reindex")->trigger();
  // "+" lines replace the line before them.
  EXPECT_THAT(Memo2(), ElementsAre("Start Reindex", "Reindex General Data", "+\tCLUB.DBF - 100%",
                                   "End Reindex"));
  EXPECT_EQ(seen.caption, "Reindex");
  EXPECT_EQ(seen.message, "Reindex successful!");

  reindex_error_ = "Failed to re-build index : TRACKLOG.DBF";
  AnswerNextBox(seen, Qt::Key_Return);
  MenuItem(*window_, "&Data", "&Reindex")->trigger();
  // A non-empty error from the routine changes both the caption and the message of the result box.
  EXPECT_EQ(seen.caption, "Reindex Failed");
  EXPECT_EQ(seen.message, reindex_error_);

  // While the window is hidden, progress is not shown, but the frame lines are.
  window_->hide();
  AnswerNextBox(seen, Qt::Key_Return);
  MenuItem(*window_, "&Data", "&Reindex")->trigger();
  window_->show();
  EXPECT_THAT(Memo2(), ElementsAre("Start Reindex", "End Reindex"));
  EXPECT_EQ(reindex_runs_, 3);
}

TEST_F(MainWindowTest, DeleteOldRecordsRunsTheDeletionThenTheReindex) {
  window_->show();
  int64_t shown_date = 0;
  WhenModalShows<TfDeleteOldData>([&](TfDeleteOldData& dialog) {
    EXPECT_EQ(Std(dialog.windowTitle()), "Delete Old Records");
    shown_date = dialog.CutoffDay();
    ButtonNamed(dialog, "Cancel")->click();
  });
  MenuItem(*window_, "&Data", "&Delete old records")->trigger();
  // The dialog proposes the day 730 days before today, as a Julian day number.
  EXPECT_EQ(shown_date, QDate::currentDate().addDays(-730).toJulianDay());
  EXPECT_EQ(reindex_runs_, 0);

  // A failed deletion is shown and keeps the dialog open; the reindex does not run.
  delete_fails_ = true;
  BoxSeen error;
  WhenModalShows<TfDeleteOldData>([&](TfDeleteOldData& dialog) {
    AnswerNextBox(error, Qt::Key_Return);
    // Delete runs the throwing routine; its message is shown in an error box, and the dialog stays
    // open for Cancel.
    ButtonNamed(dialog, "Delete")->click();
    EXPECT_TRUE(dialog.isVisible());
    ButtonNamed(dialog, "Cancel")->click();
  });
  MenuItem(*window_, "&Data", "&Delete old records")->trigger();
  EXPECT_EQ(error.message, "Access denied to file tracklog.dbf");
  EXPECT_EQ(reindex_runs_, 0);

  delete_fails_ = false;
  // A leap day is used, and it must arrive unchanged as a Julian day.
  const QDate chosen(2020, 2, 29);
  WhenModalShows<TfDeleteOldData>([&](TfDeleteOldData& dialog) {
    dialog.Calendar()->setSelectedDate(chosen);
    ButtonNamed(dialog, "Delete")->click();
  });
  MenuItem(*window_, "&Data", "&Delete old records")->trigger();
  EXPECT_EQ(cutoff_, chosen.toJulianDay());
  EXPECT_EQ(reindex_runs_, 1);
  // The "+" line replaced "Deleting records...". The reindex run after deletion follows the
  // packing, heading and all.
  EXPECT_THAT(Memo2(), ElementsAre("+\t1%", "Packing...", "Reindexing...", "Reindex General Data",
                                   "+\tCLUB.DBF - 100%", "All done."));
}

TEST_F(MainWindowTest, RequestsAndRepliesShowOnlyWhileVisible) {
  window_->show();
  view_->ShowRequest({"NOW"});
  // Each reply replaces the whole reply pane, as the next reply shows.
  view_->ShowReply({"STAT\xA6Unknown Command - \"X\""}, true);
  EXPECT_THAT(MemoLines(*window_, "Memo1"), ElementsAre("NOW"));
  EXPECT_THAT(Memo2(), ElementsAre("STAT\u00A6Unknown Command - \"X\""));
  auto* time_panel = window_->statusBar()->findChild<QLabel*>(QStringLiteral("Panel1"));
  // The status bar's first panel holds the time as hh:mm:ss, so its text is 8 characters long.
  EXPECT_EQ(time_panel->text().size(), 8);  // hh:mm:ss

  view_->ShowReply({"TIME\xA6x", "STAT\xA6OK\xA6"}, false);
  EXPECT_THAT(Memo2(), ElementsAre("TIME\u00A6x", "STAT\u00A6OK\u00A6"));
  window_->hide();
  // A hidden window reports itself not visible, which is what keeps requests and replies from
  // being shown.
  EXPECT_FALSE(view_->IsVisible());
}

// The activity view over the real listeners: counts, a connection's row and the history.
TEST_F(MainWindowTest, TheActivityViewCountsRequestsShowsEachConnectionAndKeepsTheHistory) {
  server_.Create();
  window_->show();
  const ActivityRecord& activity = objects_.activity;
  // The counts are taken before the test's traffic, and only the differences are checked.
  const uint64_t requests = activity.Requests(), errors = activity.ErrorReplies(),
                 connections = activity.Connections();
  view_->AddLogLine("Start Reindex");
  SendProgress(nullptr, "Reindex General Data", objects_.view);

  LoopbackSocket till(port_);
  sockaddr_in local{};
  socklen_t size = sizeof local;
  // The till's local port gives the "address:port" text that the activity table shows in its first
  // column.
  ASSERT_EQ(::getsockname(till.fd(), reinterpret_cast<sockaddr*>(&local), &size), 0);
  const std::string address = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
  // The server runs on this thread, so Qt events are pumped while polling for the reply, for up to
  // 5 s.
  auto answered = [&](const char* request) {
    till.Send(request);
    std::vector<std::string> reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (reply.empty() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      reply = till.ReadReply(std::chrono::milliseconds(10));
    }
    return reply;
  };
  for (int i = 0; i < 5; ++i) ASSERT_EQ(answered("NOW\r\n").size(), 3u);
  ASSERT_EQ(answered("FOO\r\n").size(), 1u);
  // Five NOW requests and one FOO make 6 requests, with FOO the only error reply, on one new
  // connection.
  EXPECT_EQ(activity.Requests() - requests, 6u);
  EXPECT_EQ(activity.ErrorReplies() - errors, 1u);
  EXPECT_EQ(activity.Connections() - connections, 1u);

  MenuItem(*window_, "Debug", "Activity...")->trigger();
  ActivityForm* view = window_->ActivityWindow();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(Std(view->windowTitle()), "Activity");
  auto* counts = view->findChild<QLabel*>(QStringLiteral("lblCounts"));
  EXPECT_THAT(Std(counts->text()),
              testing::MatchesRegex("Requests: [0-9]+   Error replies: [0-9]+   Connections: [0-9]+"
                                    "   Refused: [0-9]+   Up: [0-9][0-9]:[0-9][0-9]:[0-9][0-9]"));
  auto* table = view->findChild<QTableWidget*>(QStringLiteral("tblConnections"));
  int row = -1;
  // The till's row is found by address, since other rows may be present.
  for (int r = 0; r < table->rowCount(); ++r)
    if (Std(table->item(r, 0)->text()) == address) row = r;
  ASSERT_GE(row, 0) << address;
  // Columns 2 to 5 hold the connection's request count, last command, last reply and time
  // connected, which must be under ten seconds.
  EXPECT_EQ(Std(table->item(row, 2)->text()), "6");
  EXPECT_EQ(Std(table->item(row, 3)->text()), "FOO");
  EXPECT_EQ(Std(table->item(row, 4)->text()), "Unknown Command - \"FOO\"");
  EXPECT_THAT(Std(table->item(row, 5)->text()), testing::StartsWith("00:00:0"));

  // The replies replaced the reply pane; the history still has the log lines, with times.
  EXPECT_THAT(Memo2(), ElementsAre("STAT\u00A6Unknown Command - \"FOO\""));
  const QStringList history = MemoLines(*view, "memHistory");
  // Each history line carries a timestamp followed by two spaces, so the log lines are matched
  // with that prefix.
  EXPECT_TRUE(history.filter(QStringLiteral("  Start Reindex")).size() >= 1)
      << Std(history.join('|'));
  EXPECT_TRUE(history.filter(QStringLiteral("  Reindex General Data")).size() >= 1);
  EXPECT_THAT(Std(history.last()),
              testing::MatchesRegex(
                  "[0-3][0-9]/[01][0-9]/20[0-9][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]  .*"));

  const std::filesystem::path kept = std::filesystem::path(FIDORA_BINARY_DIR) / "screenshots";
  // The screenshot is kept in the build directory.
  std::filesystem::create_directories(kept);
  EXPECT_TRUE(view->grab().save(QString::fromStdString((kept / "fidora-activity.png").string())));

  // A closed connection leaves the table at the next refresh.
  till.Close();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Events are pumped until the activity record has dropped the closed connection, or 5 s pass.
  // Refresh then rebuilds the table from it.
  while (activity.Open().size() > 0 && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  view->Refresh();
  EXPECT_EQ(table->rowCount(), static_cast<int>(activity.Open().size()));
}

TEST_F(MainWindowTest, CtrlShiftEndReportsADebugBreakAndTheWindowGoesOn) {
  window_->show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QTest::keyClick(window_.get(), Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
  // Ctrl+End without Shift reports nothing, so exactly one report is expected.
  QTest::keyClick(window_.get(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_THAT(reports_,
              ElementsAre("Debug Break Thread: Debug break by user pressed Ctrl+Shift+End"));
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(MainWindowTest, HideMinimisesWithoutATrayAndHidesWithOne) {
  window_->show();
  MenuItem(*window_, "&File", "&Hide")->trigger();
  // With no tray, Hide minimises and the window stays visible.
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(window_->isMinimized());

  MainWindowSetup setup;
  setup.server = &server_;
  setup.tray_available = true;
  TfMain with_tray(std::move(setup));
  with_tray.show();
  with_tray.Started();
  ASSERT_NE(with_tray.TrayIcon(), nullptr);
  EXPECT_TRUE(with_tray.TrayIcon()->isVisible());
  MenuItem(with_tray, "&File", "&Hide")->trigger();
  EXPECT_FALSE(with_tray.isVisible());
  // A single click on the tray icon does not bring the window back; a double click does.
  emit with_tray.TrayIcon()->activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(with_tray.isVisible());
  emit with_tray.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(with_tray.isVisible());
}

TEST_F(MainWindowTest, TheClientListFollowsConnectionsOnTheListedPortOnly) {
  server_.Create();
  auto* clients = window_->findChild<QListWidget*>(QStringLiteral("ID_Clients"));
  // Events are pumped until the list has `count` entries, or 5 s pass; the count reached is
  // returned.
  auto settle = [&](int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (clients->count() != count && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return clients->count();
  };
  LoopbackSocket listed(port_);
  EXPECT_EQ(settle(1), 1);
  EXPECT_EQ(Std(clients->item(0)->text()), "127.0.0.1");
  // Connections to the second port never appear in the list, so two listed connections give two
  // entries.
  LoopbackSocket unlisted(second_port_);
  LoopbackSocket second_listed(port_);
  EXPECT_EQ(settle(2), 2);
  unlisted.Close();
  listed.Close();
  EXPECT_EQ(settle(1), 1);
  second_listed.Close();
  EXPECT_EQ(settle(0), 0);
  server_.Close();
}

// A terminal's NOW, sent from another thread while the test's own call sits in a dialog's
// nested event loop; `close` ends the dialog once the reply came (or after 5 s).
void AnswerTerminalThen(uint16_t port, std::vector<std::string>& reply, std::thread& terminal,
                        std::function<void()> close) {
  // The flag is shared and atomic because the terminal thread sets it while the GUI thread polls
  // it. The shared pointer keeps it alive after this function returns.
  auto done = std::make_shared<std::atomic<bool>>(false);
  terminal = std::thread([port, &reply, done] {
    LoopbackSocket socket(port);
    socket.Send("NOW\r\n");
    // `reply` is written on the terminal thread, so callers read it only after join.
    reply = socket.ReadReply();
    *done = true;
  });
  WhenTrue([done] { return done->load(); }, std::move(close));
}

TEST_F(MainWindowTest, TerminalsAreAnsweredWhileAMessageBoxOrTheOptionsDialogIsOpen) {
  server_.Create();
  std::vector<std::string> reply;
  std::thread terminal;
  WhenModalShows<TMyMsgBox>([&](TMyMsgBox& box) {
    // The terminal is answered while ShowInfoBox blocks in the box's modal loop. OK is clicked
    // only once the reply has arrived.
    AnswerTerminalThen(port_, reply, terminal, [&box] { ButtonNamed(box, "OK")->click(); });
  });
  ShowInfoBox("Reading this", "Operator");
  terminal.join();
  ASSERT_EQ(reply.size(), 3u);
  EXPECT_THAT(reply[0], StartsWith("TIME\xA6"));

  SettingsTable table;
  reply.clear();
  WhenModalShows<TfOptions>([&](TfOptions& dialog) {
    // This time the second port is used, so both listeners are shown to serve during a modal
    // dialog.
    AnswerTerminalThen(second_port_, reply, terminal,
                       [&dialog] { ButtonNamed(dialog, "Cancel")->click(); });
  });
  TfOptions dialog(table.dataset, objects_.errors, window_.get());
  dialog.exec();
  terminal.join();
  ASSERT_EQ(reply.size(), 3u);
  EXPECT_THAT(reply[2], StartsWith("STAT\xA6OK\xA6"));
  server_.Close();
}

// Ends the event loop, and ServerEnding stays set: these two tests come last among those with
// dialogs (ctest runs each test in a process of its own anyway).
TEST_F(MainWindowTest, ClosingAsksTheQuestionAndOnlyYesEndsTheServer) {
  server_.Create();
  window_->show();
  BoxSeen seen;
  // Neither Esc nor Enter (No is the default answer) shuts the server down.
  AnswerNextBox(seen, Qt::Key_Escape);
  // No is the default answer, so neither Esc nor Enter ends the server, and close returns false.
  EXPECT_FALSE(window_->close());
  AnswerNextBox(seen, Qt::Key_Return);
  EXPECT_FALSE(window_->close());
  EXPECT_EQ(seen.icon, QStyle::SP_MessageBoxQuestion);
  EXPECT_TRUE(seen.has_window_icon);  // the application's, not a blank one
  EXPECT_EQ(seen.caption, "Are You Sure?");
  EXPECT_EQ(seen.message, Std(FromProtocolText(kCloseQuestion)));
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(ServerEnding());
  LoopbackSocket still_served(port_);
  still_served.Send("NOW\r\n");
  std::vector<std::string> reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (reply.empty() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    reply = still_served.ReadReply(std::chrono::milliseconds(10));
  }
  // After the refused close, the server still answers terminals.
  EXPECT_EQ(reply.size(), 3u);

  WhenModalShows<TMyMsgBox>([](TMyMsgBox& box) { ButtonNamed(box, "Yes")->click(); });
  EXPECT_TRUE(window_->close());
  EXPECT_TRUE(ServerEnding());
  // Yes ends the server, which closes the open connection.
  EXPECT_TRUE(still_served.ClosedByPeer(std::chrono::seconds(2)));
}

// Ends the event loop too.
TEST_F(MainWindowTest, TheEndOfTheSessionEndsTheServerWithoutTheQuestion) {
  window_->show();
  // The session end sets ServerEnding itself, so the close that follows asks nothing.
  window_->EndSession();
  EXPECT_TRUE(ServerEnding());
  EXPECT_TRUE(window_->close());  // a question would be answered No and keep the window
}

// The operator's data-directory search with the open dialog played by the test.
class LocateTest : public ::testing::Test {
 protected:
  struct View : OperatorView {
    std::vector<std::string> said;
    bool answer = false;
    void ShowDataPath(std::string_view path) override {
      said.push_back("path " + std::string(path));
    }
    bool AskYesNo(std::string_view, std::string_view caption) override {
      said.push_back("ask " + std::string(caption));
      return answer;
    }
  };
  LocateTest() {
    settings_.DataPath = "/nowhere/";
    std::filesystem::create_directories(root_ / "empty");
    std::filesystem::create_directories(root_ / "shop");
    std::ofstream(root_ / "shop" / "tracker.dbf") << "x";
  }

  bool Locate(std::vector<std::optional<std::string>> choices) {
    size_t next = 0;
    return LocateDataPath(
        SystemFileIo(), &config_,
        [&](const std::string& initial) {
          initials_.push_back(initial);
          return next < choices.size() ? choices[next++] : std::nullopt;
        },
        settings_, view_);
  }

  test::TempDir root_;
  ConfigFile config_{(root_ / "vorlund.cfg").string()};
  ServerSettings settings_;
  View view_;
  std::vector<std::string> initials_;
};

TEST_F(LocateTest, AsksAgainUntilTrackerIsFoundAndKeepsTheChoice) {
  view_.answer = true;
  // The first choice names a file in a directory without the tracker table. The second choice
  // differs in case from the file on disk, and is accepted.
  EXPECT_TRUE(Locate({root_.dir() + "empty/Tracker.dbf", root_.dir() + "shop/tracker.dbf"}));
  EXPECT_EQ(settings_.DataPath, root_.dir() + "shop/");
  // The found directory is also stored under Alias/POSPATH in the configuration file.
  EXPECT_EQ(config_.ReadString("Alias", "POSPATH"), root_.dir() + "shop/");
  EXPECT_THAT(view_.said,
              ElementsAre("path " + root_.dir() + "empty/", "path " + root_.dir() + "empty/",
                          "ask Cannot find data path", "path " + root_.dir() + "shop/",
                          "path " + root_.dir() + "shop/"));
  // Both dialogs start from the old data path, which is only replaced on success.
  EXPECT_THAT(initials_, ElementsAre("/nowhere/", "/nowhere/"));
}

TEST_F(LocateTest, CancelNoOrTheSameDirectoryEndTheSearchWithoutSuccess) {
  // Cancelling the first dialog ends the search at once.
  EXPECT_FALSE(Locate({}));
  view_.answer = false;
  EXPECT_FALSE(Locate({root_.dir() + "empty/Tracker.dbf", root_.dir() + "shop/tracker.dbf"}));
  // One dialog comes from the cancelled search above and one from this search, which No ended
  // after its first choice.
  EXPECT_EQ(initials_.size(), 2u);  // No ends it after the first choice
  settings_.DataPath = root_.dir() + "shop/";
  view_.said.clear();
  EXPECT_FALSE(Locate({root_.dir() + "shop/tracker.dbf"}));
  // Choosing the directory that is already the data path ends the search without showing or asking
  // anything.
  EXPECT_TRUE(view_.said.empty());
}

}  // namespace
}  // namespace fidora
