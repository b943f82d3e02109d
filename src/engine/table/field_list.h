// The typed fields of an open dataset: one XbField per field of the table, in table order,
// made when the dataset opens and dropped when it closes. The type of each follows the
// table's descriptor (numbers by length and decimals, long integers as the dataset's
// LargeIntegerAs says).
#pragma once

#include <string>
#include <vector>

#include "engine/dbf/dbf_fields.h"
#include "engine/table/xb_field.h"

namespace fidora {

class TXbDataSet;

enum class TxIntFields { asInteger, asLargeInt, asFloat };

class FieldList {
 public:
  void Build(TXbDataSet& dataset, const TDbfFields& table, TxIntFields large_integer_as);
  void Clear() { fields_.clear(); }
  int Count() const { return static_cast<int>(fields_.size()); }
  // 0-based; "List index out of bounds".
  XbField& At(int i);
  // Compared case-insensitively; nullptr when none.
  XbField* Find(const std::string& name);
  // "Field '%s' not found" for an unknown name.
  XbField& ByName(const std::string& name);

 private:
  std::vector<XbField> fields_;
};

}  // namespace fidora
