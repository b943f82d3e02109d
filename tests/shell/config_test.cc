/*
 * Tests the shell's start-up pieces: the data path, the configuration file reader and writer,
 * command-line options, the version string, crash reports, the choice of local address, message
 * shortening and the journal line cap. Most tests work in a temporary directory through
 * SystemFileIo, or through a FileIoWrapper subclass that overrides one call so failures and the
 * clock can be steered. ServerSettings and OperatorView are passed into the calls, and the
 * settings are read back afterwards to check what was stored.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include "engine/base/file_io.h"
#include "protocol/operator_view.h"
#include "protocol/server_settings.h"
#include "shell/config_file.h"
#include "shell/crash_report.h"
#include "shell/data_path.h"
#include "shell/headless_console.h"
#include "shell/journal_line.h"
#include "shell/local_address.h"
#include "shell/message_box_text.h"
#include "shell/options.h"
#include "shell/server_config.h"
#include "shell/version.h"
#include "support/temp_dir.h"

namespace fidora {
namespace {

// Reads in binary mode so that CRLF endings are compared byte for byte.
std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Backslashes become slashes and one slash is appended, but the result is held to 80 characters. A
// 79-character path gains its slash, 80 characters stay as they are, and anything longer is cut to
// 80 with no slash.
TEST(DataPathTest, NormaliseAddsTheSlashAndKeeps80Characters) {
  const std::string seventy_nine(79, 'd');
  const std::string eighty(80, 'd');
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"/srv/pos", "/srv/pos/"},         {"/srv/pos/", "/srv/pos/"},         {"", "/"},
      {"C:\\POS\\DATA", "C:/POS/DATA/"}, {seventy_nine, seventy_nine + "/"}, {eighty, eighty},
      {eighty + "/more", eighty},
  };
  for (const Case& c : cases) EXPECT_EQ(NormaliseDataPath(c.in), c.out) << c.in;
}

// SetDataPath stores the normalised path even when it returns false. It returns true once a
// tracker file of any case is there, and FindNoCase returns the name as spelled on disk.
TEST(DataPathTest, TrackerIsFoundWithoutRegardToCase) {
  test::TempDir dir;
  ServerSettings settings;
  OperatorView view;
  FileIo& io = SystemFileIo();
  EXPECT_FALSE(SetDataPath(io, dir.path().string(), settings, view));
  EXPECT_EQ(settings.DataPath, dir.dir());
  std::ofstream(dir / "Tracker.dbf") << "x";
  EXPECT_TRUE(SetDataPath(io, dir.path().string(), settings, view));
  EXPECT_EQ(FindNoCase(io, dir.dir(), "TRACKER.DBF"), "Tracker.dbf");
  EXPECT_EQ(FindNoCase(io, dir.dir(), "CLUB.DBF"), std::nullopt);
}

// The report folder is made through the io handed in: once, and a failure other than "it is
// there already" (another program made it meanwhile) is the operator's error.
TEST(DataPathTest, EnsureDirMakesTheFolderOnceThroughItsIo) {
  // Counts each MakeDirectory call and, while fail_with is non-zero, fails with that errno without
  // touching the disk.
  struct MakeDirectoryIo : FileIoWrapper {
    using FileIoWrapper::FileIoWrapper;
    int MakeDirectory(const std::string& path, mode_t mode) override {
      ++made;
      if (fail_with == 0) return FileIoWrapper::MakeDirectory(path, mode);
      errno = fail_with;
      return -1;
    }
    int made = 0;
    int fail_with = 0;
  };
  test::TempDir dir;
  MakeDirectoryIo io(SystemFileIo());
  EnsureDir(io, dir.dir() + "Debug/");
  // The second call finds the folder already there and does not call MakeDirectory, so made stays
  // at 1.
  EnsureDir(io, dir.dir() + "Debug/");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "Debug"));
  EXPECT_EQ(io.made, 1);
  // EEXIST counts as the folder being there and raises nothing.
  io.fail_with = EEXIST;
  EXPECT_NO_THROW(EnsureDir(io, dir.dir() + "Raced"));
  io.fail_with = EACCES;
  try {
    EnsureDir(io, dir.dir() + "Denied/");
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    // The message names the path without its trailing slash and ends with the errno's text.
    EXPECT_EQ(std::string(e.what()),
              "Unable to create directory \"" + dir.dir() + "Denied\". Permission denied");
  }
}

// Only POSPATH of the alias section counts, matched in any case, with blanks trimmed and comment
// lines skipped. The backslash before "pos" becomes a slash, and the normalised path gains its
// final slash.
TEST(DataPathTest, LoadDataPathReadsPospathOfSectionAlias) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "pos");
  std::ofstream(dir / "pos" / "tracker.DBF") << "x";
  const auto cfg = dir / "vorlund.cfg";
  std::ofstream(cfg, std::ios::binary)
      << "[Other]\r\nPOSPATH=/wrong\r\n[alias]\r\n ; comment\r\n  pospath = " << dir.path().string()
      << "\\pos \r\n";
  ServerSettings settings;
  OperatorView view;
  EXPECT_TRUE(LoadDataPath(SystemFileIo(), ConfigFile(cfg.string()), settings, view));
  EXPECT_EQ(settings.DataPath, dir.dir() + "pos/");

  // A missing file returns false and leaves DataPath as "/", the normalised empty path.
  EXPECT_FALSE(
      LoadDataPath(SystemFileIo(), ConfigFile((dir / "missing.cfg").string()), settings, view));
  EXPECT_EQ(settings.DataPath, "/");
}

// Only the value of the one key changes; the comment, the blank line, the CRLF endings and the
// unterminated last line are kept byte for byte. The read-back then matches section and key in
// another case.
TEST(ConfigFileTest, WritingAKeyKeepsEveryOtherByte) {
  test::TempDir dir;
  const auto path = dir / "vorlund.cfg";
  const std::string before =
      "; shared with the POS programs\r\n[Alias]\r\nPOS=C:\\POS\r\nPOSPATH=old\r\nX=1\r\n\r\n"
      "[Printers]\r\nA=B";
  std::ofstream(path, std::ios::binary) << before;
  ConfigFile config(path.string());
  config.WriteString("Alias", "POSPATH", "/srv/pos/");
  EXPECT_EQ(
      Contents(path),
      "; shared with the POS programs\r\n[Alias]\r\nPOS=C:\\POS\r\nPOSPATH=/srv/pos/\r\nX=1\r\n"
      "\r\n[Printers]\r\nA=B");
  EXPECT_EQ(config.ReadString("ALIAS", "pospath"), "/srv/pos/");
}

// A missing key is added after the section's last entry, before the blank line, using the file's
// own LF endings; a file that does not exist yet gets the section and key with CRLF.
TEST(ConfigFileTest, WritingAMissingKeyOrSectionAddsIt) {
  test::TempDir dir;
  const auto path = dir / "vorlund.cfg";
  std::ofstream(path, std::ios::binary) << "[Alias]\nPOS=x\n\n[Other]\nK=v";
  ConfigFile config(path.string());
  config.WriteString("Alias", "POSPATH", "/p/");
  EXPECT_EQ(Contents(path), "[Alias]\nPOS=x\nPOSPATH=/p/\n\n[Other]\nK=v");

  ConfigFile fresh((dir / "new.cfg").string());
  fresh.WriteString("Alias", "POSPATH", "/q/");
  EXPECT_EQ(Contents(dir / "new.cfg"), "[Alias]\r\nPOSPATH=/q/\r\n");
  EXPECT_EQ(fresh.ReadString("Alias", "POSPATH"), "/q/");
  // A key that is not there returns the default passed in.
  EXPECT_EQ(fresh.ReadString("Alias", "NONE", "dflt"), "dflt");
}

// The option wins over FIDORA_CONFIG, which wins over XDG_CONFIG_HOME. These calls change the
// process environment, and XDG_CONFIG_HOME stays set after the test.
TEST(ConfigFileTest, PathComesFromTheOptionThenTheEnvironment) {
  EXPECT_EQ(ConfigFilePath(std::string("/x/my.cfg")), "/x/my.cfg");
  setenv("FIDORA_CONFIG", "/y/env.cfg", 1);
  EXPECT_EQ(ConfigFilePath(std::nullopt), "/y/env.cfg");
  unsetenv("FIDORA_CONFIG");
  setenv("XDG_CONFIG_HOME", "/z", 1);
  // The XDG_CONFIG_HOME result is checked only on machines without /etc/vorlund.cfg.
  if (!std::filesystem::exists("/etc/vorlund.cfg")) {
    EXPECT_EQ(ConfigFilePath(std::nullopt), "/z/vorlund.cfg");
  }
}

// MemoryBudgetMiB is shifted left by 20 and MaxLineKiB multiplied by 1024. A value that is no
// number keeps its default and adds one problem quoting the offending line. Entries outside the
// fidora section are not read as limits.
TEST(ConfigFileTest, FidorasOwnSectionSetsTheConnectionLimits) {
  test::TempDir dir;
  const auto path = dir / "vorlund.cfg";
  std::ofstream(path, std::ios::binary)
      << "[Alias]\r\nPOSPATH=/srv/pos\r\n[fidora]\r\nMemoryBudgetMiB=64\r\n"
         "StallTimeoutSeconds=soon\r\nMaxConnectionsPerAddress=8\r\nMaxLineKiB=256\r\n";
  std::vector<std::string> problems;
  const ConnectionLimits limits = ReadConnectionLimits(ConfigFile(path.string()), problems);
  EXPECT_EQ(limits.memory_budget, int64_t{64} << 20);
  EXPECT_EQ(limits.per_address, 8);
  EXPECT_EQ(limits.max_line, 256 * 1024);
  EXPECT_EQ(limits.stall_timeout, std::chrono::seconds(60));  // the default stays
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("StallTimeoutSeconds=soon"), std::string::npos) << problems[0];

  problems.clear();
  const ConnectionLimits defaults =
      ReadConnectionLimits(ConfigFile((dir / "missing.cfg").string()), problems);
  // A missing file gives every default and no problems: 256 MiB, 32 connections per address and a
  // 1 MiB line.
  EXPECT_EQ(defaults.memory_budget, int64_t{256} << 20);
  EXPECT_EQ(defaults.per_address, 32);
  EXPECT_EQ(defaults.max_line, 1024 * 1024);
  EXPECT_TRUE(problems.empty());
}

// Values are accepted both as "--name value" and "--name=value". Without options the ports default
// to 7522 and 7523, and no data directory is set.
TEST(OptionsTest, ParsesEveryOption) {
  const OperatorOptions options =
      ParseOptions({"--headless", "--data-dir", "/d", "--config=/c.cfg", "--port", "9000",
                    "--second-port=9001", "--log-transactions"});
  EXPECT_TRUE(options.headless);
  EXPECT_EQ(options.data_dir, "/d");
  EXPECT_EQ(options.config_file, "/c.cfg");
  EXPECT_EQ(options.port, 9000);
  EXPECT_EQ(options.second_port, 9001);
  EXPECT_TRUE(options.log_transactions);

  const OperatorOptions defaults = ParseOptions({});
  EXPECT_EQ(defaults.port, 7522);
  EXPECT_EQ(defaults.second_port, 7523);
  EXPECT_FALSE(defaults.log_transactions);
  EXPECT_FALSE(defaults.data_dir);

  // Each of these throws std::invalid_argument: ports 0, 70000 and "12x", a value missing after
  // --data-dir, an unknown option, and a value given to a flag.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--port", "0"},
                                              {"--port", "70000"},
                                              {"--port", "12x"},
                                              {"--data-dir"},
                                              {"--bogus"},
                                              {"--headless=yes"}})
    EXPECT_THROW(ParseOptions(bad), std::invalid_argument) << bad[0];
}

// The short form equals FIDORA_EXPECTED_VERSION. The long form starts with it and a space and is
// 13 characters in all.
TEST(VersionTest, TwoDigitPartsOfTheProjectVersion) {
  EXPECT_EQ(VersionString(false), FIDORA_EXPECTED_VERSION);
  EXPECT_EQ(VersionString(true).substr(0, 9), std::string(FIDORA_EXPECTED_VERSION) + " ");
  EXPECT_EQ(VersionString(true).size(), 13u);
}

// The report file holds the event, the message and a stack whose frames carry source-level names
// rather than mangled ones.
TEST(CrashReportTest, WritesAReportFileButNotTooManyAMinute) {
  test::TempDir dir;
  ServerSettings settings;
  CrashReporter crash(settings, SystemFileIo());
  crash.SetFolder(dir.dir() + "Debug/");
  const std::string first =
      crash.Report("ServerSocketClientConnect", "Out of memory when allocating sockets");
  ASSERT_FALSE(first.empty());
  const std::string report = Contents(first);
  EXPECT_NE(report.find("Event:   ServerSocketClientConnect\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Message: Out of memory when allocating sockets\n"), std::string::npos);
  EXPECT_NE(report.find("Stack:\n  #0"), std::string::npos);
  // Frames name their functions as the source does, not as the linker does.
  EXPECT_NE(report.find("(fidora::CrashReporter::Report"), std::string::npos) << report;
  EXPECT_EQ(report.find("_ZN6fidora"), std::string::npos) << report;
  // With the first report, kFilesPerMinute + 4 more are requested within the same minute, yet only
  // kFilesPerMinute files end up in the folder.
  for (int i = 1; i < CrashReporter::kFilesPerMinute + 5; ++i) crash.Report("x", "y");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "Debug"),
                          std::filesystem::directory_iterator()),
            CrashReporter::kFilesPerMinute);
}

// The reporter's clock and files are those of the io handed in: the file's name and time
// come from its clock, the minute's limit follows it, and a file that could not be written
// counts as unwritten in the next one.
TEST(CrashReportTest, ReportsFollowTheClockAndFilesOfTheirIo) {
  // Replaces the clock with a settable time and can refuse every Open with EACCES, so a report can
  // be made to fail without a file.
  struct ClockIo : FileIoWrapper {
    using FileIoWrapper::FileIoWrapper;
    std::chrono::system_clock::time_point Now() override { return now; }
    int Open(const std::string& path, int flags, mode_t mode) override {
      if (refuse_open) {
        errno = EACCES;
        return -1;
      }
      return FileIoWrapper::Open(path, flags, mode);
    }
    std::chrono::system_clock::time_point now;
    bool refuse_open = false;
  };
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 1;
  local.tm_hour = 10;
  local.tm_min = 20;
  local.tm_sec = 30;
  local.tm_isdst = -1;
  // With tm_isdst set to -1, mktime decides daylight saving itself, so start stands for that local
  // wall time in whatever zone the machine uses.
  const auto start = std::chrono::system_clock::from_time_t(std::mktime(&local));
  test::TempDir dir;
  ServerSettings settings;
  settings.Version = "3.1.4";
  ClockIo io(SystemFileIo());
  io.now = start;
  io.refuse_open = true;
  CrashReporter crash(settings, io);
  crash.SetFolder(dir.dir());
  // A failed report returns an empty name, and the next written report counts it on its Earlier
  // line.
  EXPECT_EQ(crash.Report("A", "not written"), "");
  io.refuse_open = false;
  io.now = start + std::chrono::seconds(61);
  const std::string first = crash.Report("B", "first");
  // The file name comes from the io clock's local time and the process id, so it depends on Now()
  // and not on the real clock.
  EXPECT_EQ(first, fmt::format("{}crash-20260301-102131-{}-2.txt", dir.dir(), ::getpid()));
  const std::string text = Contents(first);
  EXPECT_EQ(text.substr(0, text.find("Stack:\n")),
            "Fidora V3.1.4 error report\n"
            "Time:    01/03/2026 10:21:31\n"
            "Event:   B\n"
            "Message: first\n"
            "Earlier: 1 error(s) since the last report, not written\n");
  // A report 59 seconds after the written one returns empty. One 61 seconds after it is written,
  // and its Earlier line counts the refused one.
  io.now = start + std::chrono::seconds(61 + 59);
  EXPECT_EQ(crash.Report("C", "same minute"), "");
  io.now = start + std::chrono::seconds(61 + 61);
  const std::string next = crash.Report("D", "next minute");
  ASSERT_NE(next, "");
  EXPECT_NE(Contents(next).find("Time:    01/03/2026 10:22:32\nEvent:   D\nMessage: next minute\n"
                                "Earlier: 1 error(s)"),
            std::string::npos);
}

// A non-loopback address the name resolves to comes first, then the first non-loopback interface.
// A resolved loopback is used only when nothing else exists, and with no addresses at all the
// result is empty.
TEST(LocalAddressTest, TheAddressOnTheShopsNetworkNotTheLoopbackTheNameResolvesTo) {
  constexpr uint32_t kLoopback = 0x7F000101;  // 127.0.1.1, Debian's /etc/hosts entry
  constexpr uint32_t kShop = 0xC0A8010A;      // 192.168.1.10
  constexpr uint32_t kOther = 0x0A000007;     // 10.0.0.7
  EXPECT_EQ(ChooseLocalAddress({kLoopback}, {0x7F000001, kShop, kOther}), "192.168.1.10");
  EXPECT_EQ(ChooseLocalAddress({kLoopback, kOther}, {kShop}), "10.0.0.7");
  EXPECT_EQ(ChooseLocalAddress({kLoopback}, {0x7F000001}), "127.0.1.1");
  EXPECT_EQ(ChooseLocalAddress({}, {kShop}), "192.168.1.10");
  EXPECT_EQ(ChooseLocalAddress({}, {}), "");
}

// Text over 200 characters is cut to 200 plus "...", while exactly 200 is left alone. OneLine
// turns each CRLF into one space, so the blank line leaves two.
TEST(MessageTextTest, LongMessagesAreCutAndConsoleLinesAreOneLine) {
  const std::string long_message(250, 'm');
  EXPECT_EQ(MessageBoxText(long_message), std::string(200, 'm') + "...");
  EXPECT_EQ(MessageBoxText(std::string(200, 'm')), std::string(200, 'm'));
  EXPECT_EQ(OneLine("A valid data path has not been found.\r\n\r\nPress YES"),
            "A valid data path has not been found.  Press YES");
}

// The expected text is "device:inode" from fstat of the descriptor. A different inode, a null
// pointer or text that does not parse all give false.
TEST(JournalLineTest, TheJournalIsRecognisedByTheDeviceAndInodeOfTheStream) {
  test::TempDir dir;
  const auto path = dir / "stream";
  std::ofstream(path) << "";
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct stat info {};
  ASSERT_EQ(::fstat(fd, &info), 0);
  const std::string named = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  const std::string other = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino + 1);
  EXPECT_TRUE(IsJournalStream(fd, named.c_str()));
  EXPECT_FALSE(IsJournalStream(fd, other.c_str()));
  EXPECT_FALSE(IsJournalStream(fd, nullptr));
  EXPECT_FALSE(IsJournalStream(fd, "garbage"));
  ::close(fd);
}

// Admit lets kPerMinute lines through in the first minute with dropped set to 0, then refuses the
// rest of that minute. The first line admitted after it carries the refused count, 500, and the
// line after that carries 0 again.
TEST(JournalLineTest, ErrorLinesPastTheCapAreCountedAndTheCountComesWithTheNextMinute) {
  LineCap cap;
  const LineCap::SteadyTime start{};
  uint64_t dropped = 99;
  for (uint64_t i = 0; i < LineCap::kPerMinute; ++i) {
    EXPECT_TRUE(cap.Admit(start + std::chrono::milliseconds(i), dropped)) << i;
    EXPECT_EQ(dropped, 0u);
  }
  for (int i = 0; i < 500; ++i) EXPECT_FALSE(cap.Admit(start + std::chrono::seconds(30), dropped));
  EXPECT_TRUE(cap.Admit(start + std::chrono::seconds(61), dropped));
  EXPECT_EQ(dropped, 500u);
  EXPECT_TRUE(cap.Admit(start + std::chrono::seconds(62), dropped));
  EXPECT_EQ(dropped, 0u);
}

// DroppedBefore gives the count only once 60 seconds have passed: 59 s gives 0, and 60 s gives the
// 7 refused lines and clears them, so 61 s gives 0.
TEST(JournalLineTest, TheCountComesWithAnUncappedLineOnceTheMinuteIsOverOrAtTheEnd) {
  LineCap cap;
  const LineCap::SteadyTime start{};
  uint64_t dropped = 0;
  for (uint64_t i = 0; i < LineCap::kPerMinute + 7; ++i) cap.Admit(start, dropped);
  EXPECT_EQ(cap.DroppedBefore(start + std::chrono::seconds(59)), 0u);
  EXPECT_EQ(cap.DroppedBefore(start + std::chrono::seconds(60)), 7u);
  EXPECT_EQ(cap.DroppedBefore(start + std::chrono::seconds(61)), 0u);
  for (uint64_t i = 0; i < LineCap::kPerMinute + 3; ++i)
    cap.Admit(start + std::chrono::seconds(61), dropped);
  // TakeDropped hands back the count still pending, 3 here, and resets it, so a second call
  // returns 0.
  EXPECT_EQ(cap.TakeDropped(), 3u);
  EXPECT_EQ(cap.TakeDropped(), 0u);
}

}  // namespace
}  // namespace fidora
