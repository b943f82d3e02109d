// An expression typed on the command line, compiled against an open table the way the server
// compiles filters and index keys. Errors name the expression: 'filter "X = 1": no field X in
// table /data/CLUB.dbf', or the expression engine's own message after the expression.
#pragma once

#include <string>

#include "engine/base/xb_error.h"
#include "engine/dbf/dbf_fields.h"
#include "engine/expr/dbf_table_access.h"
#include "engine/expr/exp_handler.h"
#include "engine/expr/exp_user_link.h"

namespace fidora::tool {

class BoundExpression {
 public:
  // `what` says what the expression is for ("filter", "expression"); `text` is the stored
  // bytes (see StoredFromInput). Raises EXbError on a compile error.
  BoundExpression(TDbfFields& table, const std::string& what, const std::string& text);

  // The value on the table's current record; an evaluation error names the expression.
  ExpValue Evaluate();
  const TxExpHandler& handler() const { return handler_; }

  // EXbError of kind `kind` with the message `message` prefixed by the expression.
  [[noreturn]] void Fail(XbErrorKind kind, const std::string& message) const;

 private:
  DbfTableAccess access_;
  TxExpUserLink link_;
  TxExpHandler handler_;
  std::string what_;
  std::string text_;
  std::string table_path_;
};

// "no field NAME in table PATH", the tool's word for a field name a table lacks.
std::string NoFieldMessage(const std::string& name, const std::string& table_path);

}  // namespace fidora::tool
