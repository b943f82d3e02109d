// SHOPPER READ, READEX, SUMMARY and SEQ: shoppers listed, one shopper shown, the next
// purchase number handed out.
#include "shopper/shopper_reads.h"

#include "engine/table/xb_dataset.h"
#include "kit/handler_frame.h"
#include "kit/record_lock.h"
#include "kit/record_text.h"
#include "protocol/field_helpers.h"
#include "shopper/shopper_lookups.h"

namespace fidora {

namespace {

// The literal is split in two because "\xA6DATA" would be read as one longer hex escape, since D
// and A are hex digits; the break ends the escape after A6.
constexpr char kDataEnd[] =
    "\xA6"
    "DATA";

// The shopper's record as a data block: "DATA", the header of every column, the rows, "¦DATA".
template <class EachRow>
void AddShopperBlock(TRxTx& rx, TXbDataSet& shoppers, EachRow each_row) {
  // Every row is formatted with the same header's columns. The caller decides which records become
  // rows: Read walks them all, while ReadEx adds only the record that is current.
  AddReply(rx, "DATA");
  const FieldHeader header = BuildFieldHeader(shoppers, "");
  AddReply(rx, header.line);
  each_row([&] { AddReply(rx, FormatRecordLine(shoppers, header.columns)); });
  AddReply(rx, kDataEnd);
}

// TITLE, FIRSTNAME and SURNAME, trimmed, with one blank between the parts that are there.
std::string ShopperName(TXbDataSet& shoppers) {
  // For example, TITLE "Mr", a blank FIRSTNAME and SURNAME "Lee" give "Mr " after the title; the
  // second check adds no blank, because name already ends in one, so the result is "Mr Lee".
  std::string name = Trim(shoppers.FieldByName("TITLE").AsString());
  if (!IsBlank(name)) name += ' ';
  name += Trim(shoppers.FieldByName("FIRSTNAME").AsString());
  if (!IsBlank(name) && name.back() != ' ') name += ' ';
  name += Trim(shoppers.FieldByName("SURNAME").AsString());
  return name;
}

}  // namespace

ShopperReads::ShopperReads(TXbDataSet& shoppers, TCritical& table_locks, StatusLogFile& log)
    : shoppers_(shoppers), table_locks_(table_locks), status_log_(log) {}

void ShopperReads::Read(TRxTx& rx) {
  RunInFrame(table_locks_, rx, {"TSDM", "SHOPPER_Read", TableNames({&shoppers_}), {&shoppers_}},
             [&] {
               // A blank or absent FILTER value lists every shopper; any other value becomes the
               // dataset's filter expression.
               const std::string filter = rx.Request().Value("FILTER");
               if (IsBlank(filter)) {
                 shoppers_.SetFiltered(false);
               } else {
                 shoppers_.SetFilter(filter);
                 shoppers_.SetFiltered(true);
               }
               shoppers_.Open();
               // The reply is the "SHOPPER¦READ" line, then the data block, then OK.
               AddReply(rx, "SHOPPER\xA6READ");
               AddShopperBlock(rx, shoppers_, [&](auto add_row) {
                 for (shoppers_.First(); !shoppers_.Eof(); shoppers_.Next()) add_row();
               });
               shoppers_.Close();
               // The filter is switched off after the close, so later handlers on the shared
               // shopper dataset see every record.
               shoppers_.SetFiltered(false);
               ReplyOK(rx);
             });
}

void ShopperReads::ReadEx(TRxTx& rx) {
  std::string line = CurrentLine(rx);
  NextFieldU(line);  // SHOPPER
  NextFieldU(line);  // READEX
  const std::string number = NextFieldU(line);
  RunInFrame(
      table_locks_, rx, {"TSDM", "SHOPPER_ReadEx", TableNames({&shoppers_}), {&shoppers_}}, [&] {
        shoppers_.Open();
        // An unknown number gets the error line and no OK.
        if (!LocateShopper(shoppers_, number)) {
          shoppers_.Close();
          AddReply(rx, HandlerErrorLine("TSDM", "SHOPPER_ReadEx", "NOT FOUND Shopper:" + number));
          return;
        }
        AddReply(rx,
                 "SHOPPER\xA6"
                 "DETAIL\xA6" +
                     number);
        // The row is the record LocateShopper left current.
        AddShopperBlock(rx, shoppers_, [](auto add_row) { add_row(); });
        shoppers_.Close();
        ReplyOK(rx);
      });
}

void ShopperReads::Summary(TRxTx& rx) {
  RunInFrame(table_locks_, rx, {"TSDM", "SHOPPER_Summary", TableNames({&shoppers_}), {&shoppers_}},
             [&] {
               shoppers_.Open();
               AddReply(rx, "SHOPPER\xA6SUMMARY");
               AddReply(rx, "DATA");
               // The field is fetched once; each row of the block is "number¦name".
               XbField& number = shoppers_.FieldByName("ACCOUNTNUM");
               for (shoppers_.First(); !shoppers_.Eof(); shoppers_.Next())
                 AddReply(rx, Trim(number.AsString()) + "\xA6" + ShopperName(shoppers_));
               AddReply(rx, kDataEnd);
               shoppers_.Close();
               ReplyOK(rx);
             });
}

void ShopperReads::Seq(TRxTx& rx) {
  static constexpr std::string_view kName = "SHOPPER_Seq";
  const TAwkParser& fields = rx.Parser();
  // The request must be exactly SHOPPER¦SEQ¦number. The shape is checked before the frame, so a
  // bad request takes no table-name lock.
  if (fields.FieldCount() != 3) {
    AddReply(rx, HandlerErrorLine("TSDM", kName,
                                  fields.FieldCount() < 3 ? "Syntax Error - No Shopper ID"
                                                          : "Syntax Error - Excess parameters"));
    return;
  }
  const std::string number = fields.Field(3);
  RunInFrame(table_locks_, rx, {"TSDM", kName, TableNames({&shoppers_}), {&shoppers_}}, [&] {
    // Find needs the TRAKNUM order, whose keys ShopperKey builds by padding the number to 16
    // characters.
    shoppers_.SetIndexName("TRAKNUM");
    shoppers_.Open();
    AddReply(rx, "SHOPPER\xA6SEQ\xA6" + number);
    // An unknown shopper gets no SEQ line, but the reply still ends with OK.
    if (shoppers_.Find(ShopperKey(number), true, false)) {
      // The record lock is taken before the edit. LST_PU_NUM goes up by one and the new value is
      // sent: a stored 41 replies "SEQ¦42".
      LockRecordOrFail(shoppers_, status_log_);
      shoppers_.Edit();
      XbField& sequence = shoppers_.FieldByName("LST_PU_NUM");
      sequence.SetAsInteger(sequence.AsInteger() + 1);
      AddReply(rx, "SEQ\xA6" + std::to_string(sequence.AsInteger()));
      shoppers_.Post();
      shoppers_.Unlock();
    }
    shoppers_.Close();
    ReplyOK(rx);
  });
}

}  // namespace fidora
