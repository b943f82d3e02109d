// StockCommands: the STOCK family of the frequent-shopper module. It reads the store list and
// points the module's product and stock datasets at each store's own tables, takes its table
// names in the module's table-name locks and writes its errors to the module's status log; all
// must outlive it. Errors are answered with the handler's error line only (no OK line follows).
#pragma once

#include <optional>
#include <string>

#include "protocol/money.h"
#include "protocol/rx_tx.h"

namespace fidora {

class StatusLogFile;
class TCritical;
class TXbDataSet;

class StockCommands {
 public:
  StockCommands(TXbDataSet& stores, TXbDataSet& products, TXbDataSet& stock, TCritical& table_locks,
                StatusLogFile& log);

  void Look(TRxTx& rx);  // STOCK¦LOOK¦code: the product's stock in every store

 private:
  // The store's stock of the product; nothing when either of its tables lacks the product.
  std::optional<Money> StoreStock(const std::string& store, const std::string& code);

  TXbDataSet& stores_;
  TXbDataSet& products_;
  TXbDataSet& stock_;
  TCritical& table_locks_;
  StatusLogFile& status_log_;
};

}  // namespace fidora
