/*
 * Converts the table's field lengths, decimals and dates to the int types the expression interface
 * uses.
 */
#include "engine/expr/dbf_table_access.h"

namespace fidora {

int DbfTableAccess::FieldLength(int field) const {
  return static_cast<int>(table_.FieldLength(field));
}

int DbfTableAccess::FieldDecimals(int field) const {
  return static_cast<int>(table_.FieldDecimals(field));
}

std::int32_t DbfTableAccess::FieldDayNumber(int field) const {
  return static_cast<std::int32_t>(table_.GetDate(field));
}

}  // namespace fidora
