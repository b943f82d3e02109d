// DebtorCommands: the DEBTOR family of the frequent-shopper module. It works on the module's
// debtor, invoice-header and invoice-line datasets, takes its table names in the module's
// table-name locks and reports record locks that fail to the module's status log; all must
// outlive it.
#pragma once

#include "protocol/rx_tx.h"

namespace fidora {

class StatusLogFile;
class TCritical;
class TXbDataSet;

class DebtorCommands {
 public:
  DebtorCommands(TXbDataSet& debtors, TXbDataSet& invoices, TXbDataSet& invoice_lines,
                 TCritical& table_locks, StatusLogFile& log);

  void DBalance(TRxTx& rx);    // DEBTOR¦DBALANCE¦number¦delta[¦SELL|PAY¦amount¦date]
  void OperDetail(TRxTx& rx);  // DEBTOR¦OPER_DETAIL, header and lines blocks: an invoice

 private:
  // The stored invoice (current in the invoice table) gets its debtor's balance and the
  // received amount owing; the received header gets its debtor's balance too.
  void RefreshInvoice(TXbDataSet& header);
  // The received header becomes a new invoice and every received line a row of its lines.
  void StoreNewInvoice(TRxTx& rx, TXbDataSet& header, TXbDataSet& lines);

  TXbDataSet& debtors_;
  TXbDataSet& invoices_;
  TXbDataSet& invoice_lines_;
  TCritical& table_locks_;
  StatusLogFile& status_log_;
};

}  // namespace fidora
