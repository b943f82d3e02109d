// DEBTOR DBALANCE: an account customer's balance moved by a sale on account or a payment; the
// sale or payment is recorded as the debtor's last one.
#include <optional>

#include "engine/table/field_value.h"
#include "engine/table/xb_dataset.h"
#include "kit/handler_frame.h"
#include "kit/record_lock.h"
#include "protocol/convert_error.h"
#include "protocol/field_helpers.h"
#include "shopper/column_money.h"
#include "shopper/debtor_commands.h"

namespace fidora {

namespace {

// The handler name used in the frame and in error lines.
constexpr std::string_view kName = "DEBTOR_DBalance";

// Parses the request's date text into a day number; text that is no valid date raises
// EConvertError quoting it, before Post, so neither the movement nor the balance change is
// written.
int64_t RequestDate(const std::string& text) {
  const std::optional<DayNumberValue> date = TextToDate(text);
  if (!date) throw EConvertError("'" + text + "' is not a valid date");
  return date->day;
}

// SELL¦amount¦date or PAY¦amount¦date after the delta: the last sale or payment (edit state).
void RecordMovement(TXbDataSet& debtors, const TAwkParser& fields) {
  // Field 5 picks the pair of columns; any value other than SELL or PAY leaves the last-movement
  // columns untouched.
  const std::string kind = fields.Field(5);
  std::string amount_column, date_column;
  if (kind == "SELL") {
    amount_column = "LST_PU_AMT";
    date_column = "LST_PU_DTE";
  } else if (kind == "PAY") {
    amount_column = "LST_PY_AMT";
    date_column = "LST_PY_DTE";
  } else {
    return;
  }
  SetColumnMoney(debtors, amount_column, Money::Parse(fields.Field(6)));
  debtors.FieldByName(date_column).SetAsDate(RequestDate(fields.Field(7)));
}

}  // namespace

DebtorCommands::DebtorCommands(TXbDataSet& debtors, TXbDataSet& invoices, TXbDataSet& invoice_lines,
                               TCritical& table_locks, StatusLogFile& log)
    : debtors_(debtors),
      invoices_(invoices),
      invoice_lines_(invoice_lines),
      table_locks_(table_locks),
      status_log_(log) {}

void DebtorCommands::DBalance(TRxTx& rx) {
  const TAwkParser& fields = rx.Parser();
  // Fields 3 and 4 hold the number and the delta, so fewer than four fields cannot be served; this
  // reply goes out outside the frame and without an OK line.
  if (fields.FieldCount() < 4) {
    AddReply(rx, HandlerErrorLine("TSDM", kName, "Syntax Error - No Shopper ID or Balance delta"));
    return;
  }
  RunInFrame(table_locks_, rx, {"TSDM", kName, TableNames({&debtors_}), {&debtors_}}, [&] {
    const std::string number = fields.Field(3);
    const Money delta = Money::Parse(fields.Field(4));
    debtors_.SetIndexName("ACCTNUM");
    debtors_.Open();
    // A debtor that is not found still gets OK after the error line, so the terminal receives
    // both.
    if (!debtors_.Find(number, true, false)) {
      AddReply(rx, HandlerErrorLine("TSDM", kName, "Shopper not found - " + number));
      debtors_.Close();
      ReplyOK(rx);
      return;
    }
    // The record is locked before Edit; a lock that fails is reported to the status log.
    LockRecordOrFail(debtors_, status_log_);
    debtors_.Edit();
    // Money keeps four decimals: CURRENTBAL 120.50 with a delta of -20.25 gives 100.25, which is
    // stored and echoed in CURBALANCE.
    const Money balance = ColumnMoney(debtors_, "CURRENTBAL") + delta;
    SetColumnMoney(debtors_, "CURRENTBAL", balance);
    // Set inside the same edit, so the single Post below writes the balance and the movement
    // together.
    RecordMovement(debtors_, fields);
    debtors_.Post();
    AddReply(rx, "CURBALANCE\xA6" + FormatMoney(balance, false));
    debtors_.Unlock();
    debtors_.Close();
    ReplyOK(rx);
  });
}

}  // namespace fidora
