#include "shell/headless_console.h"

#include <fmt/format.h>

#include <QCoreApplication>
#include <cstdio>

#include "protocol/activity.h"
#include "protocol/server_settings.h"
#include "protocol/status_log.h"
#include "shell/journal_line.h"
#include "shell/message_box_text.h"
#include "shell/service_notify.h"

namespace fidora {

namespace {
constexpr int kProcessEventsMs = 100;
}  // namespace

std::string OneLine(std::string_view text) {
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += (text[i] == '\n' || text[i] == '\r') ? ' ' : text[i];
  }
  return line;
}

void HeadlessConsole::ShowProgress(std::string_view text) {
  notify_.NoteProgress();
  for (const std::string& line : throttle_.Take(text, ProgressThrottle::ClockSource::now())) {
    StderrLine(LinePriority::Info, OneLine(line));
    activity_.AddHistory(OneLine(line));
  }
}

void HeadlessConsole::AddLogLine(std::string_view text) {
  StderrLine(LinePriority::Info, OneLine(text));
  activity_.AddHistory(OneLine(text));
}

void HeadlessConsole::ShowInfo(std::string_view message, std::string_view caption) {
  const std::string line = fmt::format("{}: {}", caption, OneLine(MessageBoxText(message)));
  // The status log reports its own failures here: those reach standard error only. Its echo
  // puts the line on standard error otherwise.
  if (in_message_ || settings_.DataPath.empty()) {
    StderrLine(LinePriority::Warning, line);
    activity_.AddHistory(line);
    return;
  }
  in_message_ = true;
  try {
    log_.Write(line, LinePriority::Warning);
  } catch (const std::exception& e) {
    StderrLine(LinePriority::Error, e.what());
  }
  in_message_ = false;
}

bool HeadlessConsole::AskYesNo(std::string_view message, std::string_view caption) {
  StderrLine(LinePriority::Notice,
             fmt::format("{}: {} -> No", caption, OneLine(MessageBoxText(message))));
  return false;
}

void HeadlessConsole::ProcessEvents() {
  // Until nothing is pending: a request on a new connection takes several rounds (accept,
  // read, dispatch) before it is answered. Bounded, so that a busy server cannot hold the
  // caller for long.
  QCoreApplication::processEvents(QEventLoop::AllEvents, kProcessEventsMs);
}

}  // namespace fidora
