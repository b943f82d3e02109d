// Lines on standard error, the server's console and, under systemd, its journal. When
// standard error is the journal (the JOURNAL_STREAM variable names its device and inode),
// every line starts with its syslog priority ("<3>" for an error ... "<6>" for information),
// which the journal keeps as the entry's priority and strips from the text; anywhere else the
// lines are written as they are.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "protocol/status_log.h"  // LinePriority

namespace fidora {

// Writes `text`, one line per line of it, to standard error. Errors and warnings are held to
// LineCap::kPerMinute writes a minute (see LineCap).
void StderrLine(LinePriority priority, std::string_view text);
// Writes the count of error lines dropped and not reported yet, if any: at the server's end,
// so a flood just before a shutdown is not lost from the record.
void ReportDroppedStderrLines();

// Keeps a flood of lines (a terminal sending one bad request after another) from filling the
// console and the journal: at most kPerMinute writes in a minute; past them writes are dropped
// and counted, and the first line written once that minute is over (capped or not) is preceded
// by one line with the count.
class LineCap {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;
  static constexpr uint64_t kPerMinute = 120;

  // Whether a write at `now` goes out. `dropped` becomes the number of writes dropped before
  // it that have not been reported yet (0 for none).
  bool Admit(SteadyTime now, uint64_t& dropped);
  // For a line that is not capped, written at `now`: the writes dropped in a minute that is
  // over and not reported yet (0 for none); they count as reported.
  uint64_t DroppedBefore(SteadyTime now);
  // The writes dropped and not reported yet, whatever the time; they count as reported.
  uint64_t TakeDropped();

 private:
  SteadyTime minute_start_{};
  bool started_ = false;
  uint64_t written_ = 0;
  uint64_t dropped_ = 0;
};

// Whether the open file `fd` is the one `journal_stream` ("device:inode", may be null) names.
bool IsJournalStream(int fd, const char* journal_stream);

}  // namespace fidora
