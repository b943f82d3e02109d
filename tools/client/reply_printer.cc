/*
 * Turns the pieces a reply reader hands over into printed lines. OnProgress and OnReplyLine gather
 * pieces in line_ until a line ends, and each completed reply line resets status_ through
 * StatusOfLine, so the last line decides it. Progress is shown by style: kOneLine redraws one open
 * line, and kSummary prints the first line at once and keeps the latest, which FinishProgress
 * writes out before the first reply line.
 */
#include "client/reply_printer.h"

#include <fmt/format.h>

#include "protocol/cp1252.h"

namespace fidora {

ReplyStatus StatusOfLine(std::string_view line) {
  constexpr std::string_view kStat = "STAT\xA6";
  if (line.substr(0, kStat.size()) != kStat) return ReplyStatus::kNone;
  return line.substr(kStat.size(), 2) == "OK" ? ReplyStatus::kOk : ReplyStatus::kError;
}

void ReplyPrinter::OnProgress(std::string_view piece, bool line_end) {
  line_ += piece;
  if (!line_end) return;
  ++progress_lines_;
  if (style_ == ProgressStyle::kOneLine) {
    WriteLine(line_, "", true);
    progress_open_ = true;
  } else if (progress_lines_ == 1) {
    WriteLine(line_, "\n", true);
  } else {
    last_progress_ = line_;
  }
  line_.clear();
}

void ReplyPrinter::OnReplyLine(std::string_view piece, bool line_end) {
  FinishProgress();
  line_ += piece;
  if (!line_end) return;
  status_ = StatusOfLine(line_);
  WriteLine(line_, "\n", false);
  line_.clear();
}

void ReplyPrinter::FinishProgress() {
  if (progress_open_ && out_) std::fputs("\n", out_);
  progress_open_ = false;
  // Example: five progress lines in kSummary: the first was printed at once, here 3 are reported
  // as left out and the fifth is printed.
  if (style_ == ProgressStyle::kSummary && progress_lines_ > 1) {
    if (progress_lines_ > 2 && out_) {
      std::fflush(out_);
      fmt::print(stderr, "fidora-client: {} progress lines left out\n", progress_lines_ - 2);
    }
    WriteLine(last_progress_, "\n", true);
  }
  last_progress_.clear();
  progress_lines_ = 0;
}

// A terminal line is redrawn from its start ("\r", then erase to the end of the line).
void ReplyPrinter::WriteLine(std::string_view line, std::string_view end, bool flush) {
  if (!out_) return;
  utf8_.clear();
  if (style_ == ProgressStyle::kOneLine && progress_open_) utf8_ = "\r\x1B[K";
  AppendCp1252ForTerminal(line, utf8_);
  utf8_ += end;
  std::fwrite(utf8_.data(), 1, utf8_.size(), out_);
  if (flush) std::fflush(out_);
}

}  // namespace fidora
