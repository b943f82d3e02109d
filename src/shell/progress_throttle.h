// ProgressThrottle: which progress lines of a long job go to a log that keeps every line
// (standard error, the journal, the activity history). A percentage line ("+" TAB
// "TRACKER.DBF - 40%") passes only when its percentage is at least 10 points above the last
// one that passed AND 10 s have gone by since the last line that passed: at most every 10 %
// or every 10 s, whichever is rarer. 100 % always passes. Any other line passes at once, after
// the last percentage line held back, so the log still shows where the job ended. A
// percentage below the one before starts a new phase (the next index file of a table).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fidora {

class ProgressThrottle {
 public:
  using ClockSource = std::chrono::steady_clock;
  static constexpr int kPercentStep = 10;
  static constexpr std::chrono::seconds kInterval{10};

  // The lines to write for `text` arriving at `now`, in order: none, `text`, or the held-back
  // percentage line followed by `text`.
  std::vector<std::string> Take(std::string_view text, ClockSource::time_point now);

  // The percentage of a line "+...N%"; none for any other line.
  static std::optional<int> Percentage(std::string_view text);

 private:
  std::optional<ClockSource::time_point> passed_at_;
  int passed_percent_ = 0;
  int last_percent_ = 0;
  std::optional<std::string> held_;
};

}  // namespace fidora
