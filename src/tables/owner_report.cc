/*
 * Passes every file call on through FileIoWrapper and writes only the engine's owner-not-kept
 * notices to the status log, falling back to the operator view.
 */
#include "tables/owner_report.h"

#include "protocol/operator_view.h"
#include "protocol/status_log.h"

namespace fidora {

void OwnerReportToStatusLog::OwnerNotKept(const std::string& path, const FileOwner& now,
                                          const FileOwner& was) {
  try {
    log_.Write(OwnerNotKeptLine(path, now, was));
  } catch (const EInOutError& e) {
    view_.AddLogLine(e.what());
  }
}

}  // namespace fidora
