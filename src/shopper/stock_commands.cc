// STOCK LOOK: how much of one product every store of the group holds, in selling units. Each
// store of the store list has its own product table "plu__<store>" (order PSTCD<store>) and
// stock table "stock<first two characters of store>_" (order STCOD<same>_) in the data
// directory. An error is answered with the handler's error line and written to the status log.
#include "shopper/stock_commands.h"

#include <fmt/format.h>

#include <optional>

#include "engine/base/table_case.h"
#include "engine/table/xb_dataset.h"
#include "kit/handler_frame.h"
#include "protocol/field_helpers.h"
#include "shopper/column_money.h"

namespace fidora {

namespace {

// Points the dataset at a store's table and its one index file, in that index's order.
void UseStoreTable(TXbDataSet& dataset, const std::string& table, const std::string& order) {
  dataset.Close();
  dataset.SetTableName(table);
  dataset.SetIndexFiles({order + ".ntx"});
  dataset.SetIndexName(order);
}

// dividend ÷ divisor exactly, rounded once to four decimals (halves to even). Scaling the
// dividend by 10 000 makes the quotient of the two unit counts a count of ten-thousandths.
Money Divide(Money dividend, Money divisor) {
  return Money::AddQuotient(Money(), dividend * Money::kUnitsPerWhole, divisor.Units());
}

// The stock of the current product in selling units: TotalStock ÷ qtypersale, or TotalStock
// when qtypersale is 0.
Money SellingUnits(TXbDataSet& products, TXbDataSet& stock) {
  const Money total = ColumnMoney(stock, "TotalStock");
  const Money per_sale = ColumnMoney(products, "qtypersale");
  return per_sale == Money() ? total : Divide(total, per_sale);
}

}  // namespace

StockCommands::StockCommands(TXbDataSet& stores, TXbDataSet& products, TXbDataSet& stock,
                             TCritical& table_locks, StatusLogFile& log)
    : stores_(stores),
      products_(products),
      stock_(stock),
      table_locks_(table_locks),
      status_log_(log) {}

std::optional<Money> StockCommands::StoreStock(const std::string& store, const std::string& code) {
  const std::string prefix = store.substr(0, 2);
  UseStoreTable(products_, "plu__" + store, "PSTCD" + store);
  UseStoreTable(stock_, "stock" + prefix + "_", "STCOD" + prefix + "_");
  products_.Open();
  stock_.Open();
  std::optional<Money> units;
  if (products_.Find(code, true, false) && stock_.Find(TableUpperCase(code), true, false))
    units = SellingUnits(products_, stock_);
  products_.Close();
  stock_.Close();
  return units;
}

void StockCommands::Look(TRxTx& rx) {
  const std::string code = rx.Parser().Field(3);
  HandlerFrame frame{"TSDM", "STOCK_Look", TableNames({&stores_}), {&stores_, &products_, &stock_}};
  frame.log_errors = &status_log_;
  RunInFrame(table_locks_, rx, frame, [&] {
    // The block is added once every store was read: an error is answered by its line alone.
    std::vector<std::string> lines;
    stores_.Open();
    XbField& store = stores_.FieldByName("storenum");
    XbField& store_id = stores_.FieldByName("STORE_ID");
    for (stores_.First(); !stores_.Eof(); stores_.Next()) {
      if (const std::optional<Money> units = StoreStock(store.AsString(), code))
        lines.push_back(fmt::format("{}\xA6{}\xA6{}", store.AsString(), store_id.AsString(),
                                    units->TwoDecimals()));
    }
    stores_.Close();
    AddDataBlock(rx, lines);
    ReplyOK(rx);
  });
}

}  // namespace fidora
