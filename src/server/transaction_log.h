// The transaction log "tx.log" in the current directory: every request and reply while it is
// switched on (the operator's "Log Transactions"; off at every start).
#pragma once

#include <string_view>

#include "protocol/request_lines.h"
#include "protocol/text_lines.h"

namespace fidora {

class FileIo;
class ApplicationErrors;

class TransactionLog {
 public:
  // The log is opened, locked, written and waited for through `io`; a record that cannot be
  // written goes to `errors`. Both must outlive the log.
  TransactionLog(FileIo& io, ApplicationErrors& errors, bool enabled = false)
      : io_(io), errors_(errors), enabled_(enabled) {}
  TransactionLog(const TransactionLog&) = delete;
  TransactionLog& operator=(const TransactionLog&) = delete;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }

  // Appends the label, CR LF, every line with CR LF, and one more CR LF. Does nothing while
  // the log is switched off. A log that cannot be opened or written goes to the error handler;
  // the caller carries on. The record is written under the log's lock when
  // that can be had within a few milliseconds, else without it: another holder of tx.log never
  // stalls the server.
  void LogTransaction(const TextLines& lines, std::string_view label);
  void LogTransaction(const RequestLines& lines, std::string_view label);

 private:
  template <typename Lines>
  void LogLines(const Lines& lines, std::string_view label);
  bool LockBriefly(int fd);

  FileIo& io_;
  ApplicationErrors& errors_;
  bool enabled_;
};

}  // namespace fidora
