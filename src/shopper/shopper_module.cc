#include "shopper/shopper_module.h"

#include <cstdint>
#include <string>

#include "kit/dataset_binding.h"

namespace fidora {

namespace {

void Setup(TXbDataSet& dataset, AliasTable& aliases, const std::string& table,
           std::vector<std::string> index_files, const std::string& order = "") {
  ApplyModuleSettings(dataset, &aliases);
  dataset.SetTableName(table);
  dataset.SetIndexFiles(index_files);
  dataset.SetIndexName(order);
}

// A column value as a 32-bit whole number (rounded); larger values are an error.
int32_t WholeNumber(const XbField& field) {
  const int64_t value = field.AsInteger();
  if (value < INT32_MIN || value > INT32_MAX) throw EIntOverflow();
  return static_cast<int32_t>(value);
}

}  // namespace

TSDM::TSDM(FileIo& io, StatusLogFile& log, TCritical& table_locks, AliasTable& aliases)
    : tTracker(io),
      tTrackLog(io),
      tClub(io),
      tVouchers(io),
      tStorList(io),
      tPlu(io),
      tDebtors(io),
      tStock(io),
      tInvHead(io),
      tInvLine(io),
      tLaybyHead(io),
      tPosHead(io),
      tTrackerChangeLog(io),
      tMorvex(io),
      status_log_(log),
      table_locks_(table_locks) {
  Setup(tTracker, aliases, "TRACKER.DBF",
        {"TRAKNAME.NTX", "TRAKNUM.NTX", "TRAKPHON.NTX", "TRAKFNAM.NTX", "TRAKADR2.NTX",
         "TRAKADR1.NTX"});
  Setup(tTrackLog, aliases, "TRACKLOG.DBF", {"TRACKLOG.NTX", "TRAKHIST.NTX"});
  Setup(tClub, aliases, "CLUB.DBF", {"CLUB.NTX"});
  Setup(tVouchers, aliases, "VOUCHERS.DBF", {});
  Setup(tStorList, aliases, "Storlist.dbf", {});
  Setup(tPlu, aliases, "Storlist.dbf", {});
  Setup(tDebtors, aliases, "DEBTORS.DBF", {"ACCTNUM.ntx", "SHRTNME.ntx", "LONGNAME.ntx"},
        "ACCTNUM");
  Setup(tStock, aliases, "STOCK10_.DBF", {});
  Setup(tInvHead, aliases, "INVHEAD.DBF",
        {"InvNumHD.NTX", "InvDate1.NTX", "INVOICES.NTX", "ALLOwing.NTX", "DORDERNO.NTX"},
        "InvNumHD");
  Setup(tInvLine, aliases, "INVLINE.DBF", {"INVNUMLN.NTX"}, "INVNUMLN");
  Setup(tLaybyHead, aliases, "LAYBYHED.DBF", {"LYBDATE1.NTX", "LYBNUMHD.NTX"}, "LYBNUMHD");
  Setup(tPosHead, aliases, "POSHEAD.DBF", {"POSDATE1.NTX", "POSNUMHD.NTX", "LAYBYACC.NTX"},
        "POSNUMHD");
  Setup(tTrackerChangeLog, aliases, "TRACKCHLOG.DBF", {});
  Setup(tMorvex, aliases, "Morvex.DBF", {});
}

std::vector<TXbDataSet*> TSDM::DataSets() {
  return {&tTracker,          &tTrackLog, &tClub,    &tVouchers, &tStorList,  &tPlu,
          &tDebtors,          &tStock,    &tInvHead, &tInvLine,  &tLaybyHead, &tPosHead,
          &tTrackerChangeLog, &tMorvex};
}

void TSDM::SetDataPath(const std::string& data_path, OperatorView& view) {
  BindToDataPath(DataSets(), data_path, view);
}

void RegisterShopperCommands(CommandTable& table, TSDM& sdm) {
  table.Add("SHOPPER", [&sdm](TRxTx& rx) { sdm.SHOPPER(rx); });
  table.Add("CLUB", [&sdm](TRxTx& rx) { sdm.CLUB(rx); });
  table.Add("VOUCHER", [&sdm](TRxTx& rx) { sdm.VOUCHER(rx); });
  table.Add("STOCK", [&sdm](TRxTx& rx) { sdm.STOCK(rx); });
  table.Add("DEBTOR", [&sdm](TRxTx& rx) { sdm.DEBTOR(rx); });
}

bool TSDM::LocateShopper(const std::string& number) {
  return LocateByColumn(tTracker, "ACCOUNTNUM", number);
}

bool TSDM::LocateClub(const std::string& code) {
  return LocateByColumn(tClub, "CLUB", code);
}

ClubRewards TSDM::ReadClubRewards(const std::string& code) {
  ClubRewards rewards;
  // The lookup reads the club table in record order and writes nothing, so the club's index
  // file, which only writes maintain, stays closed: no open of it and no index lock around
  // every record read.
  struct KeepIndexFiles {
    TXbDataSet& club;
    std::vector<std::string> files = club.IndexFiles();
    ~KeepIndexFiles() { club.SetIndexFiles(files); }
  } keep{tClub};
  tClub.SetIndexFiles({});
  tClub.Open();
  try {
    if (LocateClub(code)) {
      rewards.PointsDivisor = WholeNumber(tClub.FieldByName("CLUBPTS"));
      rewards.RewardThreshold = WholeNumber(tClub.FieldByName("CLUBREWRD"));
      rewards.RewardDollars = Money::FromDouble(tClub.FieldByName("CLUBDOLL").AsFloat());
    }
  } catch (...) {
    tClub.Close();
    throw;
  }
  tClub.Close();
  return rewards;
}

}  // namespace fidora
