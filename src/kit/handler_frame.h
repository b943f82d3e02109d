// The frame every command handler of the two data modules runs its work in (the request's
// shape is checked before, outside the frame):
//  - the frame's table-name locks (of the module's TCritical) are entered before the work and
//    left after it, on every path;
//  - an error escaping the work becomes the single status line
//    "STAT¦" + owner + "." + handler name + " - " + the error's message (no OK line follows);
//  - the frame's datasets are closed and their filtering switched off once the work is over,
//    on every path (a record in edit mode is dropped, so nothing half-done is posted).
//
// A handler adds its reply lines and ReplyOK itself. Adding a handler:
//   void ShopperReads::Foo(TRxTx& rx) {
//     if (<bad shape>) { AddReply(rx, "STAT¦TSDM.SHOPPER_Foo - Syntax Error ..."); return; }
//     RunInFrame(table_locks_, rx, {"TSDM", "SHOPPER_Foo", TableNames({&shoppers_}), {&shoppers_}},
//     [&] {
//       shoppers_.Open(); ... AddReply(rx, ...); shoppers_.Close(); ReplyOK(rx);
//     });
//   }
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/rx_tx.h"

namespace fidora {

class TCritical;
class TXbDataSet;
class StatusLogFile;

struct HandlerFrame {
  std::string_view owner;  // "TSDM", "TDM"
  std::string_view name;   // the handler's name as its error line shows it
  std::string locks;       // "¦"-separated table names; empty for none
  std::vector<TXbDataSet*> tables;
  // Where the error line goes as well; nullptr for nowhere.
  StatusLogFile* log_errors = nullptr;
};

// The tables' names joined by "¦", as the frame's locks: "TRACKER.DBF¦TRACKLOG.DBF".
std::string TableNames(std::initializer_list<const TXbDataSet*> tables);

// Runs `work` in the frame, its names taken in `table_locks`. True when the work ended without
// an error.
bool RunInFrame(TCritical& table_locks, TRxTx& rx, const HandlerFrame& frame,
                const std::function<void()>& work);

// Posts the dataset's record so that the reply stays true (TXbDataSet::Post):
//  - a post that fails before its record went out, or whose new record was withdrawn again,
//    raises its error, the withdrawal named in one status-log line: nothing stays changed;
//  - a post whose record stays written (a changed record whose index failed, a new one that
//    could not be withdrawn) returns normally after one status-log line naming the damage:
//    the change stays, so the request is answered as done.
// `who` names the handler in the log lines ("TSDM.SHOPPER_Append"), written to `log`.
void PostTruthfully(TXbDataSet& dataset, std::string_view who, StatusLogFile& log);

// "STAT¦" + owner + "." + name + " - " + message.
std::string HandlerErrorLine(std::string_view owner, std::string_view name,
                             std::string_view message);

}  // namespace fidora
