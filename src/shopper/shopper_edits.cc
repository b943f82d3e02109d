// SHOPPER APPEND and EDIT: a shopper created or changed from the NAME=value lines of the
// request. Every value is converted into the shopper's record, and every adjustment row a
// change of the points (TTL_PU_AMT) or the dollars (DOLLAVAIL) needs is made ready, before
// anything is written: a value the record cannot take is answered with the error line and
// changes nothing. The purchase log gets its adjustment rows once the shopper is posted, so
// that it never records a change of a balance that did not happen.
#include "shopper/shopper_edits.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "engine/dbf/dbf_date.h"
#include "engine/table/dataset_error.h"
#include "engine/table/field_value.h"
#include "engine/table/xb_dataset.h"
#include "kit/handler_frame.h"
#include "protocol/field_helpers.h"
#include "protocol/status_log.h"
#include "shopper/shopper_auto_number.h"
#include "shopper/shopper_lookups.h"

namespace fidora {

namespace {

constexpr char kAccountName[] = "ACCOUNTNUM";

// A request line NAME=value: the text before the first "=" and the text after it, neither
// trimmed. A line without "=" has an empty name.
struct FieldLine {
  std::string name;
  std::string value;
};

FieldLine SplitFieldLine(const std::string& line) {
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return {};
  return {line.substr(0, equals), line.substr(equals + 1)};
}

bool IsAccountLine(const FieldLine& line) {
  return UpperCase(line.name) == kAccountName;
}

// One adjustment row of the purchase log: a field line that changes TTL_PU_AMT or DOLLAVAIL.
struct BalanceChange {
  std::string column;  // upper-cased
  FieldLine line;      // as received
  double amount = 0;   // value - old
};

// The adjustment a field line makes to the shopper's current record (in edit or insert state),
// when it changes TTL_PU_AMT or DOLLAVAIL; nothing for other lines or an unchanged value.
std::optional<BalanceChange> BalanceEdit(TXbDataSet& shoppers, const FieldLine& line) {
  const std::string column = UpperCase(line.name);
  if (column != "TTL_PU_AMT" && column != "DOLLAVAIL") return std::nullopt;
  const XbField& field = shoppers.FieldByName(column);
  const double before = field.AsFloat();
  const std::optional<double> after = TextToFloat(line.value);
  if (!after) throw EVariantError(ConversionMessage("String", field.TypeName()));
  if (*after == before) return std::nullopt;
  return BalanceChange{column, line, *after - before};
}

// Fills a new row of the open purchase log (in insert state) with the adjustment.
void FillAdjustmentRow(TXbDataSet& log, const BalanceChange& edit, const std::string& note,
                       const std::string& number) {
  log.FieldByName("ACCOUNTNUM").SetAsString(number);
  log.FieldByName("PRODCODE").SetAsString(edit.column == "TTL_PU_AMT" ? "ADD_POINT" : "ADD_DOLLAR");
  log.FieldByName("GROUP").SetAsInteger(99);
  log.FieldByName("SALEDATE").SetAsDate(TxDBFDate::Instance().Today(log.Io()));
  log.FieldByName("DESCRIPTIO")
      .SetAsString(note.empty() ? "Recvd - " + edit.line.name + " " + edit.line.value : note);
  log.FieldByName("AMOUNT").SetAsFloat(edit.amount);
  log.FieldByName("QTY").SetAsInteger(1);
}

// The adjustment rows of one request, checked against the purchase log before the shopper is
// posted and written after it.
class BalanceEdits {
 public:
  BalanceEdits(TXbDataSet& log, StatusLogFile& status_log, std::string note, std::string number)
      : log_(log), status_log_(status_log), note_(std::move(note)), number_(std::move(number)) {}

  void Add(BalanceChange edit) { edits_.push_back(std::move(edit)); }

  // Opens the purchase log and converts every row into it without writing one.
  void Check() {
    if (edits_.empty()) return;
    log_.Open();
    for (const BalanceChange& edit : edits_) {
      log_.Append();
      FillAdjustmentRow(log_, edit, note_, number_);
      log_.Cancel();
    }
  }

  // Writes the rows. The shopper is posted already, so a row that cannot be written is
  // logged, not answered: the reply tells what stays.
  void Write(std::string_view who) {
    for (const BalanceChange& edit : edits_) {
      try {
        log_.Append();
        FillAdjustmentRow(log_, edit, note_, number_);
        PostTruthfully(log_, who, status_log_);
      } catch (const std::exception& error) {
        status_log_.WriteQuietly(
            fmt::format("{} - {} row of shopper {} ({} {}) not written to {}: {}", who, edit.column,
                        number_, edit.line.name, edit.line.value, log_.TableName(), error.what()));
      }
    }
    log_.Close();
  }

 private:
  TXbDataSet& log_;
  StatusLogFile& status_log_;
  std::string note_, number_;
  std::vector<BalanceChange> edits_;
};

// Converts the field lines after the command line into the shopper's current record (in edit
// or insert state) and collects their adjustments. Names are matched to columns without regard
// to case, blanks counting. ACCOUNTNUM lines are skipped, except the one at `account_line`
// (-1 for none), which stores `number`: the number is given once and checked before it is
// stored.
void StoreFieldLines(TXbDataSet& shoppers, const TRxTx& rx, int account_line,
                     const std::string& number, BalanceEdits& edits) {
  const RequestLines& lines = rx.Request();
  for (int i = 1; i < lines.Count(); ++i) {
    FieldLine line = SplitFieldLine(lines[static_cast<size_t>(i)]);
    if (line.name.empty()) continue;
    if (IsAccountLine(line)) {
      if (i != account_line) continue;
      line.value = number;  // the number as checked (AUTO's assigned one)
    }
    XbField* field = shoppers.FindField(line.name);
    if (field == nullptr) continue;
    if (std::optional<BalanceChange> edit = BalanceEdit(shoppers, line))
      edits.Add(std::move(*edit));
    field->SetAsString(line.value);
  }
}

// Posts the shopper whose record holds every converted value, then writes its adjustment rows.
void PostShopper(TXbDataSet& shoppers, StatusLogFile& log, BalanceEdits& edits,
                 std::string_view who) {
  edits.Check();
  PostTruthfully(shoppers, who, log);
  edits.Write(who);
}

// The reply line "STAT¦TSDM.<handler> - <message>" for an answer that is not an error.
std::string RefusalLine(std::string_view handler, std::string_view message) {
  return HandlerErrorLine("TSDM", handler, message);
}

}  // namespace

ShopperEdits::ShopperEdits(TXbDataSet& shoppers, TXbDataSet& purchases, TXbDataSet& settings,
                           TCritical& table_locks, StatusLogFile& log)
    : shoppers_(shoppers),
      purchases_(purchases),
      settings_(settings),
      table_locks_(table_locks),
      status_log_(log) {}

void ShopperEdits::Append(TRxTx& rx) {
  static constexpr std::string_view kName = "SHOPPER_Append";
  RunInFrame(
      table_locks_, rx,
      {"TSDM", kName, TableNames({&shoppers_, &purchases_}), {&shoppers_, &purchases_, &settings_}},
      [&] {
        const RequestLines& lines = rx.Request();
        const int account_line = lines.IndexOfName(kAccountName);
        std::string number = lines.Value(kAccountName);
        const std::string note = rx.Parser().Field(3);
        shoppers_.SetIndexName("TRAKNUM");
        shoppers_.Open();
        AddReply(rx,
                 "SHOPPER\xA6"
                 "APPEND\xA6" +
                     number);
        if (IsBlank(number)) {
          AddReply(rx, RefusalLine(kName, "F/S number cannot be empty"));
          return;
        }
        if (number == "AUTO") {
          std::optional<std::string> assigned = NextAutoNumber(shoppers_, settings_);
          if (!assigned) {
            AddReply(rx, RefusalLine(kName, "F/S number could not be automatically generated"));
            return;
          }
          number = std::move(*assigned);
        }
        if (shoppers_.Find(StoredShopperKey(number), true, false)) {
          AddReply(rx, RefusalLine(kName, "This F/S number (" + number + ") is already used"));
          return;
        }
        BalanceEdits edits(purchases_, status_log_, note, number);
        shoppers_.Append();
        StoreFieldLines(shoppers_, rx, account_line, number, edits);
        PostShopper(shoppers_, status_log_, edits, "TSDM.SHOPPER_Append");
        AddReply(rx, "ACCOUNTNUM\xA6" + number);
        shoppers_.Close();
        ReplyOK(rx);
      });
}

void ShopperEdits::Edit(TRxTx& rx) {
  static constexpr std::string_view kName = "SHOPPER_Edit";
  RunInFrame(table_locks_, rx,
             {"TSDM", kName, TableNames({&shoppers_, &purchases_}), {&shoppers_, &purchases_}},
             [&] {
               const std::string number = rx.Request().Value(kAccountName);
               const std::string note = rx.Parser().Field(3);
               shoppers_.SetIndexName("TRAKNUM");
               shoppers_.Open();
               AddReply(rx,
                        "SHOPPER\xA6"
                        "EDIT\xA6" +
                            number);
               if (!shoppers_.Find(ShopperKey(number), true, false)) {
                 AddReply(rx, RefusalLine(kName, "This F/S number is not found"));
                 return;
               }
               BalanceEdits edits(purchases_, status_log_, note, number);
               shoppers_.Edit();
               StoreFieldLines(shoppers_, rx, -1, number, edits);
               PostShopper(shoppers_, status_log_, edits, "TSDM.SHOPPER_Edit");
               shoppers_.Close();
               ReplyOK(rx);
             });
}

}  // namespace fidora
