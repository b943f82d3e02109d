// WindowOperator: the operator view of a server with a window. Requests, replies and progress
// go to the main window while it is visible; while it is hidden, progress goes to the splash
// window as long as that exists, else nowhere. Log lines (and clearing them), the data
// directory and the client list always reach the main window. Messages and questions use the
// program's message box. Log lines, messages and (thinned out) progress also go to the
// activity history.
#pragma once

#include "protocol/operator_view.h"
#include "shell/progress_throttle.h"
#include "shell/service_notify.h"

namespace fidora {

class ActivityRecord;
class TfMain;
class TSplashForm;

class WindowOperator : public OperatorView {
 public:
  // `activity` gets the history lines, progress beats `notify`'s watchdog; all must outlive the
  // view.
  WindowOperator(TfMain& main, ActivityRecord& activity, ServiceNotify& notify)
      : main_(main), activity_(activity), notify_(notify) {}

  // The splash window while it exists; nullptr once it is gone.
  void SetSplash(TSplashForm* splash) { splash_ = splash; }

  bool IsVisible() const override;
  void ShowRequest(const TextLines& request) override;
  void ShowReply(const TextLines& reply, bool one_line) override;
  void ShowProgress(std::string_view text) override;
  void AddLogLine(std::string_view text) override;
  void ShowResult(std::string_view text) override;
  void ClearLog() override;
  void ShowDataPath(std::string_view path) override;
  void ShowClients(const std::vector<std::string>& clients) override;
  void ShowInfo(std::string_view message, std::string_view caption) override;
  bool AskYesNo(std::string_view message, std::string_view caption) override;
  void ProcessEvents() override;

 private:
  TfMain& main_;
  ActivityRecord& activity_;
  ServiceNotify& notify_;
  TSplashForm* splash_ = nullptr;
  ProgressThrottle throttle_;  // for the activity history
};

}  // namespace fidora
