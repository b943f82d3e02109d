// ShopperDollars: SHOPPER DOLLARS, a sale's effect on the shopper's dollars and club points.
// It works on the module's shopper, purchase-log and club datasets, takes its table names in
// the module's table-name locks and reports record locks that fail to the module's status log;
// all must outlive it.
#pragma once

#include "protocol/rx_tx.h"

namespace fidora {

class StatusLogFile;
class TCritical;
class TXbDataSet;

class ShopperDollars {
 public:
  ShopperDollars(TXbDataSet& shoppers, TXbDataSet& purchases, TXbDataSet& clubs,
                 TCritical& table_locks, StatusLogFile& log);

  void Dollars(TRxTx& rx);  // SHOPPER¦DOLLARS¦number¦amt¦fs¦net[¦docket]

 private:
  TXbDataSet& shoppers_;
  TXbDataSet& purchases_;
  TXbDataSet& clubs_;
  TCritical& table_locks_;
  StatusLogFile& status_log_;
};

}  // namespace fidora
