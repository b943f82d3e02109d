// The crash reporter: errors that escape an event are written, with a stack trace, as a file
// in its report folder (DataPath + "Debug/" once the data directory is known), and as one line
// on standard error. The server goes on. At most one file is written in any minute (a fault
// that repeats with every request must not fill the disk); the errors of that minute after
// the first reach standard error only and are counted, and the next file says how many.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace fidora {

class FileIo;
struct ServerSettings;

class CrashReporter {
 public:
  static constexpr int kFilesPerMinute = 1;

  // The reports name the settings' version; their folder, their files and their time are had
  // through `io`. Both must outlive the reporter.
  CrashReporter(const ServerSettings& settings, FileIo& io) : settings_(settings), io_(io) {}

  // Reports go to `folder` (created when missing) from now on.
  void SetFolder(const std::string& folder);
  const std::string& Folder() const { return folder_; }

  // Writes the report; returns its path, empty when it could not be written.
  std::string Report(std::string_view where, std::string_view message);

 private:
  const ServerSettings& settings_;
  FileIo& io_;
  std::string folder_;
  unsigned sequence_ = 0;
  std::deque<std::chrono::system_clock::time_point> recent_files_;
  unsigned unwritten_ = 0;  // errors without a file since the last one written
};

}  // namespace fidora
