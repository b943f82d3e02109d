/*
 * Converts between a column's floating-point value and Money, through double both ways, on the
 * current record's field named by `column`.
 */
#include "shopper/column_money.h"

#include "engine/table/xb_dataset.h"

namespace fidora {

Money ColumnMoney(TXbDataSet& table, const std::string& column) {
  return Money::FromDouble(table.FieldByName(column).AsFloat());
}

void SetColumnMoney(TXbDataSet& table, const std::string& column, Money value) {
  table.FieldByName(column).SetAsFloat(value.ToDouble());
}

}  // namespace fidora
