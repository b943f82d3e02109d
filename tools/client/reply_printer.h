// Prints what the server sends, line by line, for a person at a terminal or for a script.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/reply_reader.h"

namespace fidora {

// What the reply's last line says: "STAT¦OK…", "STAT¦" + anything else, or no status at all.
enum class ReplyStatus { kOk, kError, kNone };

// How PROGRESS lines are shown.
enum class ProgressStyle {
  kOneLine,  // a terminal: one line, redrawn for each progress line, kept once the reply starts
  kSummary,  // a pipe or file: the first line as it arrives, the last before the reply
};

// Writes reply lines, converted from Windows-1252 to UTF-8 with control characters shown as
// "\xNN", each followed by LF, and the progress lines in the chosen style. With a null `out` it
// prints nothing and only tells the reply's status (for --raw, where the bytes go out as
// received).
class ReplyPrinter : public ReplyListener {
 public:
  ReplyPrinter(std::FILE* out, ProgressStyle style) : out_(out), style_(style) {}

  void OnProgress(std::string_view piece, bool line_end) override;
  void OnReplyLine(std::string_view piece, bool line_end) override;

  // Ends the progress display when no reply line came (the reply never came).
  void FinishProgress();
  ReplyStatus status() const { return status_; }

 private:
  void WriteLine(std::string_view line, std::string_view end, bool flush);

  std::FILE* out_;
  ProgressStyle style_;
  std::string line_;
  std::string utf8_;
  std::string last_progress_;  // kSummary: the latest progress line not printed yet
  uint64_t progress_lines_ = 0;
  bool progress_open_ = false;  // kOneLine: the progress line is on screen without its LF
  ReplyStatus status_ = ReplyStatus::kNone;
};

// The status a reply line gives (see ReplyStatus).
ReplyStatus StatusOfLine(std::string_view line);

}  // namespace fidora
