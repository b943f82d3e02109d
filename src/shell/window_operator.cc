/*
 * Carries out the operator-view calls for a windowed server by forwarding them to the main window,
 * the splash form, the message boxes and the activity history. Progress also beats the service
 * watchdog and is thinned by a throttle before it reaches the history. The splash pointer is set
 * from outside and must be cleared once the form is gone.
 */
#include "shell/window_operator.h"

#include <QCoreApplication>

#include "protocol/activity.h"
#include "shell/headless_console.h"
#include "shell/main_window.h"
#include "shell/message_box.h"
#include "shell/service_notify.h"
#include "shell/splash_form.h"

namespace fidora {

bool WindowOperator::IsVisible() const {
  return main_.isVisible();
}

void WindowOperator::ShowRequest(const TextLines& request) {
  main_.ShowRequest(request);
}

void WindowOperator::ShowReply(const TextLines& reply, bool one_line) {
  main_.ShowReply(reply, one_line);
}

void WindowOperator::ShowProgress(std::string_view text) {
  // Every progress call beats the watchdog before anything else; the throttle then decides how
  // many lines, none or several, reach the history.
  notify_.NoteProgress();
  for (const std::string& line : throttle_.Take(text, ProgressThrottle::ClockSource::now()))
    activity_.AddHistory(OneLine(line));
  if (main_.isVisible())
    main_.ShowProgressLine(text);
  else if (splash_)
    splash_->SplashProgress(text);
}

void WindowOperator::AddLogLine(std::string_view text) {
  activity_.AddHistory(OneLine(text));
  main_.AddLogLine(text);
}

void WindowOperator::ShowResult(std::string_view text) {
  main_.AddLogLine(text);
}

void WindowOperator::ClearLog() {
  main_.ClearLog();
}

void WindowOperator::ShowDataPath(std::string_view path) {
  main_.ShowDataPath(path);
}

void WindowOperator::ShowClients(const std::vector<std::string>& clients) {
  main_.ShowClients(clients);
}

void WindowOperator::ShowInfo(std::string_view message, std::string_view caption) {
  // The caption prefixes the history line so the message can be found in the log without its box.
  activity_.AddHistory(std::string(caption) + ": " + OneLine(message));
  ShowInfoBox(message, caption);
}

bool WindowOperator::AskYesNo(std::string_view message, std::string_view caption) {
  return AskYesNoBox(message, caption);
}

void WindowOperator::ProcessEvents() {
  QCoreApplication::processEvents();
}

}  // namespace fidora
