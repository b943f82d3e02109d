// VoucherCommands: the VOUCHER family of the frequent-shopper module. It works on the module's
// voucher dataset, takes its table names in the module's table-name locks and writes its errors
// to the module's status log; all must outlive it. Errors are answered with the handler's error
// line only (no OK line follows).
#pragma once

#include "protocol/rx_tx.h"

namespace fidora {

class StatusLogFile;
class TCritical;
class TXbDataSet;

class VoucherCommands {
 public:
  VoucherCommands(TXbDataSet& vouchers, TCritical& table_locks, StatusLogFile& log);

  void Add(TRxTx& rx);     // VOUCHER¦ADD¦number[¦amount]: add, or ask the balance
  void Unused(TRxTx& rx);  // VOUCHER¦UNUSED: every voucher with a value left

 private:
  TXbDataSet& vouchers_;
  TCritical& table_locks_;
  StatusLogFile& status_log_;
};

}  // namespace fidora
