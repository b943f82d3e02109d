// Net_Dispatch and the top-level command table. The receive handler calls Net_Dispatch once
// per complete request; the handler of the request's first word fills the reply, which then
// goes back over the record's connection as one line or as one block.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "protocol/rx_tx.h"

namespace fidora {

class FileIo;
class LockWait;
class TransactionLog;

// What the dispatcher and the server's own commands work with besides the request, built by
// the server's root; each part outlives every dispatch.
struct DispatchContext {
  FileIo& io;                 // FILE looks its files up through it
  TransactionLog& tx_log;     // the IN and OUT records
  const LockWait& lock_wait;  // REINDEX parks a request served inside another's lock wait
};

// A command handler gets its own copy of the record (sharing the lists with the slot), except
// handlers registered `by_reference`, which see the dispatcher's record (FILE sets the file name
// to send after the reply).
using TCommandHandler = std::function<void(TRxTx& rx)>;

// The words of the command table, in table order.
const std::vector<std::string_view>& CommandWords();

// Replaces the handler of a word of the command table, whose handlers are fixed when it is
// made (tests put their own in). Words outside the table are refused with
// std::invalid_argument. A word without a handler is answered like an unknown word.
void SetCommandHandler(std::string_view word, TCommandHandler handler, bool by_reference = false);

// Dispatches one request of `rx` (its Request lines are filled) in `context`. An error escaping the
// handler ends the dispatch: nothing is sent, no OUT record is logged, and the error goes to the
// application's error handler (application_errors.h) under the event name
// Net_Dispatch "<the request's first line>" from <peer address>.
void Net_Dispatch(TRxTx& rx, const DispatchContext& context);

// The bytes of a reply: "" for none, the line and CR LF for one, a block for more.
std::string EncodeReply(const TLines& reply);
// The same, appended to `out`.
void AppendEncodedReply(const TLines& reply, std::string& out);

}  // namespace fidora
