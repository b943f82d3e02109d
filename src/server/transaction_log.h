// The transaction log "tx.log" in the current directory: every request and reply while it is
// switched on (the operator's "Log Transactions"; off at every start).
#pragma once

#include <string_view>

#include "protocol/request_lines.h"
#include "protocol/text_lines.h"

namespace fidora {

class TApplicationErrors;

bool TransactionLogEnabled();
void SetTransactionLogEnabled(bool enabled);

// Appends the label, CR LF, every line with CR LF, and one more CR LF. Does nothing while the
// log is switched off. A log that cannot be written goes to `errors`;
// the caller carries on. The record is written under the log's lock when that can be had
// within a few milliseconds, else without it: another holder of tx.log never stalls the server.
void LogTransaction(const TLines& lines, std::string_view label, TApplicationErrors& errors);
void LogTransaction(const TRequestLines& lines, std::string_view label, TApplicationErrors& errors);

}  // namespace fidora
