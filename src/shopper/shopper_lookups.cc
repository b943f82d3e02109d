#include "shopper/shopper_lookups.h"

#include <cstdint>

#include "engine/base/scope_guard.h"
#include "engine/base/table_case.h"
#include "engine/table/xb_dataset.h"
#include "protocol/field_helpers.h"

namespace fidora {

namespace {
constexpr int kShopperNumberWidth = 16;  // ACCOUNTNUM C 16

// A column value as a 32-bit whole number (rounded); larger values are an error.
int32_t WholeNumber(const XbField& field) {
  const int64_t value = field.AsInteger();
  if (value < INT32_MIN || value > INT32_MAX) throw EIntOverflow();
  return static_cast<int32_t>(value);
}

}  // namespace

std::string ShopperKey(std::string_view number) {
  return PadRight(number, kShopperNumberWidth, ' ');
}

std::string StoredShopperKey(std::string_view number) {
  return ShopperKey(TableUpperCase(number.substr(0, kShopperNumberWidth)));
}

bool LocateByColumn(TXbDataSet& dataset, const std::string& column, std::string_view value) {
  const std::string wanted = TableUpperCase(Trim(value));
  XbField& field = dataset.FieldByName(column);
  for (dataset.First(); !dataset.Eof(); dataset.Next())
    if (TableUpperCase(Trim(field.AsString())) == wanted) return true;
  return false;
}

bool LocateShopper(TXbDataSet& shoppers, std::string_view number) {
  return LocateByColumn(shoppers, "ACCOUNTNUM", number);
}

bool LocateClub(TXbDataSet& clubs, std::string_view code) {
  return LocateByColumn(clubs, "CLUB", code);
}

ClubRewards ReadClubRewards(TXbDataSet& clubs, std::string_view code) {
  ClubRewards rewards;
  // The lookup reads the club table in record order and writes nothing, so the club's index
  // file, which only writes maintain, stays closed: no open of it and no index lock around
  // every record read.
  struct KeepIndexFiles {
    TXbDataSet& club;
    std::vector<std::string> files = club.IndexFiles();
    ~KeepIndexFiles() { club.SetIndexFiles(files); }
  } keep{clubs};
  clubs.SetIndexFiles({});
  clubs.Open();
  FailureGuard close([&] { clubs.Close(); });
  // Record order chosen by name reads the small table in one block instead of a read a record.
  clubs.SetIndexName("");
  if (LocateClub(clubs, code)) {
    rewards.PointsDivisor = WholeNumber(clubs.FieldByName("CLUBPTS"));
    rewards.RewardThreshold = WholeNumber(clubs.FieldByName("CLUBREWRD"));
    rewards.RewardDollars = Money::FromDouble(clubs.FieldByName("CLUBDOLL").AsFloat());
  }
  close.Run();
  return rewards;
}

}  // namespace fidora
