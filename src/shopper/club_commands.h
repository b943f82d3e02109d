// ClubCommands: the CLUB family of the frequent-shopper module. It works on the module's club
// dataset and takes its table names in the module's table-name locks; both must outlive it.
#pragma once

#include "protocol/rx_tx.h"

namespace fidora {

class TCritical;
class TXbDataSet;

class ClubCommands {
 public:
  ClubCommands(TXbDataSet& clubs, TCritical& table_locks);

  void Summary(TRxTx& rx);  // CLUB¦SUMMARY: code and description of every club

 private:
  TXbDataSet& clubs_;
  TCritical& table_locks_;
};

}  // namespace fidora
