/*
 * Decides which progress lines reach a log. Between calls, Take keeps the time and percentage of
 * the last line passed and the newest line held back.
 */
#include "shell/progress_throttle.h"

namespace fidora {

std::optional<int> ProgressThrottle::Percentage(std::string_view text) {
  if (text.size() < 2 || text.front() != '+' || text.back() != '%') return std::nullopt;
  size_t start = text.size() - 1;
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
  // Takes one to three digits before '%': "+\tTRACKER.DBF - 40%" gives 40, while "+%" or four
  // digits give none.
  if (start == text.size() - 1 || text.size() - 1 - start > 3) return std::nullopt;
  return std::stoi(std::string(text.substr(start, text.size() - 1 - start)));
}

std::vector<std::string> ProgressThrottle::Take(std::string_view text,
                                                ClockSource::time_point now) {
  std::vector<std::string> lines;
  const std::optional<int> percent = Percentage(text);
  if (!percent) {
    if (held_) lines.push_back(std::move(*held_));
    held_.reset();
    lines.emplace_back(text);
    passed_at_ = now;
    // Any other line restarts the count, so the next percentage is measured from 0 and from this
    // moment.
    passed_percent_ = last_percent_ = 0;
    return lines;
  }
  if (*percent < last_percent_) passed_percent_ = 0;  // a new phase
  last_percent_ = *percent;
  // With 30% passed at t, a line of 45% at t+5 s is held back, while 45% at t+12 s passes.
  const bool due =
      *percent - passed_percent_ >= kPercentStep && (!passed_at_ || now - *passed_at_ >= kInterval);
  if (*percent >= 100 || due) {
    held_.reset();
    lines.emplace_back(text);
    passed_at_ = now;
    passed_percent_ = *percent;
  } else {
    held_ = std::string(text);
  }
  return lines;
}

}  // namespace fidora
