/*
 * Builds the frequent-shopper module and wires it to the command table. The constructor first
 * gives every dataset the shared file I/O, then hands each command family only the datasets it
 * uses, along with the table-name locks and the status log. Its body then gives each dataset its
 * table, index files and default order. DataSets lets KeepTablesIn and SetDataPath apply one step
 * to every table. The lookup methods only forward to the free functions with the dataset each one
 * needs.
 */
#include "shopper/shopper_module.h"

#include <string>

#include "kit/dataset_binding.h"
#include "shopper/shopper_auto_number.h"

namespace fidora {

namespace {

// Every dataset goes through this one path, so the module settings and aliases are always applied
// before the table name, index files and order are set.
void Setup(TXbDataSet& dataset, AliasTable& aliases, const std::string& table,
           std::vector<std::string> index_files, const std::string& order = "") {
  ApplyModuleSettings(dataset, &aliases);
  dataset.SetTableName(table);
  dataset.SetIndexFiles(index_files);
  dataset.SetIndexName(order);
}

}  // namespace

// Members are built in their declaration order in the header, not in the order of this list, so
// the families' references point at datasets that already exist.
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
      reads_(tTracker, table_locks, log),
      history_(tTrackLog, table_locks),
      dollars_(tTracker, tTrackLog, tClub, table_locks, log),
      edits_(tTracker, tTrackLog, tMorvex, table_locks, log),
      renumber_(tTracker, tTrackLog, tPosHead, tLaybyHead, tTrackerChangeLog, table_locks, log),
      offer_(tTracker, table_locks, log),
      club_(tClub, table_locks),
      voucher_(tVouchers, table_locks, log),
      debtor_(tDebtors, tInvHead, tInvLine, table_locks, log),
      stock_(tStorList, tPlu, tStock, table_locks, log) {
  // This runs after the families are built; they hold references, so they see the datasets as they
  // are configured here.
  Setup(tTracker, aliases, "TRACKER.DBF",
        {"TRAKNAME.NTX", "TRAKNUM.NTX", "TRAKPHON.NTX", "TRAKFNAM.NTX", "TRAKADR2.NTX",
         "TRAKADR1.NTX"});
  Setup(tTrackLog, aliases, "TRACKLOG.DBF", {"TRACKLOG.NTX", "TRAKHIST.NTX"});
  Setup(tClub, aliases, "CLUB.DBF", {"CLUB.NTX"});
  Setup(tVouchers, aliases, "VOUCHERS.DBF", {});
  Setup(tStorList, aliases, "Storlist.dbf", {});
  // tPlu starts on the same table as tStorList.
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

// A dataset added to the class must also be listed here; otherwise KeepTablesIn and SetDataPath
// skip it.
std::vector<TXbDataSet*> TSDM::DataSets() {
  return {&tTracker,          &tTrackLog, &tClub,    &tVouchers, &tStorList,  &tPlu,
          &tDebtors,          &tStock,    &tInvHead, &tInvLine,  &tLaybyHead, &tPosHead,
          &tTrackerChangeLog, &tMorvex};
}

void TSDM::KeepTablesIn(OpenTableCache* cache) {
  fidora::KeepTablesIn(DataSets(), cache);
}

void TSDM::SetDataPath(const std::string& data_path, OperatorView& view) {
  BindToDataPath(DataSets(), data_path, view);
}

// Each family name goes to the module's dispatcher for that family, which then picks the handler;
// the lambdas hold `sdm` by reference.
void RegisterShopperCommands(CommandTable& table, TSDM& sdm) {
  table.Add("SHOPPER", [&sdm](TRxTx& rx) { sdm.SHOPPER(rx); });
  table.Add("CLUB", [&sdm](TRxTx& rx) { sdm.CLUB(rx); });
  table.Add("VOUCHER", [&sdm](TRxTx& rx) { sdm.VOUCHER(rx); });
  table.Add("STOCK", [&sdm](TRxTx& rx) { sdm.STOCK(rx); });
  table.Add("DEBTOR", [&sdm](TRxTx& rx) { sdm.DEBTOR(rx); });
}

bool TSDM::LocateShopper(const std::string& number) {
  return fidora::LocateShopper(tTracker, number);
}

bool TSDM::LocateClub(const std::string& code) {
  return fidora::LocateClub(tClub, code);
}

ClubRewards TSDM::ReadClubRewards(const std::string& code) {
  return fidora::ReadClubRewards(tClub, code);
}

// The next number comes from the shopper dataset and the settings table together.
std::optional<std::string> TSDM::NextAutoNumber() {
  return fidora::NextAutoNumber(tTracker, tMorvex);
}

}  // namespace fidora
