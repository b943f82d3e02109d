// VOUCHER ADD and UNUSED: gift vouchers sold, topped up, taken off and asked for, and the list
// of vouchers that still have a value. An error is answered with the handler's error line and
// written to the status log; the amount is converted before anything is written.
#include "shopper/voucher_commands.h"

#include <fmt/printf.h>

#include <optional>

#include "engine/dbf/dbf_date.h"
#include "engine/table/field_value.h"
#include "engine/table/xb_dataset.h"
#include "kit/handler_frame.h"
#include "kit/record_lock.h"
#include "protocol/convert_error.h"
#include "shopper/regional_date.h"

namespace fidora {

namespace {

double RequestAmount(const std::string& text) {
  const std::optional<double> amount = TextToFloat(text);
  if (!amount) throw EConvertError("'" + text + "' is not a valid floating point value");
  return *amount;
}

}  // namespace

VoucherCommands::VoucherCommands(TXbDataSet& vouchers, TCritical& table_locks, StatusLogFile& log)
    : vouchers_(vouchers), table_locks_(table_locks), status_log_(log) {}

void VoucherCommands::Add(TRxTx& rx) {
  const std::string number = rx.Parser().Field(3);
  const std::string amount_text = rx.Parser().Field(4);
  HandlerFrame frame{"TSDM", "VOUCHER_Add", TableNames({&vouchers_}), {&vouchers_}};
  frame.log_errors = &status_log_;
  RunInFrame(table_locks_, rx, frame, [&] {
    vouchers_.Open();
    XbField& amount = vouchers_.FieldByName("amount");
    const bool found = vouchers_.Locate("number", {FieldValue(number)});
    if (!amount_text.empty()) {
      const double added = RequestAmount(amount_text);
      if (found) {
        RetryRecordLock(vouchers_);
        vouchers_.Edit();
        amount.SetAsFloat(amount.AsFloat() + added);
      } else {
        vouchers_.Append();
        vouchers_.FieldByName("selldate").SetAsDate(TxDBFDate::Instance().Today(vouchers_.Io()));
        vouchers_.FieldByName("number").SetAsString(number);
        amount.SetAsFloat(added);
      }
      PostTruthfully(vouchers_, "TSDM.VOUCHER_Add", status_log_);
    }
    // The balance of the found, changed or new voucher; none for an unknown one.
    AddReply(rx, "BALANCE\xA6" + (found || !amount_text.empty() ? amount.Value().AsText() : ""));
    vouchers_.Unlock();
    vouchers_.Close();
    ReplyOK(rx);
  });
}

void VoucherCommands::Unused(TRxTx& rx) {
  HandlerFrame frame{"TSDM", "VOUCHER_Unused", TableNames({&vouchers_}), {&vouchers_}};
  frame.log_errors = &status_log_;
  RunInFrame(table_locks_, rx, frame, [&] {
    std::vector<std::string> lines;  // added once all were read, as for STOCK LOOK
    vouchers_.SetFilter("amount <> 0");
    vouchers_.SetFiltered(true);
    vouchers_.Open();
    XbField& sold = vouchers_.FieldByName("selldate");
    XbField& number = vouchers_.FieldByName("number");
    XbField& amount = vouchers_.FieldByName("amount");
    for (vouchers_.First(); !vouchers_.Eof(); vouchers_.Next())
      lines.push_back(fmt::sprintf("%s\xA6%s\xA6%8.2f", RegionalDateText(sold.AsDate()),
                                   number.AsString(), amount.AsFloat()));
    vouchers_.Close();
    vouchers_.SetFiltered(false);
    AddDataBlock(rx, lines);
    ReplyOK(rx);
  });
}

}  // namespace fidora
