#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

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

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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

TEST(DataPathTest, TrackerIsFoundWithoutRegardToCase) {
  test::TempDir dir;
  ServerSettings settings;
  OperatorView view;
  EXPECT_FALSE(SetDataPath(dir.path().string(), settings, view));
  EXPECT_EQ(settings.DataPath, dir.dir());
  std::ofstream(dir / "Tracker.dbf") << "x";
  EXPECT_TRUE(SetDataPath(dir.path().string(), settings, view));
  EXPECT_EQ(FindNoCase(dir.dir(), "TRACKER.DBF"), "Tracker.dbf");
  EXPECT_EQ(FindNoCase(dir.dir(), "CLUB.DBF"), std::nullopt);
}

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
  EXPECT_TRUE(LoadDataPath(ConfigFile(cfg.string()), settings, view));
  EXPECT_EQ(settings.DataPath, dir.dir() + "pos/");

  EXPECT_FALSE(LoadDataPath(ConfigFile((dir / "missing.cfg").string()), settings, view));
  EXPECT_EQ(settings.DataPath, "/");
}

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
  EXPECT_EQ(fresh.ReadString("Alias", "NONE", "dflt"), "dflt");
}

TEST(ConfigFileTest, PathComesFromTheOptionThenTheEnvironment) {
  EXPECT_EQ(ConfigFilePath(std::string("/x/my.cfg")), "/x/my.cfg");
  setenv("FIDORA_CONFIG", "/y/env.cfg", 1);
  EXPECT_EQ(ConfigFilePath(std::nullopt), "/y/env.cfg");
  unsetenv("FIDORA_CONFIG");
  setenv("XDG_CONFIG_HOME", "/z", 1);
  if (!std::filesystem::exists("/etc/vorlund.cfg")) {
    EXPECT_EQ(ConfigFilePath(std::nullopt), "/z/vorlund.cfg");
  }
}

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
  EXPECT_EQ(defaults.memory_budget, int64_t{256} << 20);
  EXPECT_EQ(defaults.per_address, 32);
  EXPECT_EQ(defaults.max_line, 1024 * 1024);
  EXPECT_TRUE(problems.empty());
}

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

  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--port", "0"},
                                              {"--port", "70000"},
                                              {"--port", "12x"},
                                              {"--data-dir"},
                                              {"--bogus"},
                                              {"--headless=yes"}})
    EXPECT_THROW(ParseOptions(bad), std::invalid_argument) << bad[0];
}

TEST(VersionTest, TwoDigitPartsOfTheProjectVersion) {
  EXPECT_EQ(VersionString(false), FIDORA_EXPECTED_VERSION);
  EXPECT_EQ(VersionString(true).substr(0, 9), std::string(FIDORA_EXPECTED_VERSION) + " ");
  EXPECT_EQ(VersionString(true).size(), 13u);
}

TEST(CrashReportTest, WritesAReportFileButNotTooManyAMinute) {
  test::TempDir dir;
  ServerSettings settings;
  CrashReporter crash(settings);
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
  for (int i = 1; i < CrashReporter::kFilesPerMinute + 5; ++i) crash.Report("x", "y");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "Debug"),
                          std::filesystem::directory_iterator()),
            CrashReporter::kFilesPerMinute);
}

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

TEST(MessageTextTest, LongMessagesAreCutAndConsoleLinesAreOneLine) {
  const std::string long_message(250, 'm');
  EXPECT_EQ(MessageBoxText(long_message), std::string(200, 'm') + "...");
  EXPECT_EQ(MessageBoxText(std::string(200, 'm')), std::string(200, 'm'));
  EXPECT_EQ(OneLine("A valid data path has not been found.\r\n\r\nPress YES"),
            "A valid data path has not been found.  Press YES");
}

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
  EXPECT_EQ(cap.TakeDropped(), 3u);
  EXPECT_EQ(cap.TakeDropped(), 0u);
}

}  // namespace
}  // namespace fidora
