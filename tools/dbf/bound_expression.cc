/*
 * Compiles a command-line expression against a table and rethrows any engine error, from compiling
 * or evaluating, with the expression's purpose and shown text in front.
 */
#include "tools/dbf/bound_expression.h"

#include <fmt/format.h>

#include "engine/base/xb_error.h"
#include "tools/dbf/text_coding.h"

namespace fidora::tool {

std::string NoFieldMessage(const std::string& name, const std::string& table_path) {
  return fmt::format("no field {} in table {}", name, table_path);
}

// Declaration order builds access_ before link_, which uses it; the body runs after every member,
// so Fail can read what_ and text_.
BoundExpression::BoundExpression(TDbfFields& table, const std::string& what,
                                 const std::string& text)
    : access_(table),
      link_(access_, table.table_name(), table.io()),
      what_(what),
      text_(text),
      table_path_(table.path()) {
  try {
    handler_.Create(&link_, table.table_name(), text);
  } catch (const EXbUnknownName& e) {
    Fail(XbErrorKind::kNotFound, NoFieldMessage(e.name(), table_path_));
  } catch (const EXbError& e) {
    Fail(e.kind(), e.what());
  }
}

ExpValue BoundExpression::Evaluate() {
  try {
    return handler_.Evaluate();
  } catch (const EXbError& e) {
    Fail(e.kind(), e.what());
  }
}

void BoundExpression::Fail(XbErrorKind kind, const std::string& message) const {
  throw EXbError(kind, fmt::format("{} \"{}\": {}", what_, ShownFromStored(text_), message));
}

}  // namespace fidora::tool
