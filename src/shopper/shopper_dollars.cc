// SHOPPER DOLLARS: after a sale, the shopper's dollars are spent, the last purchase recorded
// and reward points of the shopper's club earned, whole rewards turning into shopper dollars;
// a pay-back without a sale is also logged as a deposit row of the purchase log.
#include "shopper/shopper_dollars.h"

#include <fmt/format.h>

#include "engine/dbf/dbf_date.h"
#include "engine/table/xb_dataset.h"
#include "kit/handler_frame.h"
#include "kit/record_lock.h"
#include "protocol/field_helpers.h"
#include "protocol/money.h"
#include "shopper/column_money.h"
#include "shopper/shopper_lookups.h"

namespace fidora {

namespace {

constexpr std::string_view kName = "SHOPPER_Dollars";

struct DollarsRequest {
  std::string number;
  Money amount;        // the purchase amount that counts for points
  Money spent;         // shopper dollars spent (positive) or paid back (negative)
  Money net;           // the sale's net value
  std::string docket;  // only for the deposit row
};

// The points after a sale of `amount` and the rewards they earn. The whole rewards leave the
// points; any fraction of a point stays.
struct PointsResult {
  Money points;
  int64_t rewards = 0;
};

PointsResult EarnPoints(Money points_before, Money amount, const ClubRewards& club) {
  PointsResult result;
  if (club.PointsDivisor == 0) return result;  // no points club: the points start again at 0
  result.points = Money::AddQuotient(points_before, amount, club.PointsDivisor);
  if (club.RewardThreshold >= 1 && result.points >= Money::FromWhole(club.RewardThreshold)) {
    result.rewards = result.points.WholePart() / club.RewardThreshold;
    result.points = result.points - Money::FromWhole(club.RewardThreshold) * result.rewards;
  }
  return result;
}

// The purchase-log row of a pay-back without a sale, written before the shopper's record.
void LogDeposit(TXbDataSet& log, const DollarsRequest& request, Money balance) {
  log.Open();
  log.Append();
  log.FieldByName("ACCOUNTNUM").SetAsString(request.number);
  log.FieldByName("PRODCODE").SetAsString("DEPOSIT");
  log.FieldByName("GROUP").SetAsInteger(99);
  log.FieldByName("SALEDATE").SetAsDate(TxDBFDate::Instance().Today(log.Io()));
  log.FieldByName("DESCRIPTIO").SetAsString("Recvd - Balance $" + balance.TwoDecimals());
  log.FieldByName("DOCKET").SetAsString(request.docket);
  SetColumnMoney(log, "AMOUNT", request.spent);
  log.FieldByName("QTY").SetAsInteger(1);
  log.Post();
  log.Close();
}

// Changes the current shopper record (in edit mode); true when rewards were earned.
bool ApplyDollars(TXbDataSet& shopper, TXbDataSet& purchases, TXbDataSet& clubs,
                  const DollarsRequest& request) {
  Money dollars = ColumnMoney(shopper, "DOLLAVAIL") - request.spent;
  bool rewarded = false;
  if (request.spent >= Money()) {
    const ClubRewards club = ReadClubRewards(clubs, shopper.FieldByName("CLUB").AsString());
    shopper.FieldByName("LST_PU_DTE").SetAsDate(TxDBFDate::Instance().Today(shopper.Io()));
    SetColumnMoney(shopper, "LST_PU_AMT", request.net);
    const PointsResult points =
        EarnPoints(ColumnMoney(shopper, "TTL_PU_AMT"), request.amount, club);
    dollars = dollars + club.RewardDollars * points.rewards;
    rewarded = points.rewards > 0;
    SetColumnMoney(shopper, "TTL_PU_AMT", points.points);
  } else if (request.net == Money()) {
    LogDeposit(purchases, request, dollars);
  }
  SetColumnMoney(shopper, "DOLLAVAIL", dollars);
  return rewarded;
}

}  // namespace

ShopperDollars::ShopperDollars(TXbDataSet& shoppers, TXbDataSet& purchases, TXbDataSet& clubs,
                               TCritical& table_locks, StatusLogFile& log)
    : shoppers_(shoppers),
      purchases_(purchases),
      clubs_(clubs),
      table_locks_(table_locks),
      status_log_(log) {}

void ShopperDollars::Dollars(TRxTx& rx) {
  const TAwkParser& fields = rx.Parser();
  if (fields.FieldCount() < 6) {
    AddReply(rx, HandlerErrorLine("TSDM", kName, "Syntax Error - No Shopper ID or Dollar Amount"));
    return;
  }
  if (fields.FieldCount() > 7) {
    AddReply(rx, HandlerErrorLine("TSDM", kName, "Syntax Error - Excess parameters"));
    return;
  }
  RunInFrame(
      table_locks_, rx,
      {"TSDM", kName, TableNames({&shoppers_, &purchases_}), {&shoppers_, &purchases_, &clubs_}},
      [&] {
        const DollarsRequest request{fields.Field(3), Money::Parse(fields.Field(4)),
                                     Money::Parse(fields.Field(5)), Money::Parse(fields.Field(6)),
                                     fields.Field(7)};
        shoppers_.SetIndexName("TRAKNUM");
        shoppers_.Open();
        AddReply(rx,
                 "SHOPPER\xA6"
                 "DOLLARS\xA6" +
                     request.number);
        if (shoppers_.Find(ShopperKey(request.number), true, false)) {
          LockRecordOrFail(shoppers_, status_log_);
          shoppers_.Edit();
          if (ApplyDollars(shoppers_, purchases_, clubs_, request)) AddReply(rx, "BONUS\xA6TRUE");
          shoppers_.Post();
          shoppers_.Unlock();
        }
        shoppers_.Close();
        ReplyOK(rx);
      });
}

}  // namespace fidora
