// The key a person types for "seek", made comparable with the keys of an index: each part of
// the key expression that folds one of its fields, such as UPPER(NAME), folds its stretch of
// the typed key through the same function of the expression engine, so "smith" finds what the
// index keeps as "SMITH" whatever case rules the engine applies.
#pragma once

#include <string>

#include "engine/dbf/dbf_fields.h"

namespace fidora::tool {

// `key` (stored bytes) split along the parts of `key_expression` joined by "+", each as wide
// as the part's value on the table's current record; a part that is a one-argument function
// of a text field (UPPER(NAME)) gives its stretch through that function, every other stretch
// stays as typed.
std::string SeekKeyAsIndexed(TDbfFields& table, const std::string& key_expression,
                             const std::string& key);

}  // namespace fidora::tool
