/*
 * Tests the dispatcher. It takes a request's first field, trimmed and upper-cased, and finds the
 * handler for it in a command table. It then encodes the handler's reply lines and sends them,
 * followed by a file if the handler named one. The fixture registers the server's own commands,
 * records every byte sent on a fake connection, and collects what reaches the application's error
 * handler. Transaction-log tests switch the working directory because tx.log is written there. The
 * last tests check the built-in commands and the help texts.
 */
#include "server/dispatcher.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/base/file_io.h"
#include "engine/table/alias_table.h"
#include "protocol/activity.h"
#include "protocol/application_errors.h"
#include "protocol/help_texts.h"
#include "protocol/lock_wait.h"
#include "protocol/server_settings.h"
#include "recording_connection.h"
#include "server/server_commands.h"
#include "server/transaction_log.h"
#include "support/log_objects.h"
#include "support/temp_dir.h"
#include "tables/data_module.h"

namespace fidora {
namespace {

// Members are built in declaration order: dm_ needs aliases_, and dispatcher_ needs errors_ and
// tx_log_, so moving a member above what it uses would hand it an object not yet built.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() : connection_(std::make_shared<test::RecordingConnection>()) {
    rx_.Socket = connection_;
    // The server version that VERS always sends back first.
    objects_.settings.Version = "21.07.26";
    RegisterServerCommands(commands_, {objects_.settings, lock_, dm_, objects_.view, objects_.log,
                                       activity_, SystemFileIo(), objects_.lock_wait});
  }
  // Dispatches one request and returns the bytes sent for it.
  std::string Dispatch(TextLines request) {
    rx_.Request() = std::move(request);
    // Cleared so that the returned bytes belong to this request alone.
    connection_->sent.clear();
    dispatcher_.Dispatch(rx_);
    return connection_->sent;
  }

  test::LogObjects objects_;
  ServerLock lock_;
  ActivityRecord activity_{SystemFileIo()};
  // What reached the application's error handler: where, and the message.
  std::vector<std::pair<std::string, std::string>> reported_;
  // Records reports instead of showing them, so tests can check both where and what.
  ApplicationErrors errors_{[this](std::string_view where, std::string_view message) {
    reported_.emplace_back(where, message);
  }};
  AliasTable aliases_{SystemFileIo()};
  TDM dm_{SystemFileIo(), objects_.log, objects_.table_locks, aliases_};
  CommandTable commands_;
  TransactionLog tx_log_{SystemFileIo(), errors_};
  Dispatcher dispatcher_{commands_, objects_.settings, objects_.view, activity_,
                         errors_,   objects_.log,      tx_log_};
  std::shared_ptr<test::RecordingConnection> connection_;
  TRxTx rx_;
};

TEST_F(DispatcherTest, UnknownWordsAreAnsweredWithTheUpperCasedFirstField) {
  // Only the first field counts, upper-cased; a blank word is trimmed down to an empty one.
  EXPECT_EQ(Dispatch({"foo\xA6x"}), "STAT\xA6Unknown Command - \"FOO\"\r\n");
  EXPECT_EQ(Dispatch({"  "}), "STAT\xA6Unknown Command - \"\"\r\n");
  // Words of a module that did not register its family answer the same way.
  EXPECT_EQ(Dispatch({"shopper\xA6seq\xA6"
                      "1"}),
            "STAT\xA6Unknown Command - \"SHOPPER\"\r\n");
}

TEST_F(DispatcherTest, TwoOrMoreLinesGoOutAsOneBlock) {
  commands_.Add("SHOPPER", [](TRxTx& rx) {
    AddReply(rx,
             "TIME\xA6"
             "10:00:00");
    AddReply(rx,
             "DATE\xA6"
             "01/02/2021");
    AddReply(rx,
             "STAT\xA6OK\xA6"
             "0");
  });
  // Several lines go out as a header of B, a byte count and C, then each line with its CRLF. The
  // count is 15 + 17 + 11 = 43 for the three lines, counting each separator as one byte.
  EXPECT_EQ(Dispatch({"SHOPPER"}),
            "B\xA6"
            "43\xA6"
            "C\r\nTIME\xA6"
            "10:00:00\r\nDATE\xA6"
            "01/02/2021\r\nSTAT\xA6OK\xA6"
            "0\r\n");
  // Adding SHOPPER again replaces its handler. A CRLF inside a line becomes <br>, so the count is
  // 8 + 3 = 11.
  commands_.Add("SHOPPER", [](TRxTx& rx) {
    AddReply(rx, "a\r\nb");
    AddReply(rx, "c");
  });
  EXPECT_EQ(Dispatch({"SHOPPER"}),
            "B\xA6"
            "11\xA6"
            "C\r\na<br>b\r\nc\r\n");
}

TEST_F(DispatcherTest, AHandlerWithoutReplyLinesSendsNothing) {
  commands_.Add("SHOPPER", [](TRxTx&) {});
  // With no reply lines, nothing at all is sent, not even an empty line.
  EXPECT_EQ(Dispatch({"SHOPPER"}), "");
}

TEST_F(DispatcherTest, HandlersStartFreshAndWorkOnACopyOfTheCursor) {
  // Leftovers of an earlier request: the handler must still see an empty reply and LineIndex 0.
  rx_.Reply() = {"left over"};
  rx_.LineIndex = 2;
  int seen_index = -1;
  std::string seen_word;
  commands_.Add("SHOPPER", [&](TRxTx& rx) {
    seen_index = rx.LineIndex;
    seen_word = rx.Parser().Field(2);
    NextLine(rx);
    ReplyUnknownCommand(rx, rx.Parser().Field(2));
  });
  EXPECT_EQ(Dispatch({" shopper\xA6x\xA6y ", "second"}), "STAT\xA6Unknown Command - \"X\"\r\n");
  EXPECT_EQ(seen_index, 0);
  EXPECT_EQ(seen_word, "X");
  // The handler's NextLine is not kept: rx_.LineIndex is still 0 after the dispatch.
  EXPECT_EQ(rx_.LineIndex, 0);
}

TEST_F(DispatcherTest, AFileNamedByTheHandlerFollowsTheReply) {
  test::TempDir dir;
  std::ofstream(dir / "Prices.txt", std::ios::binary) << "0123456789";
  const std::string path = (dir / "Prices.txt").string();
  commands_.Add(
      "FILE",
      [path](TRxTx& rx) {
        AddReply(rx, CurrentLine(rx));
        ReplyOK(rx);
        rx.SendFileName = path;
      },
      /*by_reference=*/true);
  const std::string sent = Dispatch({"FILE\xA6GET\xA6Prices.txt"});
  // Expected bytes: the two reply lines encoded as a block, followed by the file's ten raw bytes;
  // SendFileName is cleared afterwards.
  const std::string reply = EncodeReply({"FILE\xA6GET\xA6Prices.txt", rx_.Reply()[1]});
  EXPECT_EQ(sent, reply + "0123456789");
  EXPECT_EQ(rx_.SendFileName, "");

  // A file gone between the reply and the send: the reply goes alone, the status log says so.
  std::filesystem::create_directory(dir / "Debug");
  // DataPath points at dir so that the status log goes to Debug/STATUS.TXT inside it.
  objects_.settings.DataPath = dir.dir();
  commands_.Add(
      "FILE", [&](TRxTx& rx) { AddReply(rx, "x"), rx.SendFileName = path + ".missing"; }, true);
  EXPECT_EQ(Dispatch({"FILE"}), "x\r\n");
  std::ifstream log(dir / "Debug" / "STATUS.TXT");
  std::string line;
  std::getline(log, line);
  EXPECT_THAT(line,
              testing::HasSubstr("FS Server - Net_File - " + path + ".missing could not be sent"));
  objects_.settings.DataPath.clear();

  // A file held exclusively elsewhere cannot be opened shared: the reply goes alone.
  const int holder = ::open(path.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  commands_.Add(
      "FILE", [&](TRxTx& rx) { AddReply(rx, "y"), rx.SendFileName = path; }, true);
  EXPECT_EQ(Dispatch({"FILE"}), "y\r\n");
  ::close(holder);
}

// The error reaches the application's error handler, named by the request and the terminal.
TEST_F(DispatcherTest, AnEscapingErrorEndsTheDispatchWithoutReply) {
  commands_.Add("DEBTOR", [](TRxTx& rx) {
    AddReply(rx, "half");
    throw std::runtime_error("boom");
  });
  rx_.PeerAddress = "192.168.1.20";
  // The partial reply "half" is dropped and nothing is sent. The next request is still served, and
  // the report names the trimmed first line, not upper-cased, and the peer.
  const std::string sent = Dispatch({" Debtor\xA6x ", "more"});
  const std::string next = Dispatch({"foo"});
  EXPECT_EQ(sent, "");
  EXPECT_EQ(next, "STAT\xA6Unknown Command - \"FOO\"\r\n");
  EXPECT_EQ(reported_, (std::vector<std::pair<std::string, std::string>>{
                           {"Net_Dispatch \"Debtor\xA6x\" from 192.168.1.20", "boom"}}));
}

TEST_F(DispatcherTest, TheTransactionLogRecordsRequestsAndReplies) {
  test::TempDir dir;
  const std::string old_cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  tx_log_.SetEnabled(true);
  Dispatch({"foo"});
  commands_.Add("SHOPPER", [](TRxTx&) {});
  // B is not a registered word, so it gets the unknown-command reply even though the request has
  // two lines.
  Dispatch({"B", "C"});
  Dispatch({"SHOPPER"});
  commands_.Add("DEBTOR", [](TRxTx&) { throw std::runtime_error("boom"); });
  Dispatch({"DEBTOR"});
  tx_log_.SetEnabled(false);
  Dispatch({"NOT LOGGED"});
  std::filesystem::current_path(old_cwd);

  std::ifstream in(dir / "tx.log", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each request's lines follow IN and its reply follows OUT, and each block ends with an empty
  // line. A handler with no reply gives an empty OUT, a throwing handler gives IN only, and
  // nothing is logged once the log is disabled.
  EXPECT_EQ(log,
            "IN\r\nfoo\r\n\r\nOUT\r\nSTAT\xA6Unknown Command - \"FOO\"\r\n\r\n"
            "IN\r\nB\r\nC\r\n\r\nOUT\r\nSTAT\xA6Unknown Command - \"B\"\r\n\r\n"
            "IN\r\nSHOPPER\r\n\r\nOUT\r\n\r\n"
            "IN\r\nDEBTOR\r\n\r\n");
}

TEST_F(DispatcherTest, ATransactionLogThatCannotBeWrittenDoesNotStopTheReply) {
  test::TempDir dir;
  // A directory named tx.log makes each write to the log fail.
  std::filesystem::create_directory(dir / "tx.log");  // a folder where the log should be
  const std::string old_cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  tx_log_.SetEnabled(true);
  const std::string sent = Dispatch({"foo"});
  tx_log_.SetEnabled(false);
  std::filesystem::current_path(old_cwd);
  EXPECT_EQ(sent, "STAT\xA6Unknown Command - \"FOO\"\r\n");
  // Both the IN write and the OUT write fail and each is reported, yet the reply still goes out.
  ASSERT_EQ(reported_.size(), 2u);  // IN and OUT
  EXPECT_NE(reported_[0].second.find("tx.log"), std::string::npos);
}

// The server's own words, in the order they were registered; a word added again keeps its
// place and takes the new handler.
TEST_F(DispatcherTest, CommandTableWords) {
  EXPECT_THAT(commands_.Words(),
              testing::ElementsAre("VERS", "NOW", "GLOBAL", "REINDEX", "FILE", "NAME", "HELP"));
  // Replacing NAME keeps its place, so there are still seven words.
  commands_.Add("NAME", [](TRxTx& rx) { AddReply(rx, "mine"); });
  EXPECT_EQ(commands_.Words().size(), 7u);
  EXPECT_EQ(Dispatch({"NAME"}), "mine\r\n");
  EXPECT_EQ(commands_.Find("BOGUS"), nullptr);
}

// ---- the server's own commands ----

TEST_F(DispatcherTest, NowAnswersTimeDateAndSuccessAsOneBlock) {
  Dispatch({"now\xA6ignored"});
  ASSERT_EQ(rx_.Reply().size(), 3u);
  // The dot in the pattern stands for the separator byte; seconds up to 69 are accepted.
  EXPECT_THAT(rx_.Reply()[0], testing::MatchesRegex("TIME.[0-2][0-9]:[0-5][0-9]:[0-6][0-9]"));
  EXPECT_THAT(rx_.Reply()[1], testing::MatchesRegex("DATE.[0-3][0-9]/[01][0-9]/20[0-9][0-9]"));
  // rfind at position 0 checks that the line starts with the prefix.
  EXPECT_EQ(rx_.Reply()[2].rfind("STAT\xA6OK\xA6", 0), 0u);
  EXPECT_EQ(connection_->sent, EncodeReply(rx_.Reply()));
}

TEST_F(DispatcherTest, NameGivesTheHostName) {
  Dispatch({"NAME"});
  ASSERT_EQ(rx_.Reply().size(), 2u);
  EXPECT_EQ(rx_.Reply()[0], "NAME\xA6" + ComputerName());
  EXPECT_FALSE(ComputerName().empty());
}

TEST_F(DispatcherTest, VersChecksTheTerminalVersionAsText) {
  struct Case {
    std::string request;
    std::string status;  // empty: accepted
  };
  const std::string too_old = "STAT\xA6Tillona version needs to be at least 15.17.23";
  const std::string unknown = "STAT\xA6Tillona version number not known";
  // Versions compare as plain text against 15.17.23 after trimming. "15.9.1" and "9.99.99" pass
  // because 9 sorts after 1; "15.09.01" fails because 0 sorts before 1; "15.17" fails as a prefix
  // of the minimum. A missing or blank version is unknown.
  const std::vector<Case> cases = {
      {"VERS\xA6"
       "15.17.23",
       ""},
      {"VERS\xA6"
       "15.18.00",
       ""},
      {"vers\xA6"
       "15.17.23",
       ""},
      {"VERS\xA6 15.17.23 \xA6x", ""},
      {"VERS\xA6"
       "15.9.1",
       ""},
      {"VERS\xA6"
       "9.99.99",
       ""},
      {"VERS\xA6"
       "15.17.22",
       too_old},
      {"VERS\xA6"
       "10.00.00",
       too_old},
      {"VERS\xA6"
       "15.09.01",
       too_old},
      {"VERS\xA6"
       "15.17",
       too_old},
      {"VERS", unknown},
      {"VERS\xA6   ", unknown},
  };
  for (const Case& c : cases) {
    Dispatch({c.request});
    ASSERT_EQ(rx_.Reply().size(), 2u) << c.request;
    EXPECT_EQ(rx_.Reply()[0],
              "VERS\xA6"
              "21.07.26")
        << c.request;
    if (c.status.empty())
      EXPECT_EQ(rx_.Reply()[1].rfind("STAT\xA6OK\xA6", 0), 0u) << c.request;
    else
      EXPECT_EQ(rx_.Reply()[1], c.status) << c.request;
  }
}

TEST_F(DispatcherTest, HelpSendsTheTopLevelTextWhateverFollows) {
  Dispatch(
      {"HELP\xA6"
       "anything"});
  const std::vector<std::string>& text = TopLevelHelpText();
  ASSERT_EQ(text.size(), 24u);
  // The reply holds the 24 lines of text plus one line more.
  ASSERT_EQ(rx_.Reply().size(), 25u);
  EXPECT_TRUE(std::equal(text.begin(), text.end(), rx_.Reply().begin()));
  EXPECT_EQ(text[19], "    Get the server version [Optionally check the client version].");
  EXPECT_EQ(text[18], "VERS\xA6[Client Version]");
  EXPECT_EQ(text[23], "\xA6TEXT");
}

TEST(HelpTextsTest, FamilyTextsHaveTheirLinesAndBlanks) {
  ASSERT_EQ(ShopperHelpText().size(), 40u);
  ASSERT_EQ(DbfHelpText().size(), 20u);
  ASSERT_EQ(ClubHelpText().size(), 15u);
  for (const auto* text : {&ShopperHelpText(), &DbfHelpText(), &ClubHelpText()}) {
    // Each family text opens with TEXT and a blank line, and ends with a blank line and a closing
    // line.
    EXPECT_EQ((*text)[0], "TEXT");
    EXPECT_EQ((*text)[1], "");
    EXPECT_EQ((*text)[3], "{} - Indicates parameters that may be left blank");
    EXPECT_EQ((*text)[text->size() - 2], "");
    EXPECT_EQ(text->back(), "\xA6TEXT");
  }
  EXPECT_EQ(ShopperHelpText()[7],
            "SHOPPER\xA6"
            "DOLLARS\xA6xxx\xA6"
            "amt\xA6"
            "fs\xA6net");
  EXPECT_EQ(ShopperHelpText()[9], "    amt - the number of dallars to consider for rewards.");
  EXPECT_EQ(ShopperHelpText()[10], "    fs  - FS dollars used (positive) or refunded (negative).");
  EXPECT_EQ(ShopperHelpText()[14], "  [FILTER\xA6{any valid dbase filter}]");
  EXPECT_EQ(DbfHelpText()[7],
            "  [FIELDS\xA6"
            "field1[\xA6"
            "field2[etc]]]");
  EXPECT_EQ(DbfHelpText()[12],
            "  value1\xA6value2\xA6value3\xA6"
            "etc   <- Record 1");
  EXPECT_EQ(DbfHelpText()[14],
            "  \xA6"
            "DATA");
  EXPECT_EQ(DbfHelpText()[15], "    Append a new record to the table xxx");
  EXPECT_EQ(ClubHelpText()[7],
            "CLUB\xA6"
            "DETAIL\xA6WRITE\xA6xxx");
  EXPECT_EQ(ClubHelpText()[10], "    Get the list of all club names and their IDs.");

  TRxTx rx;
  rx.Socket = std::make_shared<test::RecordingConnection>();
  AddHelpText(rx, ClubHelpText());
  // AddHelpText adds one line beyond the 15 lines of the club text.
  EXPECT_EQ(rx.Reply().size(), 16u);
}

}  // namespace
}  // namespace fidora
