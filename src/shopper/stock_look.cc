// STOCK LOOK: how much of one product every store of the group holds, in selling units. Each
// store of the store list has its own product table "plu__<store>" (order PSTCD<store>) and
// stock table "stock<first two characters of store>_" (order STCOD<same>_) in the data
// directory. An error is answered with the handler's error line and written to the status log.
#include <fmt/format.h>

#include <optional>

#include "engine/base/table_case.h"
#include "kit/handler_frame.h"
#include "protocol/field_helpers.h"
#include "shopper/column_money.h"
#include "shopper/shopper_module.h"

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

// The store's stock of the product; nothing when either of its tables lacks the product.
std::optional<Money> StoreStock(TSDM& module, const std::string& store, const std::string& code) {
  TXbDataSet& products = module.tPlu;
  TXbDataSet& stock = module.tStock;
  const std::string prefix = store.substr(0, 2);
  UseStoreTable(products, "plu__" + store, "PSTCD" + store);
  UseStoreTable(stock, "stock" + prefix + "_", "STCOD" + prefix + "_");
  products.Open();
  stock.Open();
  std::optional<Money> units;
  if (products.Find(code, true, false) && stock.Find(TableUpperCase(code), true, false))
    units = SellingUnits(products, stock);
  products.Close();
  stock.Close();
  return units;
}

}  // namespace

void TSDM::STOCK_Look(TRxTx& rx) {
  const std::string code = rx.Parser().Field(3);
  HandlerFrame frame{"TSDM", "STOCK_Look", TableNames({&tStorList}), {&tStorList, &tPlu, &tStock}};
  frame.log_errors = &status_log_;
  RunInFrame(table_locks_, rx, frame, [&] {
    // The block is added once every store was read: an error is answered by its line alone.
    std::vector<std::string> lines;
    tStorList.Open();
    XbField& store = tStorList.FieldByName("storenum");
    XbField& store_id = tStorList.FieldByName("STORE_ID");
    for (tStorList.First(); !tStorList.Eof(); tStorList.Next()) {
      if (const std::optional<Money> units = StoreStock(*this, store.AsString(), code))
        lines.push_back(fmt::format("{}\xA6{}\xA6{}", store.AsString(), store_id.AsString(),
                                    units->TwoDecimals()));
    }
    tStorList.Close();
    AddDataBlock(rx, lines);
    ReplyOK(rx);
  });
}

}  // namespace fidora
