// CLUB SUMMARY: the code and description of every club.
#include "shopper/club_commands.h"

#include "engine/table/xb_dataset.h"
#include "kit/handler_frame.h"
#include "protocol/field_helpers.h"

namespace fidora {

ClubCommands::ClubCommands(TXbDataSet& clubs, TCritical& table_locks)
    : clubs_(clubs), table_locks_(table_locks) {}

// The reply is the CLUB¦SUMMARY header, a DATA line, one code¦description line per record in table
// order, and a closing ¦DATA line, followed by OK.
void ClubCommands::Summary(TRxTx& rx) {
  RunInFrame(table_locks_, rx, {"TSDM", "CLUB_Summary", TableNames({&clubs_}), {&clubs_}}, [&] {
    clubs_.Open();
    clubs_.First();
    AddReply(rx, "CLUB\xA6SUMMARY");
    AddReply(rx, "DATA");
    // The field references are fetched once; each Next moves the record they read.
    XbField& code = clubs_.FieldByName("CLUB");
    XbField& description = clubs_.FieldByName("CLUBDESC");
    for (; !clubs_.Eof(); clubs_.Next())
      AddReply(rx, Trim(code.AsString()) + "\xA6" + Trim(description.AsString()));
    // The literal is split because a hex escape swallows every following hex digit, and D and A
    // are hex digits.
    AddReply(rx,
             "\xA6"
             "DATA");
    clubs_.Close();
    ReplyOK(rx);
  });
}

}  // namespace fidora
