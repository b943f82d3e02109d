/*
 * Binds expressions to one open table. Each field becomes a variable that reads the current record
 * buffer when evaluated, and six table functions read the table's position or resolve field names.
 * The constructor fills the link's own variable and function registries, and lookups go through
 * FindVariable, with a fallback to the first 10 characters, and FindFunction. The objects made
 * here hold references to the table or to the link itself, which is why the link cannot be copied.
 */
#include "engine/expr/exp_user_link.h"

#include "engine/base/table_case.h"
#include "engine/base/xb_error.h"
#include "engine/expr/exp_node.h"
#include "engine/expr/exp_text.h"

namespace fidora {

// Width and decimals are read from the field descriptor once, and type_ caches the type letter so
// Evaluate switches on it without asking the table again.
TxlDBFFieldVars::TxlDBFFieldVars(const TableAccess& table, int field, std::string names)
    : TxUserDefFieldVar(std::move(names), table.FieldLength(field), table.FieldDecimals(field)),
      table_(table),
      field_(field),
      type_(table.FieldType(field)) {}

ExpValue TxlDBFFieldVars::Evaluate() const {
  switch (type_) {
    // The raw bytes are copied, trailing blanks included, because the view is valid only until the
    // record changes.
    case 'C':
      return ExpValue::OfText(std::string(table_.FieldBytes(field_)));
    case 'D':
      return ExpValue::OfDate(table_.FieldDayNumber(field_));
    case 'F':
    case 'I':
    case 'N':
    case 'Y':
      return ExpValue::OfNumber(table_.FieldNumber(field_));
    case 'L':
      return ExpValue::OfBoolean(table_.FieldLogical(field_));
    case 'M':
      return ExpValue::OfText(table_.FieldMemo(field_));
    // Any other type letter gives a Memo value that carries the raw bytes uninterpreted.
    default:
      return ExpValue{ExpType::Memo, 0, false, std::string(table_.FieldBytes(field_))};
  }
}

namespace {
// RECNO(), DELETED(), BOF(), EOF(): the table's position and the buffer's deletion flag.
class TxlDBFRecNo final : public TxUserDefFunction {
 public:
  explicit TxlDBFRecNo(const TableAccess& t) : TxUserDefFunction("RECNO"), table_(t) {}
  ExpValue Evaluate(const TxExpFunction&) const override {
    return ExpValue::OfNumber(static_cast<double>(table_.RecNo()));
  }

 private:
  const TableAccess& table_;
};

class TxlDBFDeleted final : public TxUserDefFunction {
 public:
  explicit TxlDBFDeleted(const TableAccess& t) : TxUserDefFunction("DELETED"), table_(t) {}
  ExpValue Evaluate(const TxExpFunction&) const override {
    return ExpValue::OfBoolean(table_.IsDeleted());
  }

 private:
  const TableAccess& table_;
};

class TxlDBFBOF final : public TxUserDefFunction {
 public:
  explicit TxlDBFBOF(const TableAccess& t) : TxUserDefFunction("BOF"), table_(t) {}
  ExpValue Evaluate(const TxExpFunction&) const override {
    return ExpValue::OfBoolean(table_.IsBof());
  }

 private:
  const TableAccess& table_;
};

class TxlDBFEOF final : public TxUserDefFunction {
 public:
  explicit TxlDBFEOF(const TableAccess& t) : TxUserDefFunction("EOF"), table_(t) {}
  ExpValue Evaluate(const TxExpFunction&) const override {
    return ExpValue::OfBoolean(table_.IsEof());
  }

 private:
  const TableAccess& table_;
};

// TYPE(name): the field's type letter; an unknown name is a field error of the table.
class TxlDBFType final : public TxUserDefFunction {
 public:
  explicit TxlDBFType(const TxExpUserLink& l) : TxUserDefFunction("TYPE"), link_(l) {}
  ExpValue Evaluate(const TxExpFunction& call) const override {
    // The argument is upper-cased before the lookup, and the message uses that same text, so
    // TYPE("qty") on a table without the field names the field QTY after the file path.
    const std::string name = TableUpperCase(call.TextArg(1));
    const int field = link_.FieldNumber(name);
    if (field == 0) {
      throw EXbError(XbErrorKind::kNotFound,
                     "There is no field name " + link_.Table().FilePath() + "->" + name);
    }
    return ExpValue::OfText(std::string(1, link_.Table().FieldType(field)));
  }

 private:
  const TxExpUserLink& link_;
};

// FIELDNO(name): the field's number from 1, 0 when there is none.
class TxlDBFFieldNo final : public TxUserDefFunction {
 public:
  explicit TxlDBFFieldNo(const TxExpUserLink& l) : TxUserDefFunction("FIELDNO"), link_(l) {}
  ExpValue Evaluate(const TxExpFunction& call) const override {
    // An unknown name is no error here: FieldNumber's 0 is returned as the number.
    return ExpValue::OfNumber(link_.FieldNumber(TableUpperCase(call.TextArg(1))));
  }

 private:
  const TxExpUserLink& link_;
};
}  // namespace

TxExpUserLink::TxExpUserLink(const TableAccess& table, const std::string& alias, FileIo& io)
    : table_(table), io_(io) {
  const std::string upperAlias = TableUpperCase(alias);
  for (int field = 1; field <= table.FieldCount(); ++field) {
    // Trailing blanks are trimmed and the name is upper-cased, so a field "Name" padded with
    // blanks under alias cust is registered as NAME and CUST.NAME; with an empty alias, only NAME
    // is registered.
    const std::string name = TableUpperCase(TrimRight(table.FieldName(field)));
    std::string names = name;
    if (!upperAlias.empty()) names += ";" + upperAlias + "." + name;
    // Because Add assigns, a later field with the same trimmed name replaces the earlier one under
    // that key.
    variables_.Add(std::make_shared<TxlDBFFieldVars>(table, field, names));
  }
  functions_.Add(std::make_shared<TxlDBFRecNo>(table));
  functions_.Add(std::make_shared<TxlDBFDeleted>(table));
  functions_.Add(std::make_shared<TxlDBFBOF>(table));
  functions_.Add(std::make_shared<TxlDBFEOF>(table));
  // TYPE and FIELDNO keep a reference to this link rather than to the table, since they need
  // FieldNumber.
  functions_.Add(std::make_shared<TxlDBFType>(*this));
  functions_.Add(std::make_shared<TxlDBFFieldNo>(*this));
}

std::shared_ptr<const TxUserDefFieldVar> TxExpUserLink::FindVariable(
    const std::string& upperName) const {
  if (auto variable = variables_.Find(upperName)) return variable;
  // The retry happens only for names longer than 10, so ACCOUNTNUMBER is looked up again as
  // ACCOUNTNUM; an alias-qualified name is cut the same way and matches only if the cut text is
  // itself registered.
  if (upperName.size() > 10) return variables_.Find(upperName.substr(0, 10));
  return nullptr;
}

std::shared_ptr<const TxUserDefFunction> TxExpUserLink::FindFunction(
    const std::string& upperName) const {
  return functions_.Find(upperName);
}

int TxExpUserLink::FieldNumber(const std::string& name) const {
  // A linear scan that trims and upper-cases both sides the same way registration does, so the
  // caller's case does not matter and the lowest-numbered matching field is returned.
  const std::string wanted = TableUpperCase(TrimRight(name));
  for (int field = 1; field <= table_.FieldCount(); ++field) {
    if (TableUpperCase(TrimRight(table_.FieldName(field))) == wanted) return field;
  }
  return 0;
}

}  // namespace fidora
