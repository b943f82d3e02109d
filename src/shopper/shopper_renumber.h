// ShopperRenumber: SHOPPER EDIT_NUMBER, a shopper moved to a new number together with its
// sales, lay-bys and purchase-log rows, and the change logged. It works on the module's
// shopper, purchase-log, sale-header, lay-by-header and change-log datasets, takes its table
// names in the module's table-name locks and writes a renumbering that stops to the module's
// status log; all must outlive it.
#pragma once

#include "protocol/rx_tx.h"

namespace fidora {

class StatusLogFile;
class TCritical;
class TXbDataSet;

class ShopperRenumber {
 public:
  ShopperRenumber(TXbDataSet& shoppers, TXbDataSet& purchases, TXbDataSet& sales,
                  TXbDataSet& laybys, TXbDataSet& change_log, TCritical& table_locks,
                  StatusLogFile& log);

  // SHOPPER¦EDIT_NUMBER¦old¦new¦clerk: the shopper, its sales, lay-bys and purchase-log rows
  // move to the new number; the change log gets a row.
  void EditNumber(TRxTx& rx);

 private:
  TXbDataSet& shoppers_;
  TXbDataSet& purchases_;
  TXbDataSet& sales_;
  TXbDataSet& laybys_;
  TXbDataSet& change_log_;
  TCritical& table_locks_;
  StatusLogFile& status_log_;
};

}  // namespace fidora
