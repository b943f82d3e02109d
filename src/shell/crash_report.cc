/*
 * Writes error reports. Report builds a text with the version, time, place, message and a
 * demangled stack trace, and saves it as a new file in the report folder. It also puts one line on
 * standard error for every call. recent_files_ holds the times of files attempted in the last
 * minute and limits them to kFilesPerMinute. Errors that get no file are counted in unwritten_,
 * and the next file written notes that count. Folder, files and clock all go through the FileIo
 * given at construction.
 */
#include "shell/crash_report.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "engine/base/file_io.h"
#include "protocol/server_settings.h"
#include "shell/data_path.h"
#include "shell/journal_line.h"

namespace fidora {

namespace {

// "binary(_ZN6fidora3RunEv+0x1c) [0x55d1]" with the function's name demangled:
// "binary(fidora::Run()+0x1c) [0x55d1]". A frame without a C++ name stays as it is.
std::string DemangledFrame(const char* frame) {
  const std::string text = frame;
  const size_t open = text.find('(');
  const size_t plus = text.find('+', open == std::string::npos ? 0 : open);
  // No "(" or "+", or a "+" right after "(" (a frame with no symbol name), leaves the frame
  // unchanged.
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return text;
  const std::string mangled = text.substr(open + 1, plus - open - 1);
  int status = -1;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
  // __cxa_demangle returns a malloc'd buffer, hence free; any nonzero status, e.g. for a plain C
  // name, keeps the original text.
  if (status != 0 || !name) return text;
  return text.substr(0, open + 1) + name.get() + text.substr(plus);
}

std::string StackTrace() {
  void* frames[64];
  // At most 64 frames are taken; when the symbol strings cannot be made, each frame prints as "?".
  const int count = ::backtrace(frames, 64);
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                       &std::free);
  std::string text;
  for (int i = 0; i < count; ++i)
    text += fmt::format("  #{:<2} {}\n", i, symbols ? DemangledFrame(symbols.get()[i]) : "?");
  return text;
}

// Writes text as the new file at path through io; false when any of it could not be written.
bool WriteNewFile(FileIo& io, const std::string& path, const std::string& text) {
  const int fd = io.Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = PWriteFully(io, fd, text.data(), text.size(), 0) == 0;
  // Close runs even after a failed write so the descriptor is released; both must succeed.
  return io.Close(fd) == 0 && written;
}

}  // namespace

void CrashReporter::SetFolder(const std::string& folder) {
  folder_ = folder;
  EnsureDir(io_, folder_);
}

std::string CrashReporter::Report(std::string_view where, std::string_view message) {
  const auto moment = io_.Now();
  const std::time_t now = std::chrono::system_clock::to_time_t(moment);
  std::tm local{};
  localtime_r(&now, &local);
  std::string path;
  // A clock set back starts the minute afresh rather than holding every file back until it
  // has caught up.
  while (!recent_files_.empty() && (moment - recent_files_.front() > std::chrono::minutes(1) ||
                                    moment < recent_files_.front()))
    recent_files_.pop_front();
  // With one file per minute, a file is only tried when no attempt is in the deque; the time is
  // recorded before writing, so a failed write also uses the minute. E.g. errors at 10:00:00, :20
  // and :40 give one file and unwritten_ 2, and one at 10:01:05 writes a file noting 2 earlier.
  if (!folder_.empty() && recent_files_.size() < kFilesPerMinute) {
    recent_files_.push_back(moment);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // folder_ is joined with no separator, so it is expected to end in "/"; the process id and
    // sequence_ keep apart reports made in the same second.
    path = fmt::format("{}crash-{}-{}-{}.txt", folder_, stamp, ::getpid(), ++sequence_);
    char when[32];
    std::strftime(when, sizeof when, "%d/%m/%Y %H:%M:%S", &local);
    std::string text =
        fmt::format("Fidora V{} error report\nTime:    {}\nEvent:   {}\nMessage: {}\n",
                    settings_.Version, when, where, message);
    if (unwritten_ > 0)
      text += fmt::format("Earlier: {} error(s) since the last report, not written\n", unwritten_);
    text += "Stack:\n" + StackTrace();
    if (!WriteNewFile(io_, path, text)) path.clear();
    if (!path.empty()) unwritten_ = 0;
  }
  if (path.empty()) ++unwritten_;
  StderrLine(LinePriority::Error, fmt::format("Error in {}: {}{}", where, message,
                                              path.empty() ? "" : " (report " + path + ")"));
  return path;
}

}  // namespace fidora
