#include "tables/owner_report.h"

#include "tables/maintenance_events.h"

namespace fidora {

void TOwnerReportToStatusLog::OwnerNotKept(const std::string& path, const FileOwner& now,
                                           const FileOwner& was) {
  TOperatorEvents().Log(OwnerNotKeptLine(path, now, was));
}

}  // namespace fidora
