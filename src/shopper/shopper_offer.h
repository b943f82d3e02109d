// ShopperOffer: SHOPPER OFFER, the shoppers' offer counters changed one at a time or all
// together. It works on the module's shopper dataset, takes its table names in the module's
// table-name locks and writes a pass over every shopper that stops to the module's status log;
// all must outlive it.
#pragma once

#include "protocol/rx_tx.h"

namespace fidora {

class StatusLogFile;
class TCritical;
class TXbDataSet;

class ShopperOffer {
 public:
  ShopperOffer(TXbDataSet& shoppers, TCritical& table_locks, StatusLogFile& log);

  // SHOPPER¦OFFER¦SINGLE¦number¦delta, ¦RESET, ¦ADJUST¦ratio: the offer counters.
  void Offer(TRxTx& rx);

 private:
  TXbDataSet& shoppers_;
  TCritical& table_locks_;
  StatusLogFile& status_log_;
};

}  // namespace fidora
