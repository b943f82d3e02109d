#include "shell/journal_line.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fidora {

bool IsJournalStream(int fd, const char* journal_stream) {
  if (!journal_stream || !*journal_stream) return false;
  unsigned long long device = 0, inode = 0;
  if (std::sscanf(journal_stream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

bool TLineCap::Admit(TTime now, uint64_t& dropped) {
  dropped = 0;
  if (!started_ || now - minute_start_ >= std::chrono::minutes(1)) {
    started_ = true;
    minute_start_ = now;
    written_ = 0;
    dropped = dropped_;
    dropped_ = 0;
  }
  if (written_ >= kPerMinute) {
    ++dropped_;
    return false;
  }
  ++written_;
  return true;
}

void StderrLine(TLinePriority priority, std::string_view text) {
  static const bool journal = IsJournalStream(STDERR_FILENO, std::getenv("JOURNAL_STREAM"));
  static TLineCap cap;
  uint64_t dropped = 0;
  const bool error = priority == TLinePriority::Error || priority == TLinePriority::Warning;
  if (error && !cap.Admit(std::chrono::steady_clock::now(), dropped)) return;
  const auto prefix_of = [](TLinePriority p) {
    return journal ? fmt::format("<{}>", static_cast<int>(p)) : std::string();
  };
  std::string lines;
  if (dropped > 0)
    lines = fmt::format("{}{} error lines dropped (more than {} a minute)\n",
                        prefix_of(TLinePriority::Warning), dropped, TLineCap::kPerMinute);
  const std::string prefix = prefix_of(priority);
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    lines += prefix;
    lines += text.substr(start, end == std::string_view::npos ? end : end - start);
    lines += '\n';
    if (end == std::string_view::npos || end + 1 == text.size()) break;
    start = end + 1;
  }
  std::fwrite(lines.data(), 1, lines.size(), stderr);
}

}  // namespace fidora
