// TSDM: the frequent-shopper module. It owns the datasets of the shopper service's tables,
// each made with its table, index files and default order, and answers the command families
// SHOPPER, CLUB, VOUCHER, DEBTOR and STOCK.
//
// The handlers live in a class per command family (SHOPPER's split by concern: shopper_reads.h,
// shopper_history.h, shopper_dollars.h, shopper_edits.h, shopper_renumber.h, shopper_offer.h;
// club_commands.h, voucher_commands.h, debtor_commands.h, stock_commands.h), each holding the
// datasets and services it uses; the module's handler names forward to them. Every handler checks
// its request's shape, then does its work in the handler frame (kit/handler_frame.h), which holds
// the handler's table-name locks, turns errors into "STAT¦TSDM.<handler> - <message>" and closes
// the tables on every path. A new handler is a member function of its family, a forwarding name
// here, a row in its family's table (shopper_families.cc) and a frame around its work; handlers
// that wait for a record lock call LockRecordOrFail (TDM.RLock) first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/table/xb_dataset.h"
#include "kit/command_table.h"
#include "protocol/rx_tx.h"
#include "shopper/club_commands.h"
#include "shopper/debtor_commands.h"
#include "shopper/shopper_dollars.h"
#include "shopper/shopper_edits.h"
#include "shopper/shopper_history.h"
#include "shopper/shopper_lookups.h"
#include "shopper/shopper_offer.h"
#include "shopper/shopper_reads.h"
#include "shopper/shopper_renumber.h"
#include "shopper/stock_commands.h"
#include "shopper/voucher_commands.h"

namespace fidora {

class FileIo;
class TCritical;
class AliasTable;
class OperatorView;
class StatusLogFile;

class TSDM {
 public:
  // Every dataset of the module goes through `io`; its status-log lines go to `log`; handlers
  // take their table names in `table_locks`; database names are looked up in `aliases`. All
  // must outlive the module. Records are locked as TDM.RLock does (LockRecordOrFail,
  // kit/record_lock.h).
  TSDM(FileIo& io, StatusLogFile& log, TCritical& table_locks, AliasTable& aliases);
  TSDM(const TSDM&) = delete;
  TSDM& operator=(const TSDM&) = delete;

  // Lets every dataset keep its table open between requests in `cache` (dataset_binding.h).
  void KeepTablesIn(OpenTableCache* cache);
  // Binds every dataset to the data directory (kit/dataset_binding.h); a dataset found open is
  // reported to `view`.
  void SetDataPath(const std::string& data_path, OperatorView& view);

  // The module's datasets in declaration order.
  std::vector<TXbDataSet*> DataSets();

  // ---- command families ----
  void SHOPPER(TRxTx& rx);  // field style
  void CLUB(TRxTx& rx);     // token style
  void VOUCHER(TRxTx& rx);  // token style
  void DEBTOR(TRxTx& rx);   // field style
  void STOCK(TRxTx& rx);    // token style

  // ---- SHOPPER handlers ----
  void SHOPPER_Seq(TRxTx& rx) { reads_.Seq(rx); }
  void SHOPPER_Read(TRxTx& rx) { reads_.Read(rx); }
  void SHOPPER_ReadEx(TRxTx& rx) { reads_.ReadEx(rx); }
  void SHOPPER_Summary(TRxTx& rx) { reads_.Summary(rx); }
  void SHOPPER_History(TRxTx& rx) { history_.History(rx); }
  void SHOPPER_Dollars(TRxTx& rx) { dollars_.Dollars(rx); }
  void SHOPPER_Append(TRxTx& rx) { edits_.Append(rx); }
  void SHOPPER_Edit(TRxTx& rx) { edits_.Edit(rx); }
  void SHOPPER_EditNumber(TRxTx& rx) { renumber_.EditNumber(rx); }
  void SHOPPER_Offer(TRxTx& rx) { offer_.Offer(rx); }

  // ---- CLUB handlers ----
  void CLUB_Summary(TRxTx& rx) { club_.Summary(rx); }

  // ---- VOUCHER handlers ----
  void VOUCHER_Add(TRxTx& rx) { voucher_.Add(rx); }
  void VOUCHER_Unused(TRxTx& rx) { voucher_.Unused(rx); }

  // ---- DEBTOR handlers ----
  void DEBTOR_DBalance(TRxTx& rx) { debtor_.DBalance(rx); }
  void DEBTOR_Oper_Detail(TRxTx& rx) { debtor_.OperDetail(rx); }

  // ---- STOCK handlers ----
  void STOCK_Look(TRxTx& rx) { stock_.Look(rx); }

  // ---- lookups shared by the handlers (shopper_lookups.h, shopper_auto_number.h) ----
  // LocateShopper on the shopper dataset; the found record stays current.
  bool LocateShopper(const std::string& number);
  // LocateClub on the club dataset.
  bool LocateClub(const std::string& code);
  // ReadClubRewards from the club dataset.
  ClubRewards ReadClubRewards(const std::string& code);
  // NextAutoNumber from the shopper dataset (open in the order TRAKNUM) and the settings.
  std::optional<std::string> NextAutoNumber();

  TXbDataSet tTracker;           // TRACKER.DBF, six index files
  TXbDataSet tTrackLog;          // TRACKLOG.DBF
  TXbDataSet tClub;              // CLUB.DBF
  TXbDataSet tVouchers;          // VOUCHERS.DBF
  TXbDataSet tStorList;          // Storlist.dbf
  TXbDataSet tPlu;               // a store's product table, named per store
  TXbDataSet tDebtors;           // DEBTORS.DBF, order ACCTNUM
  TXbDataSet tStock;             // a store's stock table, named per store
  TXbDataSet tInvHead;           // INVHEAD.DBF, order InvNumHD
  TXbDataSet tInvLine;           // INVLINE.DBF, order INVNUMLN
  TXbDataSet tLaybyHead;         // LAYBYHED.DBF, order LYBNUMHD
  TXbDataSet tPosHead;           // POSHEAD.DBF, order POSNUMHD
  TXbDataSet tTrackerChangeLog;  // TRACKCHLOG.DBF
  TXbDataSet tMorvex;            // Morvex.DBF, the settings table

 private:
  // The families, made after the datasets they hold.
  ShopperReads reads_;
  ShopperHistory history_;
  ShopperDollars dollars_;
  ShopperEdits edits_;
  ShopperRenumber renumber_;
  ShopperOffer offer_;
  ClubCommands club_;
  VoucherCommands voucher_;
  DebtorCommands debtor_;
  StockCommands stock_;
};

// Adds the module's families, SHOPPER, CLUB, VOUCHER, STOCK and DEBTOR, to `table`; `sdm` must
// outlive the table.
void RegisterShopperCommands(CommandTable& table, TSDM& sdm);

}  // namespace fidora
