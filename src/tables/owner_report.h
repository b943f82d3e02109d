// The server's owner report: a file written anew (by a reindex, a pack or a structure upgrade)
// that could not keep the owner or group of the file it replaced gets one line in the status
// log naming the file and its new owner. Installed for the life of the object.
#pragma once

#include "engine/base/file_owner.h"

namespace fidora {

class OperatorView;
class StatusLogFile;

class OwnerReportToStatusLog : public InstalledOwnerReport {
 public:
  // Neither is owned; both must outlive the report.
  OwnerReportToStatusLog(OperatorView& view, StatusLogFile& log) : view_(view), log_(log) {}
  // A status log that cannot be written is reported to the operator instead.
  void OwnerNotKept(const std::string& path, const FileOwner& now, const FileOwner& was) override;

 private:
  OperatorView& view_;
  StatusLogFile& log_;
};

}  // namespace fidora
