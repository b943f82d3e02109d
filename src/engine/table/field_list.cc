#include "engine/table/field_list.h"

#include <fmt/printf.h>

#include "engine/base/ansi_case.h"
#include "engine/table/dataset_error.h"

namespace fidora {

namespace {

TxFieldType TypeOf(char type, uint32_t length, uint32_t decimals, TxIntFields large_integer_as) {
  switch (type) {
    case 'N':
    case 'F':
      if (decimals > 0) return TxFieldType::Float;
      if (length <= 4) return TxFieldType::SmallInt;
      if (length <= 9) return TxFieldType::Integer;
      return large_integer_as == TxIntFields::asInteger    ? TxFieldType::Integer
             : large_integer_as == TxIntFields::asLargeInt ? TxFieldType::LargeInt
                                                           : TxFieldType::Float;
    case 'D':
      return TxFieldType::Date;
    case 'L':
      return TxFieldType::Boolean;
    case 'M':
      return TxFieldType::Memo;
    case 'B':
    case 'G':
      return TxFieldType::Blob;
    default:
      return TxFieldType::String;
  }
}

}  // namespace

void FieldList::Build(TXbDataSet& dataset, const TDbfFields& table, TxIntFields large_integer_as) {
  fields_.clear();
  fields_.reserve(static_cast<size_t>(table.FieldCount()));
  for (int n = 1; n <= table.FieldCount(); ++n) {
    const uint32_t length = table.FieldLength(n);
    fields_.emplace_back(
        dataset, n, table.FieldName(n),
        TypeOf(table.FieldType(n), length, table.FieldDecimals(n), large_integer_as),
        static_cast<int>(length));
  }
}

TXbField& FieldList::At(int i) {
  if (i < 0 || i >= Count()) throw EDatabaseError("List index out of bounds");
  return fields_[static_cast<size_t>(i)];
}

TXbField* FieldList::Find(const std::string& name) {
  for (TXbField& f : fields_)
    if (AnsiSameText(f.FieldName(), name)) return &f;
  return nullptr;
}

TXbField& FieldList::ByName(const std::string& name) {
  if (TXbField* f = Find(name)) return *f;
  throw EDatabaseError(fmt::sprintf("Field '%s' not found", name));
}

}  // namespace fidora
