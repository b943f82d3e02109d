// DEBTOR OPER_DETAIL: an invoice raised at a terminal, sent as a header block and a lines
// block, is stored in INVHEAD.DBF and INVLINE.DBF with the debtor's balance recorded on it;
// an invoice sent again only has that balance and its amount owing refreshed.
//
// The received blocks become the temporary tables "tmpinvhd.dbf" and "tmpinvln.dbf" in the
// process's current directory (they stay there after the request). Both blocks are read and
// checked before anything is written to the invoice tables.
#include "engine/table/xb_dataset.h"
#include "kit/handler_frame.h"
#include "kit/module_errors.h"
#include "kit/record_lock.h"
#include "shopper/column_money.h"
#include "shopper/debtor_commands.h"
#include "shopper/request_tables.h"

namespace fidora {

namespace {

constexpr std::string_view kName = "DEBTOR_Oper_Detail";

// The columns the received header must have; a missing one raises "Field '%s' not found".
void CheckHeaderColumns(TXbDataSet& header) {
  for (const char* column : {"NUMBER", "CUSTOMER", "ACCBAL", "OWING"}) header.FieldByName(column);
}

// Loads the header block into `header` and leaves it open on the received header record.
void LoadHeader(TRxTx& rx, TXbDataSet& header) {
  if (!LoadTableFromRequest(rx, header)) throw EDataModule("The request has no invoice header");
  header.Open();
  if (header.Eof()) throw EDataModule("The invoice header block holds no record");
  CheckHeaderColumns(header);
}

// True when a line below the cursor begins a block (FindLine would wrap round to the header).
bool BlockFollows(const TRxTx& rx) {
  const RequestLines& lines = rx.Request();
  for (size_t i = static_cast<size_t>(rx.LineIndex) + 1; i < lines.size(); ++i)
    if (lines.View(i).starts_with("DATA")) return true;
  return false;
}

void LoadLines(TRxTx& rx, TXbDataSet& lines) {
  if (!BlockFollows(rx) || !LoadTableFromRequest(rx, lines))
    throw EDataModule("The request has no invoice lines");
}

// TDM.RLock of the current record; a table without one (an empty table) has nothing to lock.
void LockCurrent(TXbDataSet& table, StatusLogFile& log) {
  if (table.RecNo() > 0) LockRecordOrFail(table, log);
}

// Moves the debtor table to the debtor named in the invoice's CUSTOMER column.
bool FindDebtor(TXbDataSet& debtors, TXbDataSet& invoice) {
  return debtors.Locate("ACCOUNTNUM", {invoice.FieldByName("CUSTOMER").Value()});
}

// The invoice's ACCBAL := the current debtor's CURRENTBAL.
void RecordBalance(TXbDataSet& invoice, TXbDataSet& debtors) {
  invoice.Edit();
  SetColumnMoney(invoice, "ACCBAL", ColumnMoney(debtors, "CURRENTBAL"));
  invoice.Post();
}

}  // namespace

// The stored invoice (current in the invoice table) gets its debtor's balance and the received
// amount owing; the received header gets its debtor's balance too. No lines are written.
void DebtorCommands::RefreshInvoice(TXbDataSet& header) {
  LockRecordOrFail(invoices_, status_log_);
  LockCurrent(header, status_log_);
  LockCurrent(debtors_, status_log_);
  if (FindDebtor(debtors_, invoices_)) RecordBalance(invoices_, debtors_);
  if (FindDebtor(debtors_, header)) RecordBalance(header, debtors_);
  debtors_.Unlock();
  header.Unlock();
  const Money owing = ColumnMoney(header, "OWING");
  if (owing != ColumnMoney(invoices_, "OWING")) {
    invoices_.Edit();
    SetColumnMoney(invoices_, "OWING", owing);
    invoices_.Post();
  }
  invoices_.Unlock();
}

// The received header, with its debtor's balance, becomes a new row of INVHEAD.DBF and every
// received line a row of INVLINE.DBF.
void DebtorCommands::StoreNewInvoice(TRxTx& rx, TXbDataSet& header, TXbDataSet& lines) {
  LoadLines(rx, lines);
  LockCurrent(invoices_, status_log_);
  LockCurrent(header, status_log_);
  LockCurrent(debtors_, status_log_);
  if (FindDebtor(debtors_, header)) RecordBalance(header, debtors_);
  debtors_.Unlock();
  header.Unlock();
  CopyRecordByName(header, invoices_);
  invoices_.Unlock();
  lines.Open();
  invoice_lines_.Open();
  LockCurrent(invoice_lines_, status_log_);
  for (lines.First(); !lines.Eof(); lines.Next()) CopyRecordByName(lines, invoice_lines_);
  invoice_lines_.Unlock();
}

void DebtorCommands::OperDetail(TRxTx& rx) {
  // Made without a database name: the temporary tables lie in the current directory.
  TXbDataSet header(invoices_.Io()), lines(invoices_.Io());
  header.SetTableName("tmpinvhd.dbf");
  lines.SetTableName("tmpinvln.dbf");
  RunInFrame(table_locks_, rx,
             {"TSDM",
              kName,
              TableNames({&invoices_, &invoice_lines_, &debtors_}),
              {&invoices_, &invoice_lines_, &debtors_, &header, &lines}},
             [&] {
               LoadHeader(rx, header);
               invoices_.Open();
               debtors_.Open();
               if (invoices_.Locate("NUMBER", {header.FieldByName("NUMBER").Value()}))
                 RefreshInvoice(header);
               else
                 StoreNewInvoice(rx, header, lines);
               header.Close();
               lines.Close();
               invoices_.Close();
               invoice_lines_.Close();
               debtors_.Close();
               ReplyOK(rx);
             });
}

}  // namespace fidora
