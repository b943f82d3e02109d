/*
 * Writes maintenance events to a stdio stream. When the bar is on, lines starting with "+" redraw
 * one progress bar in place, using a carriage return and the erase-line escape. Any other line
 * first ends a bar in progress with a newline, so the line cannot overwrite the bar. The
 * destructor ends a bar still open.
 */
#include "tools/dbf/progress_view.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>

#include "engine/base/text_trim.h"

namespace fidora::tool {

namespace {
constexpr int kBarWidth = 30;
}  // namespace

// With "TRACKER.DBF - 40%", the digit scan stops before "40" and the " -" is dropped from the
// label. Then filled = 40*30/100 = 12, giving "TRACKER.DBF [############                  ]  40%".
// The clamp keeps filled within 0..width.
std::string ProgressBar(std::string_view text, int width) {
  if (text.empty() || text.back() != '%') return std::string(text);
  size_t digits = text.size() - 1;
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(text[digits - 1]))) --digits;
  // No digits before the "%" means the text is not a percentage, so it comes back unchanged.
  if (digits == text.size() - 1) return std::string(text);
  const int percent = std::clamp(std::stoi(std::string(text.substr(digits))), 0, 100);
  std::string_view label = TrimBoth(text.substr(0, digits));
  if (label.size() >= 2 && label.substr(label.size() - 2) == " -") label.remove_suffix(2);
  // A label that is only "-" becomes empty, so the bar starts without a leading blank.
  if (label.size() == 1 && label[0] == '-') label = {};
  const int filled = percent * width / 100;
  return fmt::format("{}{}[{}{}] {:3}%", label, label.empty() ? "" : " ",
                     std::string(static_cast<size_t>(filled), '#'),
                     std::string(static_cast<size_t>(width - filled), ' '), percent);
}

ProgressView::ProgressView(std::FILE* out) : out_(out), bar_(::isatty(::fileno(out)) == 1) {}

ProgressView::~ProgressView() {
  EndBar();
}

void ProgressView::Progress(std::string_view text) {
  if (!bar_ || text.empty() || text.front() != '+') {
    Line(text);
    return;
  }
  // The "+" marker is dropped before drawing.
  fmt::print(out_, "\r\033[K{}", ProgressBar(text.substr(1), kBarWidth));
  std::fflush(out_);
  bar_shown_ = true;
}

void ProgressView::Message(std::string_view text, std::string_view caption) {
  Line(fmt::format("{}: {}", caption, text));
}

void ProgressView::Log(std::string_view text) {
  Line(text);
}

void ProgressView::Line(std::string_view text) {
  EndBar();
  fmt::print(out_, "{}\n", text);
  std::fflush(out_);
}

void ProgressView::EndBar() {
  // Writes the newline only after a bar was drawn, so plain lines are not separated by blank
  // lines.
  if (!bar_shown_) return;
  fmt::print(out_, "\n");
  bar_shown_ = false;
}

}  // namespace fidora::tool
