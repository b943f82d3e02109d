// The operator view without a window: start-up talk, progress and messages go to standard
// error, one line each (percentage lines of a long job thinned out by ProgressThrottle); a message
// also goes to the status log; questions are answered No, which keeps the server running and the
// data untouched.
#pragma once

#include "protocol/operator_view.h"
#include "shell/progress_throttle.h"
#include "shell/service_notify.h"

namespace fidora {

class ActivityRecord;
class StatusLogFile;
struct ServerSettings;

class HeadlessConsole : public OperatorView {
 public:
  // History lines go to `activity`, messages to `log` once the settings name a data directory,
  // progress beats `notify`'s watchdog; all must outlive the console.
  HeadlessConsole(ActivityRecord& activity, const ServerSettings& settings, StatusLogFile& log,
                  ServiceNotify& notify)
      : activity_(activity), settings_(settings), log_(log), notify_(notify) {}

  void ShowProgress(std::string_view text) override;
  void AddLogLine(std::string_view text) override;
  void ShowInfo(std::string_view message, std::string_view caption) override;
  bool AskYesNo(std::string_view message, std::string_view caption) override;
  void ProcessEvents() override;

 private:
  ActivityRecord& activity_;
  const ServerSettings& settings_;
  StatusLogFile& log_;
  ServiceNotify& notify_;
  bool in_message_ = false;
  ProgressThrottle throttle_;
};

// A message as one line: CR LF and LF become " ".
std::string OneLine(std::string_view text);

}  // namespace fidora
