// ShopperHistory: SHOPPER HISTORY, a shopper's newest dockets from the purchase log. It works
// on the module's purchase-log dataset and takes its table names in the module's table-name
// locks; both must outlive it.
#pragma once

#include "protocol/rx_tx.h"

namespace fidora {

class TCritical;
class TXbDataSet;

class ShopperHistory {
 public:
  ShopperHistory(TXbDataSet& purchases, TCritical& table_locks);

  void History(TRxTx& rx);  // SHOPPER¦HISTORY¦number¦count: the newest dockets

 private:
  TXbDataSet& purchases_;
  TCritical& table_locks_;
};

}  // namespace fidora
