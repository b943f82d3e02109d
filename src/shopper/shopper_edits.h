// ShopperEdits: SHOPPER APPEND and EDIT, a new shopper or changed columns from NAME=value
// lines, with a purchase-log row for every balance adjustment. It works on the module's
// shopper, purchase-log and settings datasets, takes its table names in the module's
// table-name locks and writes the posts it cannot take back to the module's status log; all
// must outlive it.
#pragma once

#include "protocol/rx_tx.h"

namespace fidora {

class StatusLogFile;
class TCritical;
class TXbDataSet;

class ShopperEdits {
 public:
  ShopperEdits(TXbDataSet& shoppers, TXbDataSet& purchases, TXbDataSet& settings,
               TCritical& table_locks, StatusLogFile& log);

  // SHOPPER¦APPEND¦note, then accountnum=number and NAME=value lines: a new shopper
  // (accountnum=AUTO: numbered by NextAutoNumber).
  void Append(TRxTx& rx);
  // SHOPPER¦EDIT¦note, then accountnum=number and NAME=value lines: changed columns.
  void Edit(TRxTx& rx);

 private:
  TXbDataSet& shoppers_;
  TXbDataSet& purchases_;
  TXbDataSet& settings_;
  TCritical& table_locks_;
  StatusLogFile& status_log_;
};

}  // namespace fidora
