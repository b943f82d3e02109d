/*
 * Builds the dataset's XbField vector from the table's 1-based field descriptors. Each
 * descriptor's type letter, length and decimals are mapped to a FieldKind. Fields are then looked
 * up by 0-based index or by case-insensitive name.
 */
#include "engine/table/field_list.h"

#include <fmt/printf.h>

#include "engine/base/ansi_case.h"
#include "engine/table/dataset_error.h"

namespace fidora {

namespace {

FieldKind TypeOf(char type, uint32_t length, uint32_t decimals, TxIntFields large_integer_as) {
  switch (type) {
    case 'N':
    case 'F':
      // A number with decimals is Float. Otherwise its width decides: up to 4 is SmallInt, 5 to 9
      // is Integer, and wider ones follow large_integer_as. For example, N,12,0 with asLargeInt
      // gives LargeInt, and with asFloat gives Float.
      if (decimals > 0) return FieldKind::Float;
      if (length <= 4) return FieldKind::SmallInt;
      if (length <= 9) return FieldKind::Integer;
      return large_integer_as == TxIntFields::asInteger    ? FieldKind::Integer
             : large_integer_as == TxIntFields::asLargeInt ? FieldKind::LargeInt
                                                           : FieldKind::Float;
    case 'D':
      return FieldKind::Date;
    case 'L':
      return FieldKind::Boolean;
    case 'M':
      return FieldKind::Memo;
    case 'B':
    case 'G':
      return FieldKind::Blob;
    default:
      // Any other letter, 'C' included, gives a String field.
      return FieldKind::String;
  }
}

}  // namespace

void FieldList::Build(TXbDataSet& dataset, const TDbfFields& table, TxIntFields large_integer_as) {
  fields_.clear();
  fields_.reserve(static_cast<size_t>(table.FieldCount()));
  // Table fields are numbered from 1, so field n lands at index n - 1 of fields_, which At and
  // Count use.
  for (int n = 1; n <= table.FieldCount(); ++n) {
    const uint32_t length = table.FieldLength(n);
    fields_.emplace_back(
        dataset, n, table.FieldName(n),
        TypeOf(table.FieldType(n), length, table.FieldDecimals(n), large_integer_as),
        static_cast<int>(length));
  }
}

XbField& FieldList::At(int i) {
  // Checked against the list's size, so a bad index throws instead of reading past the vector.
  if (i < 0 || i >= Count()) throw EDatabaseError("List index out of bounds");
  return fields_[static_cast<size_t>(i)];
}

XbField* FieldList::Find(const std::string& name) {
  for (XbField& f : fields_)
    if (AnsiSameText(f.FieldName(), name)) return &f;
  return nullptr;
}

XbField& FieldList::ByName(const std::string& name) {
  if (XbField* f = Find(name)) return *f;
  throw EDatabaseError(fmt::sprintf("Field '%s' not found", name));
}

}  // namespace fidora
