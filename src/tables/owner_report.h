// The server's owner report: a file written anew (by a reindex, a pack or a structure upgrade)
// that could not keep the owner or group of the file it replaced gets one line in the status
// log naming the file and its new owner. It is a seam over the tables' io that passes every
// call on and tells the log what the engine reports through OwnerNotKept.
#pragma once

#include "engine/base/file_io.h"
#include "engine/base/file_owner.h"

namespace fidora {

class OperatorView;
class StatusLogFile;

class OwnerReportToStatusLog : public FileIoWrapper {
 public:
  // None is owned; all must outlive the report.
  OwnerReportToStatusLog(FileIo& target, OperatorView& view, StatusLogFile& log)
      : FileIoWrapper(target), view_(view), log_(log) {}
  // A status log that cannot be written is reported to the operator instead.
  void OwnerNotKept(const std::string& path, const FileOwner& now, const FileOwner& was) override;

 private:
  OperatorView& view_;
  StatusLogFile& log_;
};

}  // namespace fidora
