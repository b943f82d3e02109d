// VOUCHER ADD and UNUSED: gift vouchers sold, topped up, taken off and asked for, and the list
// of vouchers that still have a value. An error is answered with the handler's error line and
// written to the status log; the amount is converted before anything is written.
#include <fmt/printf.h>

#include <optional>

#include "engine/dbf/dbf_date.h"
#include "engine/table/field_value.h"
#include "kit/handler_frame.h"
#include "kit/record_lock.h"
#include "protocol/convert_error.h"
#include "shopper/regional_date.h"
#include "shopper/shopper_module.h"

namespace fidora {

namespace {

double RequestAmount(const std::string& text) {
  const std::optional<double> amount = TextToFloat(text);
  if (!amount) throw EConvertError("'" + text + "' is not a valid floating point value");
  return *amount;
}

}  // namespace

void TSDM::VOUCHER_Add(TRxTx& rx) {
  const std::string number = rx.Parser().Field(3);
  const std::string amount_text = rx.Parser().Field(4);
  HandlerFrame frame{"TSDM", "VOUCHER_Add", TableNames({&tVouchers}), {&tVouchers}};
  frame.log_errors = &status_log_;
  RunInFrame(table_locks_, rx, frame, [&] {
    tVouchers.Open();
    XbField& amount = tVouchers.FieldByName("amount");
    const bool found = tVouchers.Locate("number", {FieldValue(number)});
    if (!amount_text.empty()) {
      const double added = RequestAmount(amount_text);
      if (found) {
        RetryRecordLock(tVouchers);
        tVouchers.Edit();
        amount.SetAsFloat(amount.AsFloat() + added);
      } else {
        tVouchers.Append();
        tVouchers.FieldByName("selldate").SetAsDate(TxDBFDate::Instance().Today(tVouchers.Io()));
        tVouchers.FieldByName("number").SetAsString(number);
        amount.SetAsFloat(added);
      }
      PostTruthfully(tVouchers, "TSDM.VOUCHER_Add", status_log_);
    }
    // The balance of the found, changed or new voucher; none for an unknown one.
    AddReply(rx, "BALANCE\xA6" + (found || !amount_text.empty() ? amount.Value().AsText() : ""));
    tVouchers.Unlock();
    tVouchers.Close();
    ReplyOK(rx);
  });
}

void TSDM::VOUCHER_Unused(TRxTx& rx) {
  HandlerFrame frame{"TSDM", "VOUCHER_Unused", TableNames({&tVouchers}), {&tVouchers}};
  frame.log_errors = &status_log_;
  RunInFrame(table_locks_, rx, frame, [&] {
    std::vector<std::string> lines;  // added once all were read, as for STOCK LOOK
    tVouchers.SetFilter("amount <> 0");
    tVouchers.SetFiltered(true);
    tVouchers.Open();
    XbField& sold = tVouchers.FieldByName("selldate");
    XbField& number = tVouchers.FieldByName("number");
    XbField& amount = tVouchers.FieldByName("amount");
    for (tVouchers.First(); !tVouchers.Eof(); tVouchers.Next())
      lines.push_back(fmt::sprintf("%s\xA6%s\xA6%8.2f", RegionalDateText(sold.AsDate()),
                                   number.AsString(), amount.AsFloat()));
    tVouchers.Close();
    tVouchers.SetFiltered(false);
    AddDataBlock(rx, lines);
    ReplyOK(rx);
  });
}

}  // namespace fidora
