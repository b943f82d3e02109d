// ShopperReads: the SHOPPER commands that list and show shoppers and hand out purchase numbers.
// It works on the module's shopper dataset, takes its table names in the module's table-name
// locks and reports record locks that fail to the module's status log; all must outlive it.
#pragma once

#include "protocol/rx_tx.h"

namespace fidora {

class StatusLogFile;
class TCritical;
class TXbDataSet;

class ShopperReads {
 public:
  ShopperReads(TXbDataSet& shoppers, TCritical& table_locks, StatusLogFile& log);

  void Seq(TRxTx& rx);      // SHOPPER¦SEQ¦number: the next purchase number
  void Read(TRxTx& rx);     // SHOPPER¦READ [FILTER=...]: every shopper's record
  void ReadEx(TRxTx& rx);   // SHOPPER¦READEX¦number: one shopper's record
  void Summary(TRxTx& rx);  // SHOPPER¦SUMMARY: number and name of every shopper

 private:
  TXbDataSet& shoppers_;
  TCritical& table_locks_;
  StatusLogFile& status_log_;
};

}  // namespace fidora
