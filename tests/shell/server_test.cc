// The real server on free loopback ports, in a temporary data directory with its own runtime
// directory, driven over TCP.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/server_fixture.h"

namespace fidora {
namespace {

using std::chrono::milliseconds;
using test::FidoraProcess;
using test::LoopbackSocket;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

using ServerTest = test::ServerFixture;

// "NOW" arrives in three sends 50 ms apart, and the Silent check proves the server answers nothing
// until the line end completes the request; its reply is three lines: TIME, DATE and STAT OK.
TEST_F(ServerTest, SegmentedAndPipelinedRequestsAreAnsweredInOrder) {
  Start();
  LoopbackSocket terminal(port_);
  terminal.Send("NO");
  std::this_thread::sleep_for(milliseconds(50));
  terminal.Send("W");
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_TRUE(terminal.Silent(milliseconds(100)));
  terminal.Send("\r\n");
  const auto now = terminal.ReadReply();
  ASSERT_EQ(now.size(), 3u);
  EXPECT_THAT(now[0], StartsWith("TIME\xA6"));
  EXPECT_THAT(now[1], StartsWith("DATE\xA6"));
  EXPECT_THAT(now[2], StartsWith("STAT\xA6OK\xA6"));

  // Four lines come in one send, one of them empty, with lower-case words. The third read is
  // already the VERS reply, so the empty line draws no reply, and case does not matter for the
  // words.
  terminal.Send(
      "now\r\nNAME\r\n\r\nvers\xA6"
      "15.17.23\r\n");
  EXPECT_THAT(terminal.ReadReply()[0], StartsWith("TIME\xA6"));
  EXPECT_THAT(terminal.ReadReply()[0], StartsWith("NAME\xA6"));
  EXPECT_THAT(terminal.ReadReply(),
              ElementsAre("VERS\xA6" FIDORA_EXPECTED_VERSION, StartsWith("STAT\xA6OK\xA6")));
}

// The 16-byte block (header "B¦9¦C", then HELP and X) goes out as 15 one-byte sends 2 ms apart. It
// is checked on both ports in turn, each time on a new connection.
TEST_F(ServerTest, ABlockArrivingByteByByteIsAnsweredOnceOnEitherPort) {
  Start();
  for (uint16_t port : {port_, second_port_}) {
    LoopbackSocket terminal(port);
    const std::string block =
        "B\xA6"
        "9\xA6"
        "C\r\nHELP\r\nX\r\n";
    for (size_t i = 0; i + 1 < block.size(); ++i) {
      terminal.Send(block.substr(i, 1));
      std::this_thread::sleep_for(milliseconds(2));
    }
    // With all but the final "\n" sent, the block is still incomplete, so nothing may be answered
    // yet.
    EXPECT_TRUE(terminal.Silent(milliseconds(100)));
    terminal.Send(block.substr(block.size() - 1));
    const auto help = terminal.ReadReply();
    ASSERT_EQ(help.size(), 25u) << port;
    EXPECT_EQ(help[2], "Available Commands");
    EXPECT_EQ(help[23], "\xA6TEXT");
    terminal.Send("NOW\r\n");  // nothing of the block is left over
    EXPECT_THAT(terminal.ReadReply()[0], StartsWith("TIME\xA6"));
  }
}

// One send holds three requests: "foo¦x", whose word is named upper-cased; a block header whose
// middle field is "zz" instead of a number, named by its first field "B"; and "NOW" ended by a
// bare LF.
TEST_F(ServerTest, UnknownWordsAndBrokenBlockHeadersGetTheUnknownCommandLine) {
  Start();
  LoopbackSocket terminal(second_port_);
  terminal.Send(
      "foo\xA6x\r\nB\xA6zz\xA6"
      "C\r\nNOW\n");
  EXPECT_THAT(terminal.ReadReply(), ElementsAre("STAT\xA6Unknown Command - \"FOO\""));
  EXPECT_THAT(terminal.ReadReply(), ElementsAre("STAT\xA6Unknown Command - \"B\""));
  // With a bare "\n", the character before it is dropped as if it were the CR, so "NOW\n" is read
  // as "NO".
  EXPECT_THAT(terminal.ReadReply(), ElementsAre("STAT\xA6Unknown Command - \"NO\""));
}

// The first connection is reset right after a normal exchange. A second connection then sends 65
// MiB of 'x' with no line end and must be closed by the server within 10 s. Meanwhile a bystander
// on the other port is still served.
TEST_F(ServerTest, APeerResetIsSilentAndAFloodIsCutOff) {
  Start();
  {
    LoopbackSocket terminal(port_);
    terminal.Send("NOW\r\n");
    terminal.ReadReply();
    terminal.Reset();
  }
  LoopbackSocket flood(second_port_);
  LoopbackSocket bystander(port_);
  const std::string mebibyte(1 << 20, 'x');
  try {
    for (int i = 0; i < 65; ++i) flood.Send(mebibyte);
  } catch (const std::runtime_error&) {
    // The server may already have closed the connection.
  }
  EXPECT_TRUE(flood.ClosedByPeer(milliseconds(10000)));
  bystander.Send("NOW\r\n");
  EXPECT_EQ(bystander.ReadReply().size(), 3u);
  // Both ends of connections are logged in STATUS.TXT, but the reset must not show up in the crash
  // reports as a socket error.
  EXPECT_THAT(test::ReadFile(debug_dir() / "STATUS.TXT"),
              HasSubstr("FS Server - Connection from 127.0.0.1 closed: "));
  EXPECT_THAT(CrashReports(), Not(HasSubstr("socket error")));
}

// Even requests are "foo", which gets a one-line reply, and odd ones are HELP, which gets 25
// lines. The reader waits 300 ms before reading, so replies pile up on the server; a bystander
// sending NOW meanwhile must still get its three lines.
TEST_F(ServerTest, APeerThatReadsLateGetsEveryReplyInOrderAndOthersAreServed) {
  Start();
  LoopbackSocket late(port_);
  constexpr int kRequests = 60000;  // about 17 MB of replies, far more than socket buffers hold
  std::string burst;
  for (int i = 0; i < kRequests; ++i) burst += i % 2 ? "HELP\r\n" : "foo\r\n";
  late.Send(burst);
  std::this_thread::sleep_for(milliseconds(300));
  LoopbackSocket bystander(second_port_);
  bystander.Send("NOW\r\n");
  EXPECT_EQ(bystander.ReadReply().size(), 3u);
  // Reading then begins; each reply size must match its request's parity, proving nothing was
  // dropped or reordered while the replies waited.
  for (int i = 0; i < kRequests; ++i) {
    const auto reply = late.ReadReply();
    ASSERT_EQ(reply.size(), i % 2 ? 25u : 1u) << i;
  }
}

// One connection sends 20000 HELPs and does not read until the end. Twenty others, odd t on the
// first port and even t on the second, each send 1000 requests: r = 0, 3, …, 999 (334 of them) are
// NOW, and the other 666 are words like "T4R7".
TEST_F(ServerTest, TerminalsPipeliningAtOnceGetEveryReplyInOrderBesideOneThatDoesNotRead) {
  Start();
  // Its HELP replies (some 20 MB) wait while the others are served in the same rounds.
  LoopbackSocket unread(port_);
  constexpr int kUnreadRequests = 20000;
  std::string unread_burst;
  for (int i = 0; i < kUnreadRequests; ++i) unread_burst += "HELP\r\n";
  unread.Send(unread_burst);

  // Each terminal sends its 1000 requests in one write: NOW (a block) and words that come back
  // in one-line replies naming the terminal and the request, so any reordering shows.
  constexpr int kTerminals = 20;
  constexpr int kRequests = 1000;
  std::vector<LoopbackSocket> terminals;
  for (int t = 0; t < kTerminals; ++t) terminals.emplace_back(t % 2 ? port_ : second_port_);
  auto word = [](int t, int r) { return "T" + std::to_string(t) + "R" + std::to_string(r); };
  for (int t = 0; t < kTerminals; ++t) {
    std::string burst;
    for (int r = 0; r < kRequests; ++r) burst += r % 3 == 0 ? "NOW\r\n" : word(t, r) + "\r\n";
    terminals[static_cast<size_t>(t)].Send(burst);
  }
  // Terminals are read one after another to the end, so every reply for all 20 must already have
  // been produced while the unread connection's replies were still waiting.
  for (int t = 0; t < kTerminals; ++t) {
    for (int r = 0; r < kRequests; ++r) {
      const auto reply = terminals[static_cast<size_t>(t)].ReadReply();
      if (r % 3 == 0) {
        ASSERT_EQ(reply.size(), 3u) << t << " " << r;
        ASSERT_THAT(reply[0], StartsWith("TIME\xA6")) << t << " " << r;
      } else {
        ASSERT_THAT(reply, ElementsAre("STAT\xA6Unknown Command - \"" + word(t, r) + "\""));
      }
    }
  }
  for (int i = 0; i < kUnreadRequests; ++i) {
    const auto reply = unread.ReadReply();
    ASSERT_EQ(reply.size(), 25u) << i;
    ASSERT_EQ(reply[2], "Available Commands") << i;
  }
}

// The second instance shares the runtime directory but has its own ports. It must exit with status
// 1 and name the running instance. Because of --headless, its message has no Alt-TAB hint.
TEST_F(ServerTest, ASecondInstanceIsRefusedAndTheFirstGoesOn) {
  Start();
  FidoraProcess second(root_.path(), runtime_dir(),
                       {"--headless", "--data-dir", data_dir().string(), "--port",
                        std::to_string(test::FreeLoopbackPort()), "--second-port",
                        std::to_string(test::FreeLoopbackPort())});
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_THAT(second.Stderr(), HasSubstr("Fidora is already running"));
  EXPECT_THAT(second.Stderr(), Not(HasSubstr("Alt-TAB")));  // no window to switch to
  LoopbackSocket terminal(port_);
  terminal.Send("NOW\r\n");
  EXPECT_EQ(terminal.ReadReply().size(), 3u);
}

// The first server is killed with SIGKILL, so it gets no chance to clean up. A normal start in the
// same runtime directory must still succeed and serve.
TEST_F(ServerTest, AServerThatDiedDoesNotBlockTheNextStart) {
  {
    const uint16_t port = test::FreeLoopbackPort();
    FidoraProcess crashed(
        root_.path(), runtime_dir(),
        {"--headless", "--data-dir", data_dir().string(), "--port", std::to_string(port),
         "--second-port", std::to_string(test::FreeLoopbackPort())});
    ASSERT_TRUE(crashed.WaitUntilListening(port));
    crashed.Signal(SIGKILL);
    crashed.Wait();
  }
  Start();
  LoopbackSocket terminal(port_);
  terminal.Send("NOW\r\n");
  EXPECT_EQ(terminal.ReadReply().size(), 3u);
}

// Each of the three signals gets its own run: exit status 0, the open terminal closed by the
// server within 2 s, and the start and shutdown lines on standard error. All three runs append to
// the same STATUS.TXT.
TEST_F(ServerTest, SigtermSigintAndSighupShutDownInOrder) {
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    auto server = Start();
    LoopbackSocket terminal(port_);
    server->Signal(number);
    EXPECT_EQ(server->Wait(), 0) << server->Stderr();
    EXPECT_TRUE(terminal.ClosedByPeer(milliseconds(2000)));
    // Every status-log line reaches standard error (the journal) too.
    EXPECT_THAT(server->Stderr(), HasSubstr("Fidora Started : V" FIDORA_EXPECTED_VERSION "\n"));
    EXPECT_THAT(server->Stderr(), HasSubstr("Server Shutdown\n"));
  }
  const std::string status = test::ReadFile(debug_dir() / "STATUS.TXT");
  const std::string started = "FS Server - Fidora Started : V" FIDORA_EXPECTED_VERSION "\r\n";
  const std::string shutdown = "FS Server - Server Shutdown\r\n";
  ASSERT_THAT(status, HasSubstr(started));
  EXPECT_LT(status.find(started), status.find(shutdown));
  // The text after the last shutdown line's start is exactly that line, so nothing is written
  // after the shutdown.
  EXPECT_EQ(status.size() - status.rfind(shutdown), shutdown.size());  // the last line
  // Each of the three runs: started, who may connect, shutdown.
  EXPECT_EQ(std::count(status.begin(), status.end(), '\n'), 9);
}

// SIGUSR1 makes the server write a report with a stack while it keeps running. The loop polls up
// to 100 × 20 ms = 2 s for the report to appear.
TEST_F(ServerTest, TheDebugBreakWritesAReportAndTheServerGoesOn) {
  FidoraProcess* server = Start();
  server->Signal(SIGUSR1);
  for (int i = 0; i < 100 && CrashReports().empty(); ++i)
    std::this_thread::sleep_for(milliseconds(20));
  const std::string report = CrashReports();
  EXPECT_THAT(report, HasSubstr("Debug break by user pressed Ctrl+Shift+End"));
  EXPECT_THAT(report, HasSubstr("Stack:"));
  LoopbackSocket terminal(port_);
  terminal.Send("NOW\r\n");
  EXPECT_EQ(terminal.ReadReply().size(), 3u);
}

// Like every name of the data directory, the Debug folder and STATUS.TXT are found without
// regard to case: a shop's "DEBUG/status.txt" gets the lines and the reports, and no second
// folder "Debug" appears.
TEST_F(ServerTest, ADebugFolderOfAnotherCaseTakesTheStatusLogAndTheCrashReports) {
  // The folder and the log are created upper- and lower-case before start, with one line already
  // in the log. The checks below show it is appended to, not replaced, and that the default-cased
  // Debug folder is never made.
  const std::filesystem::path debug = data_dir() / "DEBUG";
  std::filesystem::create_directory(debug);
  std::ofstream(debug / "status.txt", std::ios::binary) << "old line\r\n";
  FidoraProcess* server = Start();
  server->Signal(SIGUSR1);
  for (int i = 0; i < 100 && CrashReports(debug).empty(); ++i)
    std::this_thread::sleep_for(milliseconds(20));
  EXPECT_THAT(CrashReports(debug), HasSubstr("Debug break by user pressed Ctrl+Shift+End"));
  server->Signal(SIGTERM);
  server->Wait();
  const std::string status = test::ReadFile(debug / "status.txt");
  EXPECT_THAT(status, StartsWith("old line\r\n"));
  EXPECT_THAT(status, HasSubstr("FS Server - Fidora Started : V"));
  EXPECT_THAT(status, HasSubstr("FS Server - Server Shutdown\r\n"));
  EXPECT_FALSE(std::filesystem::exists(debug_dir()));
  EXPECT_FALSE(std::filesystem::exists(debug / "STATUS.TXT"));
}

// Another program holding tx.log locked (a copy of the log being taken, say) stalls no
// terminal: the request is answered, and its record is written without the lock.
TEST_F(ServerTest, AnotherHolderOfTheTransactionLogStallsNoRequest) {
  // The log lies in root_, and an exclusive flock is held on it from this process for the whole
  // server run. It is released only after the server has exited, so every record below was written
  // while the lock was held.
  const std::string log = (root_ / "tx.log").string();
  const int holder = ::open(log.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  FidoraProcess* server = Start({"--log-transactions"});
  LoopbackSocket terminal(port_);
  terminal.Send("foo\r\n");
  EXPECT_THAT(terminal.ReadReply(), ElementsAre("STAT\xA6Unknown Command - \"FOO\""));
  terminal.Send("NOW\r\n");
  EXPECT_EQ(terminal.ReadReply().size(), 3u);
  server->Signal(SIGTERM);
  server->Wait();
  ::close(holder);
  // Each record is "IN", the request, a blank line, "OUT", the reply and a blank line, each line
  // ending in CRLF.
  EXPECT_THAT(test::ReadFile(log),
              StartsWith("IN\r\nfoo\r\n\r\nOUT\r\nSTAT\xA6Unknown Command - \"FOO\"\r\n\r\n"
                         "IN\r\nNOW\r\n\r\nOUT\r\nTIME\xA6"));
}

// With no lock held, the log holds exactly one record for the single request, with nothing after
// it.
TEST_F(ServerTest, TheTransactionLogCanBeSwitchedOnAtStart) {
  auto server = Start({"--log-transactions"});
  LoopbackSocket terminal(port_);
  terminal.Send("foo\r\n");
  terminal.ReadReply();
  server->Signal(SIGTERM);
  server->Wait();
  EXPECT_EQ(test::ReadFile(root_ / "tx.log"),
            "IN\r\nfoo\r\n\r\nOUT\r\nSTAT\xA6Unknown Command - \"FOO\"\r\n\r\n");
}

// A directory with no data files makes the server exit with status 2. Its message points at both
// ways to name the directory, --data-dir and POSPATH, and it leaves no Debug folder behind.
TEST_F(ServerTest, WithoutAValidDataDirectoryItEndsWithStatus2) {
  std::filesystem::create_directories(root_ / "empty");
  FidoraProcess server(root_.path(), runtime_dir(),
                       {"--headless", "--data-dir", (root_ / "empty").string(), "--port",
                        std::to_string(test::FreeLoopbackPort()), "--second-port",
                        std::to_string(test::FreeLoopbackPort())});
  EXPECT_EQ(server.Wait(), 2);
  EXPECT_THAT(server.Stderr(), HasSubstr("--data-dir"));
  EXPECT_THAT(server.Stderr(), HasSubstr("POSPATH"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "empty" / "Debug"));

  // A directory name beyond 80 characters is cut, and the message says why it failed.
  const auto deep = data_dir() / std::string(90, 'd');
  // TRACKER.DBF is present here, unlike the empty directory above, so the failure expected is the
  // 80-character limit on the 90-character name.
  std::filesystem::create_directories(deep);
  std::ofstream(deep / "TRACKER.DBF") << "placeholder";
  FidoraProcess too_long(root_.path(), runtime_dir(),
                         {"--headless", "--data-dir", deep.string(), "--port",
                          std::to_string(test::FreeLoopbackPort()), "--second-port",
                          std::to_string(test::FreeLoopbackPort())});
  EXPECT_EQ(too_long.Wait(), 2);
  EXPECT_THAT(too_long.Stderr(), HasSubstr("at most 80 characters"));
}

// The configuration file uses CRLF lines with POSPATH under [Alias], and no --data-dir is given.
// The logged path ends with a "/" that the configured value does not have.
TEST_F(ServerTest, TheConfigurationFileNamesTheDataDirectory) {
  const auto cfg = root_ / "vorlund.cfg";
  std::ofstream(cfg, std::ios::binary) << "[Alias]\r\nPOSPATH=" << data_dir().string() << "\r\n";
  const uint16_t port = test::FreeLoopbackPort();
  FidoraProcess server(root_.path(), runtime_dir(),
                       {"--headless", "--config", cfg.string(), "--port", std::to_string(port),
                        "--second-port", std::to_string(test::FreeLoopbackPort())});
  ASSERT_TRUE(server.WaitUntilListening(port)) << server.Stderr();
  LoopbackSocket terminal(port);
  terminal.Send("NOW\r\n");
  EXPECT_EQ(terminal.ReadReply().size(), 3u);
  EXPECT_THAT(server.Stderr(), HasSubstr("Set Data Path : " + data_dir().string() + "/"));
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
}

}  // namespace
}  // namespace fidora
