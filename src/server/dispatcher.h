// Dispatcher: Net_Dispatch over the command table it was given. The receive handler calls
// Dispatch once per complete request; the handler of the request's first word fills the
// reply, which then goes back over the record's connection as one line or as one block.
#pragma once

#include <string>

#include "kit/command_table.h"
#include "protocol/rx_tx.h"

namespace fidora {

class ActivityRecord;
class ApplicationErrors;
class OperatorView;
class StatusLogFile;
struct ServerSettings;
class TransactionLog;

class Dispatcher {
 public:
  // Nothing is owned; everything must outlive the dispatcher. Requests and replies are shown
  // to `view`, answered requests counted in `activity`, both logged in `tx_log`.
  Dispatcher(const CommandTable& commands, const ServerSettings& settings, OperatorView& view,
             ActivityRecord& activity, ApplicationErrors& errors, StatusLogFile& log,
             TransactionLog& tx_log)
      : commands_(commands),
        settings_(settings),
        view_(view),
        activity_(activity),
        errors_(errors),
        log_(log),
        tx_log_(tx_log) {}
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Dispatches one request of `rx` (its Request lines are filled). An error escaping the
  // handler ends the dispatch: nothing is sent, no OUT record is logged, and the error goes to
  // the application's error handler under the event name
  // Net_Dispatch "<the request's first line>" from <peer address>.
  void Dispatch(TRxTx& rx);

 private:
  void SendReply(TRxTx& rx);
  void SendFileAfterReply(TRxTx& rx);

  const CommandTable& commands_;
  const ServerSettings& settings_;
  OperatorView& view_;
  ActivityRecord& activity_;
  ApplicationErrors& errors_;
  StatusLogFile& log_;
  TransactionLog& tx_log_;
  // The encoded reply, kept for the next one unless one made it large.
  std::string reply_bytes_;
};

// The bytes of a reply: "" for none, the line and CR LF for one, a block for more.
std::string EncodeReply(const TextLines& reply);
// The same, appended to `out`.
void AppendEncodedReply(const TextLines& reply, std::string& out);

}  // namespace fidora
