/*
 * Tests the status log, which appends time-stamped CRLF lines to STATUS.TXT in the data
 * directory's Debug folder. StatusLine builds each line from a std::tm. LogObjects wires the log
 * to a temporary data directory, an operator view and an optional echo callback, so tests can
 * inspect the file, the operator's messages and the echoed priorities. The folder and file are
 * matched without regard to case. A missing folder is reported to the operator, and a file that
 * cannot be written raises EInOutError.
 */
#include "protocol/status_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "protocol/operator_view.h"
#include "protocol/server_settings.h"
#include "support/log_objects.h"
#include "support/temp_dir.h"

namespace fidora {
namespace {

// Records each ShowInfo call as "caption|message", so a test compares one string per message
// shown.
class MessageRecorder : public OperatorView {
 public:
  void ShowInfo(std::string_view message, std::string_view caption) override {
    shown.push_back(std::string(caption) + "|" + std::string(message));
  }
  std::vector<std::string> shown;
};

// Reads in binary mode so that CRLF endings are compared as written.
std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// std::tm counts months from zero and years from 1900, so tm_mon 6 prints as 07 and tm_year 121 as
// 21. Single digits get a leading zero, and tm_year 100 prints 00.
TEST(StatusLogTest, LineFormat) {
  std::tm when{};
  when.tm_mday = 26;
  when.tm_mon = 6;
  when.tm_year = 121;
  when.tm_hour = 10;
  when.tm_min = 57;
  EXPECT_EQ(StatusLine("Server Shutdown", when), "26/07/21, 10:57 FS Server - Server Shutdown");
  when.tm_mday = 3;
  when.tm_mon = 0;
  when.tm_year = 100;
  when.tm_hour = 7;
  when.tm_min = 5;
  EXPECT_EQ(StatusLine("x", when), "03/01/00, 07:05 FS Server - x");
}

// The file already holds a line, and each new line goes after it ending in CRLF. The pattern
// accepts any time because Write stamps the current clock.
TEST(StatusLogTest, AppendsCrLfLines) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "Debug");
  test::LogObjects objects{dir.dir()};
  std::ofstream(dir / "Debug" / "STATUS.TXT", std::ios::binary) << "old line\r\n";
  objects.log.Write("Fidora Started : V21.07.26");
  objects.log.Write("Server Shutdown");
  const std::string text = Contents(dir / "Debug" / "STATUS.TXT");
  EXPECT_THAT(
      text,
      testing::MatchesRegex(
          "old line\r\n"
          "[0-3][0-9]/[01][0-9]/[0-9][0-9], [0-2][0-9]:[0-5][0-9] FS Server - Fidora Started : "
          "V21.07.26\r\n"
          "[0-3][0-9]/[01][0-9]/[0-9][0-9], [0-2][0-9]:[0-5][0-9] FS Server - Server Shutdown\r\n"))
      << text;
}

// The folder and the file are found without regard to case, like every name of the data
// directory: the lines go into the one there, and no second "Debug" or "STATUS.TXT" appears.
TEST(StatusLogTest, FolderAndFileOfAnotherCaseAreTheLog) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"DEBUG", "status.txt"}, {"debug", "Status.Txt"}, {"Debug", "STATUS.TXT"}};
  for (const auto& [folder, file] : cases) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / folder);
    std::ofstream(dir / folder / file, std::ios::binary) << "old line\r\n";
    test::LogObjects objects{dir.dir()};
    // The folder path is reported with the case it has on disk, plus a trailing slash.
    EXPECT_EQ(objects.log.DebugFolderPath(), dir.dir() + folder + "/");
    objects.log.Write("Server Shutdown");
    EXPECT_THAT(Contents(dir / folder / file),
                testing::MatchesRegex("old line\r\n.* FS Server - Server Shutdown\r\n"))
        << folder;
    // Listing the whole tree proves nothing was created beside the existing folder and file.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
      names.push_back(entry.path().lexically_relative(dir.path()).string());
    EXPECT_THAT(names, testing::UnorderedElementsAre(folder, folder + "/" + file));
  }
}

// Routing the view captures the error, and the directory stays empty, so no Debug folder is
// created.
TEST(StatusLogTest, WithoutDebugFolderTellsTheOperatorAndWritesNothing) {
  test::TempDir dir;
  test::LogObjects objects{dir.dir()};
  MessageRecorder view;
  objects.view.Route(&view);
  objects.log.Write("Server Shutdown");
  EXPECT_EQ(view.shown,
            (std::vector<std::string>{"Error|Could not save to status.txt - folder not found"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The echo receives each message as its priority's integer value, 4 for Warning and 5 for the
// default here.
TEST(StatusLogTest, EveryMessageReachesTheEchoWithItsPriorityWhetherOrNotTheFileIsWritten) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "Debug");
  std::vector<std::string> echoed;
  test::LogObjects objects{
      dir.dir(), SystemFileIo(), [&](LinePriority priority, std::string_view message) {
        echoed.push_back(std::to_string(static_cast<int>(priority)) + "|" + std::string(message));
      }};
  objects.log.Write("Server Shutdown");
  objects.log.Write("Connection from 10.0.0.9 refused: not an allowed terminal",
                    LinePriority::Warning);
  // Once Debug is gone the file cannot be written, yet the next message is still echoed.
  std::filesystem::remove_all(dir / "Debug");
  objects.log.Write("Index check : CLUB.NTX is short");
  // A log made without an echo writes the file alone.
  test::LogObjects quiet{dir.dir()};
  quiet.log.Write("not echoed");
  EXPECT_EQ(echoed,
            (std::vector<std::string>{"5|Server Shutdown",
                                      "4|Connection from 10.0.0.9 refused: not an allowed terminal",
                                      "5|Index check : CLUB.NTX is short"}));
}

TEST(StatusLogTest, AnUnwritableFileRaises) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "Debug" / "STATUS.TXT");  // a folder in its place
  test::LogObjects objects{dir.dir()};
  // A path that exists but cannot be opened as a file raises, unlike a missing folder, which only
  // tells the operator.
  EXPECT_THROW(objects.log.Write("x"), EInOutError);
}

}  // namespace
}  // namespace fidora
