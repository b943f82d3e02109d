// GLOBAL, FILE and REINDEX against the real server, and the structure and index checks it runs
// when it applies its data directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "engine/index/index_disk_storage.h"
#include "engine/index/ntx_check.h"
#include "support/address_sanitizer.h"
#include "support/fidora_process.h"
#include "support/loopback_socket.h"
#include "support/raw_records.h"
#include "support/service_shop.h"
#include "support/temp_dir.h"

namespace fidora {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test::LoopbackSocket;
using testing::ContainsRegex;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;

// MatchesRegex must match the whole line, so a reply passes only when it is STAT, OK and nothing
// but digits after the last separator.
const char kOk[] = "STAT\xA6OK\xA6[0-9]+";

// A value of /proc/PID/status in kB ("VmRSS", "VmHWM").
int64_t ProcessKb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  return -1;
}

// Each test gets its own temporary root holding the data and run directories. Tests fill the data
// directory before starting the server, either through Start or by launching it themselves.
// TearDown then stops the server with SIGTERM and expects a clean exit, printing its standard
// error otherwise.
class MaintenanceServer : public ::testing::Test {
 protected:
  MaintenanceServer() {
    fs::create_directories(data());
    fs::create_directories(root_ / "run");
  }
  void TearDown() override {
    // Tests that fail before a server is launched have nothing to stop or check.
    if (!server_) return;
    server_->Signal(SIGTERM);
    EXPECT_EQ(server_->Wait(), 0) << server_->Stderr();
  }

  fs::path data() const { return root_ / "data"; }
  // Ends in a slash because the shop helpers append bare file names to it, as in dir() +
  // "TRACKER.DBF".
  std::string dir() const { return data().string() + "/"; }

  // Starts the server and waits for the end of its deferred start.
  void Start() {
    port_ = test::FreeLoopbackPort();
    server_ = std::make_unique<test::FidoraProcess>(
        root_.path(), root_ / "run",
        std::vector<std::string>{"--headless", "--data-dir", data().string(), "--port",
                                 std::to_string(port_), "--second-port",
                                 std::to_string(test::FreeLoopbackPort())});
    ASSERT_TRUE(server_->WaitUntilListening(port_)) << server_->Stderr();
    // An accepting port is not enough: the deferred start is over only once standard error says
    // "listening on ports". The loop polls for up to 60 s, and the assertion below fails the test
    // if the deadline passed first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server_->Stderr().find("listening on ports") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(20));
    ASSERT_THAT(server_->Stderr(), HasSubstr("listening on ports"));
  }

  // Opens a new connection for each request, so replies never mix with earlier ones on a shared
  // socket.
  std::vector<std::string> Ask(const std::string& request) {
    LoopbackSocket terminal(port_);
    terminal.Send(request + "\r\n");
    return terminal.ReadReply();
  }

  test::TempDir root_;
  std::unique_ptr<test::FidoraProcess> server_;
  uint16_t port_ = 0;
};

// Only the TRANS and PIZZA words are acknowledged, in any case, with extra fields or surrounding
// spaces. A bare GLOBAL or an unknown word gets a STAT error that repeats the request as sent.
TEST_F(MaintenanceServer, GlobalAcknowledgesTransAndPizzaOnly) {
  test::WriteServiceShop(dir(), 5, 5);
  Start();
  for (const char* request : {"GLOBAL\xA6TRANS", "global\xA6trans", "GLOBAL\xA6TRANS\xA6X",
                              "GLOBAL\xA6PIZZA", " GLOBAL\xA6 pizza "})
    EXPECT_THAT(Ask(request), ElementsAre(MatchesRegex(kOk))) << request;
  // The literal is split because a hex escape takes every following hex digit: "\xA6f..." would
  // read the 'f' into the escape. The same holds for "FAIL", "big.bin" and "100007" further down.
  EXPECT_THAT(Ask("GLOBAL"), ElementsAre("STAT\xA6"
                                         "fMain.Net_Global - GLOBAL"));
  EXPECT_THAT(Ask("global\xA6pasta"), ElementsAre("STAT\xA6"
                                                  "fMain.Net_Global - global\xA6pasta"));
}

// A granted GET answers with the echoed request and an OK line, then sends exactly the file's
// bytes, which ReadBytes takes by length. Parent steps written with either slash, an absolute
// path, links leading out of the data directory and a directory are all refused as if missing.
TEST_F(MaintenanceServer, FileGetSendsTheFileAfterItsReplyAndRefusesNamesOutside) {
  test::WriteServiceShop(dir(), 5, 5);
  std::ofstream(data() / "prices.txt", std::ios::binary) << "0123456789";
  fs::create_directory(data() / "Sub");
  std::ofstream(data() / "Sub" / "Menu.TXT", std::ios::binary) << "soup";
  std::ofstream(root_ / "secret.txt") << "not for terminals";
  fs::create_directory(root_ / "outside");
  std::ofstream(root_ / "outside" / "x.txt") << "not for terminals";
  fs::create_symlink(root_ / "secret.txt", data() / "link.txt");
  fs::create_symlink(root_ / "outside", data() / "linkdir");
  fs::create_symlink(data() / "prices.txt", data() / "inside.txt");
  Start();

  LoopbackSocket terminal(port_);
  terminal.Send("file\xA6get\xA6prices.txt\r\n");
  EXPECT_THAT(terminal.ReadReply(), ElementsAre("file\xA6get\xA6prices.txt", MatchesRegex(kOk)));
  EXPECT_EQ(terminal.ReadBytes(10), "0123456789");
  // Sub-folders are allowed, written with "\" too, in any case; a link that stays inside too.
  terminal.Send("FILE\xA6GET\xA6sub\\menu.txt\r\n");
  EXPECT_THAT(terminal.ReadReply(), ElementsAre("FILE\xA6GET\xA6sub\\menu.txt", MatchesRegex(kOk)));
  EXPECT_EQ(terminal.ReadBytes(4), "soup");
  terminal.Send("FILE\xA6GET\xA6inside.txt\r\n");
  // inside.txt links to prices.txt within the data directory, so its ten bytes come back.
  EXPECT_EQ(terminal.ReadReply().size(), 2u);
  EXPECT_EQ(terminal.ReadBytes(10), "0123456789");

  const std::vector<std::string> refused = {"missing.txt",
                                            "../secret.txt",
                                            "..\\secret.txt",
                                            "Sub/../../secret.txt",
                                            (root_ / "secret.txt").string(),
                                            "link.txt",
                                            "linkdir/x.txt",
                                            "Sub"};
  for (const std::string& name : refused) {
    terminal.Send("FILE\xA6GET\xA6" + name + "\r\n");
    EXPECT_THAT(terminal.ReadReply(), ElementsAre("FILE\xA6"
                                                  "FAIL\xA6" +
                                                  name + " does not exist!"))
        << name;
  }
  // After the refusals nothing more arrives, so no file bytes followed any FAIL line.
  EXPECT_TRUE(terminal.Silent(milliseconds(100)));
}

// PUT writes nothing. A new name gets no reply at all, which is why NOW is sent on the same
// connection: its TIME line shows the connection is still served. The "over-written" answer for
// Prices.TXT shows that names are compared without regard to case.
TEST_F(MaintenanceServer, FilePutOnlyChecksAndBadFileRequestsNameThemselves) {
  test::WriteServiceShop(dir(), 5, 5);
  std::ofstream(data() / "prices.txt") << "x";
  Start();
  LoopbackSocket terminal(port_);
  // A new file: no reply at all; the next request is answered as usual.
  terminal.Send("FILE\xA6PUT\xA6new.txt\r\nNOW\r\n");
  EXPECT_THAT(terminal.ReadReply()[0], testing::StartsWith("TIME\xA6"));
  EXPECT_FALSE(fs::exists(data() / "new.txt"));
  EXPECT_THAT(Ask("FILE\xA6PUT\xA6Prices.TXT"),
              ElementsAre("FILE\xA6"
                          "FAIL\xA6Prices.TXT would be over-written!"));
  EXPECT_THAT(Ask("FILE\xA6PUT\xA6../x"), ElementsAre("FILE\xA6"
                                                      "FAIL\xA6../x does not exist!"));
  // The trailing spaces are trimmed, leaving an empty name, and the error repeats the request
  // without them.
  EXPECT_THAT(Ask("FILE\xA6get\xA6  "), ElementsAre("STAT\xA6"
                                                    "fMain.Net_File - FILE\xA6get\xA6"));
  EXPECT_THAT(Ask("FILE"), ElementsAre("STAT\xA6"
                                       "fMain.Net_File - FILE"));
  EXPECT_THAT(Ask("FILE\xA6MOVE\xA6prices.txt"),
              ElementsAre("STAT\xA6"
                          "fMain.Net_File - FILE\xA6MOVE\xA6prices.txt"));
}

TEST_F(MaintenanceServer, ABigFileStreamsOutWhileOtherTerminalsAreServed) {
  test::WriteServiceShop(dir(), 5, 5);
  // 200 << 20 is 209,715,200 bytes, well inside int range.
  constexpr int64_t kSize = 200 << 20;
  // The comma expression creates the file and closes the stream before resize_file extends it,
  // yielding a file of zeros without writing 200 MiB.
  fs::resize_file((std::ofstream(data() / "big.bin"), data() / "big.bin"), kSize);
  Start();
  const pid_t pid = server_->pid();
  const int64_t before = ProcessKb(pid, "VmRSS");
  // Writing 5 to clear_refs resets VmHWM to the current resident size, so the peak read later
  // covers only the send.
  std::ofstream(fs::path("/proc") / std::to_string(pid) / "clear_refs") << "5";  // peak := now

  LoopbackSocket taker(port_);
  taker.Send(
      "FILE\xA6GET\xA6"
      "big.bin\r\n");
  EXPECT_EQ(taker.ReadReply().size(), 2u);
  // The taker reads nothing for now: others are answered all the same.
  EXPECT_EQ(Ask("NOW").size(), 3u);
  int64_t received = 0;
  while (received < kSize) {
    const auto piece = taker.ReadBytes(std::min<int64_t>(kSize - received, 1 << 20));
    ASSERT_TRUE(piece) << received;
    received += static_cast<int64_t>(piece->size());
  }
  EXPECT_TRUE(taker.Silent(milliseconds(100)));
  const int64_t peak = ProcessKb(pid, "VmHWM");
  // AddressSanitizer keeps freed buffers in quarantine; the bound holds for the normal build.
  if (!test::kUnderAddressSanitizer) {
    // An 8 MiB bound on the growth of the peak shows the server streams the 200 MiB file instead
    // of loading it.
    EXPECT_LT(peak - before, 8 * 1024) << "kB more at the peak than before the send";
  }
}

TEST_F(MaintenanceServer, ReindexSendsProgressAndOtherTerminalsAreAnsweredMeanwhile) {
  test::WriteServiceShop(dir(), 10000, 30000);
  Start();
  using Clock = std::chrono::steady_clock;
  LoopbackSocket reindexer(port_);
  reindexer.Send("REINDEX\r\n");
  // The 30 s wait covers the time before the first progress line on a shop this large.
  ASSERT_EQ(reindexer.ReadLine(milliseconds(30000)), "PROGRESS\xA6Reindex General Data");

  // The rest of the reindex is read as it comes, with the time each line arrived.
  std::vector<std::pair<std::string, Clock::time_point>> lines;
  // The reader thread keeps each line's arrival time. lines is read only after join, which orders
  // those reads after the thread's writes.
  std::thread reader([&] {
    for (;;) {
      const auto line = reindexer.ReadLine(milliseconds(60000));
      if (!line) return;
      lines.emplace_back(*line, Clock::now());
      if (line->rfind("STAT\xA6", 0) == 0) return;
    }
  });
  const std::vector<std::string> now = Ask("NOW");
  const Clock::time_point answered = Clock::now();
  reader.join();
  ASSERT_EQ(now.size(), 3u);
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back().first, MatchesRegex(kOk));
  // If NOW had waited for the reindex, it would have been answered after the final STAT line
  // arrived.
  EXPECT_LT(answered, lines.back().second) << "NOW waited for the end of the reindex";

  std::vector<std::string> texts;
  for (const auto& [line, when] : lines) texts.push_back(line);
  EXPECT_EQ(texts[0], "PROGRESS\xA6\tCLUB.DBF");
  EXPECT_EQ(texts[1], "PROGRESS\xA6\tTRACKLOG.DBF");
  const std::regex percent("PROGRESS\xA6\\+\tTRACKLOG\\.DBF - [0-9]+%");
  size_t i = 2;
  while (i < texts.size() && std::regex_match(texts[i], percent)) ++i;
  // i starts at 2, so i > 10 needs at least nine percentage lines for the log table.
  EXPECT_GT(i, 10u);
  ASSERT_LT(i, texts.size());
  EXPECT_EQ(texts[i], "PROGRESS\xA6\tTRACKER.DBF");
  EXPECT_THAT(server_->Stderr(), HasSubstr("Start Reindex"));
  EXPECT_THAT(server_->Stderr(), HasSubstr("End Reindex"));
}

TEST_F(MaintenanceServer, AReindexThatFailsNamesTheTable) {
  test::WriteServiceShop(dir(), 5, 5);
  Start();
  // The log table is removed after the start's own checks, so only the REINDEX request meets its
  // absence.
  fs::remove(data() / "TRACKLOG.DBF");
  LoopbackSocket terminal(port_);
  terminal.Send("REINDEX\r\n");
  std::vector<std::string> lines;
  while (auto line = terminal.ReadLine(milliseconds(10000))) {
    lines.push_back(*line);
    if (line->rfind("STAT", 0) == 0) break;
  }
  // The run stops at the missing table: TRACKER.DBF is never reached and the STAT line names the
  // failing table.
  EXPECT_THAT(lines, ElementsAre("PROGRESS\xA6Reindex General Data", "PROGRESS\xA6\tCLUB.DBF",
                                 "PROGRESS\xA6\tTRACKLOG.DBF",
                                 "STAT\xA6"
                                 "Failed to re-build index : TRACKLOG.DBF"));
}

TEST_F(MaintenanceServer, TheStartUpgradesAnOldTrackerAndReindexes) {
  test::WriteServiceShop(dir(), 50, 50);
  // TRACKER.DBF is rewritten with the old columns, so the start must update it and keep the
  // replaced file as TRACKER.old.dbf.
  test::WriteTable(dir() + "TRACKER.DBF", test::kOldTrackerColumns, 50, test::TrackerRow);
  Start();
  const std::string err = server_->Stderr();
  EXPECT_THAT(err, HasSubstr("Check Table : TRACKER.DBF\nUpdating Table : TRACKER.DBF\n"));
  // Each table with what was kept (the status log's lines reach standard error too).
  EXPECT_THAT(err,
              ContainsRegex("Reindex General Data\n"
                            "\tCLUB.DBF\nReindexed CLUB.DBF: 3 records kept, [^\n]*\n"
                            "\tTRACKLOG.DBF\nReindexed TRACKLOG.DBF: 50 records kept, [^\n]*\n"
                            "\tTRACKER.DBF\nReindexed TRACKER.DBF: 50 records kept, [^\n]*\n"));
  EXPECT_THAT(test::ReadFile(data() / "Debug" / "STATUS.TXT"),
              HasSubstr("FS Server - Reindexed TRACKER.DBF: 50 records kept"));
  EXPECT_TRUE(fs::exists(data() / "TRACKER.old.dbf"));
  EXPECT_THAT(Ask("GLOBAL\xA6TRANS"), ElementsAre(MatchesRegex(kOk)));
}

TEST_F(MaintenanceServer, TheStartRepairsAnIndexLeftShortByAPowerCut) {
  test::WriteServiceShop(dir(), 50, 500);
  // The appended record bypasses the index: 500 records written plus this one makes record 501,
  // which TRACKLOG.NTX lacks.
  test::AppendRawRecords(dir() + "TRACKLOG.DBF", 1, [](uint32_t, std::string& out) {
    out += test::StoredRecord(test::kLogColumns, test::LogRow(500, 50));
  });
  Start();
  EXPECT_THAT(test::ReadFile(data() / "Debug" / "STATUS.TXT"),
              HasSubstr("FS Server - Index check : TRACKLOG.NTX of TRACKLOG.DBF lacks record 501"));
  EXPECT_THAT(server_->Stderr(), HasSubstr("Reindex General Data"));
  EXPECT_TRUE(test::IndexProblems(dir() + "TRACKLOG.DBF", dir() + "TRACKLOG.NTX").empty());
}

// A start on what a killed reindex left: an index marked invalid and the files of the stopped
// run. Terminals that connect meanwhile wait for the repair and never hear of it.
TEST_F(MaintenanceServer, TheStartRepairsBeforeItServesAndRemovesTheFilesOfAStoppedRun) {
  test::WriteServiceShop(dir(), 20000, 20000);
  {
    // The block closes the storage before the server starts, so the invalid mark is on disk when
    // the start checks the index.
    IndexDiskStorage storage(dir() + "TRAKNUM.NTX", true, true, false, SystemFileIo());
    MarkNtxInvalid(storage);
  }
  std::ofstream(data() / "tracker.pack.dbf") << "half a table";
  std::ofstream(data() / "TRAKNAME.NTX.tmp") << "half an index";

  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<std::string> replies;
  const uint16_t port = test::FreeLoopbackPort();
  // The thread begins before the server exists. Failed connects retry every 5 ms, so it connects
  // as soon as the port accepts, before the repair ends.
  std::thread terminal([&] {
    while (!stop) {
      LoopbackSocket socket;
      if (!socket.Connect(port)) {
        std::this_thread::sleep_for(milliseconds(5));
        continue;
      }
      socket.Send(
          "SHOPPER\xA6"
          "READEX\xA6"
          "100007\r\n");
      const std::vector<std::string> reply = socket.ReadReply(milliseconds(60000));
      const std::lock_guard lock(mutex);
      // The last reply line is the STAT line. "(none)" can never match kOk, so a connection left
      // without a reply fails the check below.
      replies.push_back(reply.empty() ? "(none)" : reply.back());
    }
  });
  port_ = port;
  server_ = std::make_unique<test::FidoraProcess>(
      root_.path(), root_ / "run",
      std::vector<std::string>{"--headless", "--data-dir", data().string(), "--port",
                               std::to_string(port), "--second-port",
                               std::to_string(test::FreeLoopbackPort())});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (server_->Stderr().find("listening on ports") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(20));
  // A further 300 ms of requests also exercises the server after its start has finished.
  std::this_thread::sleep_for(milliseconds(300));
  stop = true;
  terminal.join();

  EXPECT_THAT(server_->Stderr(), HasSubstr("Reindex General Data"));
  ASSERT_FALSE(replies.empty());
  // Every reply being OK means no terminal was turned away or shown the repair while it ran.
  for (const std::string& reply : replies) EXPECT_THAT(reply, MatchesRegex(kOk));
  EXPECT_TRUE(test::IndexProblems(dir() + "TRACKER.DBF", dir() + "TRAKNUM.NTX").empty());
  EXPECT_FALSE(fs::exists(data() / "tracker.pack.dbf"));
  EXPECT_FALSE(fs::exists(data() / "TRAKNAME.NTX.tmp"));
}

}  // namespace
}  // namespace fidora
