/*
 * Writes standard-error lines, with a syslog priority prefix only when JOURNAL_STREAM names
 * standard error. Errors and warnings pass through one process-wide LineCap: Admit gates them and
 * opens each minute window, DroppedBefore lets an uncapped line carry the count of a finished
 * minute, and TakeDropped empties the count at shutdown.
 */
#include "shell/journal_line.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace fidora {

bool IsJournalStream(int fd, const char* journal_stream) {
  if (!journal_stream || !*journal_stream) return false;
  unsigned long long device = 0, inode = 0;
  // Both numbers must parse; "12:34" gives device 12 and inode 34, which are compared with fstat
  // of the descriptor.
  if (std::sscanf(journal_stream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

bool LineCap::Admit(SteadyTime now, uint64_t& dropped) {
  dropped = 0;
  // A window opens on the first call, and again on the first call a minute or more after its
  // start; that call hands back the count dropped in the previous window.
  if (!started_ || now - minute_start_ >= std::chrono::minutes(1)) {
    started_ = true;
    minute_start_ = now;
    written_ = 0;
    dropped = dropped_;
    dropped_ = 0;
  }
  // Example: the 121st error in one window is dropped and counted, and the first call after the
  // minute gets 1 and is written after a count line.
  if (written_ >= kPerMinute) {
    ++dropped_;
    return false;
  }
  ++written_;
  return true;
}

uint64_t LineCap::DroppedBefore(SteadyTime now) {
  if (dropped_ == 0 || now - minute_start_ < std::chrono::minutes(1)) return 0;
  return TakeDropped();
}

uint64_t LineCap::TakeDropped() {
  return std::exchange(dropped_, 0);
}

namespace {

bool StderrIsJournal() {
  // Checked once per process, so later changes to the variable or to standard error are not seen.
  static const bool journal = IsJournalStream(STDERR_FILENO, std::getenv("JOURNAL_STREAM"));
  return journal;
}

LineCap& StderrCap() {
  static LineCap cap;
  return cap;
}

std::string PriorityPrefix(LinePriority priority) {
  return StderrIsJournal() ? fmt::format("<{}>", static_cast<int>(priority)) : std::string();
}

std::string DroppedLine(uint64_t dropped) {
  return fmt::format("{}{} error lines dropped (more than {} a minute)\n",
                     PriorityPrefix(LinePriority::Warning), dropped, LineCap::kPerMinute);
}

}  // namespace

void StderrLine(LinePriority priority, std::string_view text) {
  const auto now = std::chrono::steady_clock::now();
  uint64_t dropped = 0;
  if (priority == LinePriority::Error || priority == LinePriority::Warning) {
    if (!StderrCap().Admit(now, dropped)) return;
  } else {
    dropped = StderrCap().DroppedBefore(now);
  }
  std::string lines = dropped > 0 ? DroppedLine(dropped) : std::string();
  const std::string prefix = PriorityPrefix(priority);
  size_t start = 0;
  // Each '\n' ends a line and a final '\n' adds no empty line: "a\nb\n" writes two lines, ""
  // writes one empty line.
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

void ReportDroppedStderrLines() {
  if (const uint64_t dropped = StderrCap().TakeDropped(); dropped > 0) {
    const std::string line = DroppedLine(dropped);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

}  // namespace fidora
