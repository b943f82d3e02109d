// Maintenance events kept in lists, for tests to compare.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "tables/maintenance_events.h"

namespace fidora::test {

// Each override appends to a public list, so tests can compare whole sequences in order. Message
// stores "caption: text".
class RecordingEvents : public MaintenanceEvents {
 public:
  void Progress(std::string_view text) override { progress.emplace_back(text); }
  void Message(std::string_view text, std::string_view caption) override {
    messages.push_back(std::string(caption) + ": " + std::string(text));
  }
  void Log(std::string_view text) override { log.emplace_back(text); }
  void Report(std::string_view text) override { reports.emplace_back(text); }
  // Only the number of calls is counted; no events are processed here.
  void LetEventsRun() override { ++events_run; }

  // Only the progress lines are searched, not messages, log or reports.
  bool Saw(const std::string& line) const {
    return std::find(progress.begin(), progress.end(), line) != progress.end();
  }

  std::vector<std::string> progress, messages, log, reports;
  int events_run = 0;
};

}  // namespace fidora::test
