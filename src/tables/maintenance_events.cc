/*
 * OperatorEvents hands each maintenance notice on to the operator view, the status log, the
 * activity record or SendProgress with the request's rx. Only Log adds handling of its own: a
 * status-log write that raises EInOutError becomes a line in the view's log pane.
 */
#include "tables/maintenance_events.h"

#include "protocol/activity.h"
#include "protocol/operator_view.h"
#include "protocol/rx_tx.h"
#include "protocol/status_log.h"

namespace fidora {

void OperatorEvents::Progress(std::string_view text) {
  SendProgress(rx_, text, view_);
}

void OperatorEvents::Message(std::string_view text, std::string_view caption) {
  view_.ShowInfo(text, caption);
}

void OperatorEvents::Log(std::string_view text) {
  try {
    log_.Write(text);
  } catch (const EInOutError& e) {
    view_.AddLogLine(e.what());
  }
}

// The result is shown before it is logged, so the operator sees it even when the log write fails.
void OperatorEvents::Report(std::string_view text) {
  view_.ShowResult(text);
  Log(text);
}

void OperatorEvents::LetEventsRun() {
  view_.ProcessEvents();
}

void OperatorEvents::ReindexDone(std::chrono::steady_clock::duration took) {
  activity_.ReindexDone(took);
}

}  // namespace fidora
