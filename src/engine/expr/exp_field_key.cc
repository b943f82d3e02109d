/*
 * Recognises a compiled expression made of plain, UPPER, DTOS or STR field parts joined by "+",
 * and rebuilds its text from the current record without walking the tree. Recognise walks the tree
 * once through Collect and CollectCall, recording one Part per leaf from left to right and giving
 * up at the first node of any other shape. Evaluate first fills the DTOS and STR texts from right
 * to left, so a failing conversion raises in the evaluator's order, and only then concatenates the
 * parts.
 */
#include "engine/expr/exp_field_key.h"

#include "engine/base/table_case.h"
#include "engine/expr/exp_user_link.h"
#include "engine/expr/udf_library.h"

namespace fidora {

namespace {

const TxExpBaseObject* WithoutParentheses(const TxExpBaseObject* node) {
  while (node && dynamic_cast<const TxExpContainer*>(node)) node = node->Left();
  return node;
}

bool IsLibraryFunction(const TxExpFunction& call, const char* name) {
  // Matches by identity with the globally registered function object, so another function that
  // shares the name is not taken for it.
  return &call.Function() == TxFunctionReg::Global().Find(name).get();
}

// A number literal's value, or nullopt for any other node.
std::optional<double> LiteralNumber(const TxExpBaseObject* node) {
  if (!dynamic_cast<const TxExpNumLit*>(node)) return std::nullopt;
  // Evaluating a literal reads no record, so its value can be fixed at recognition time.
  return node->Evaluate().number;
}

}  // namespace

std::optional<FieldKey> FieldKey::Recognise(const TxExpHandler& expression) {
  if (!expression.Link() || !expression.HasTree()) return std::nullopt;
  FieldKey key(expression.Link()->Table());
  if (!key.Collect(expression.Tree())) return std::nullopt;
  // One slot per part; only the DTOS and STR slots are ever written.
  key.converted_.resize(key.parts_.size());
  return key;
}

// The field a node reads when it is a field of the table of the given type, else 0.
int FieldKey::FieldOf(const TxExpBaseObject* node, char type) const {
  const auto* var = dynamic_cast<const TxExpFieldvar*>(WithoutParentheses(node));
  if (!var) return 0;
  const auto* field = dynamic_cast<const TxlDBFFieldVars*>(&var->Variable());
  // A variable that is not a table field, or a field of another type, rejects the part.
  if (!field || table_->FieldType(field->Field()) != type) return 0;
  return field->Field();
}

bool FieldKey::Collect(const TxExpBaseObject* node) {
  node = WithoutParentheses(node);
  if (const auto* op = dynamic_cast<const TxExpOperator*>(node)) {
    // Only an Add with both operands qualifies; the left side is collected before the right so
    // parts_ keeps text order, and any other operator rejects the whole expression.
    return op->Operator() == TxExpOperator::Op::Add && op->Left() && op->Right() &&
           Collect(op->Left()) && Collect(op->Right());
  }
  if (const auto* call = dynamic_cast<const TxExpFunction*>(node)) return CollectCall(*call);
  const int field = FieldOf(node, 'C');
  if (field == 0) return false;
  parts_.push_back({Kind::kField, field});
  return true;
}

bool FieldKey::CollectCall(const TxExpFunction& call) {
  if (IsLibraryFunction(call, "UPPER") || IsLibraryFunction(call, "DTOS")) {
    const bool upper = IsLibraryFunction(call, "UPPER");
    // UPPER needs a C field and DTOS a D field, each as its only argument.
    const int field = call.ArgCount() == 1 ? FieldOf(call.ArgNode(1), upper ? 'C' : 'D') : 0;
    if (field == 0) return false;
    parts_.push_back({upper ? Kind::kUpper : Kind::kDtos, field});
    return true;
  }
  // STR takes at most three arguments, and the second and third, when present, must be number
  // literals.
  if (!IsLibraryFunction(call, "STR") || call.ArgCount() > 3) return false;
  int field = FieldOf(call.ArgNode(1), 'N');
  // An N field is tried first, then an F field.
  if (field == 0) field = FieldOf(call.ArgNode(1), 'F');
  if (field == 0) return false;
  Part part{Kind::kStr, field, &call};
  // As STR reads them: without a width the decimals are 0 whatever is given.
  for (int k = 2; k <= call.ArgCount(); ++k) {
    if (!call.HasArg(k)) continue;
    const std::optional<double> value = LiteralNumber(call.ArgNode(k));
    if (!value) return false;
    if (k == 2) part.width_given = true;
    (k == 2 ? part.width : part.decimals) = TruncToInt(*value);
  }
  if (!part.width_given) part.decimals = 0;
  parts_.push_back(part);
  return true;
}

std::string FieldKey::Converted(const Part& part) const {
  if (part.kind == Kind::kDtos) return udf::DtosText(table_->FieldDayNumber(part.field));
  const double x = table_->FieldNumber(part.field);
  // Without a given width the call's own default width is used, which is why the part keeps a
  // pointer to the call.
  return udf::FormatStr(x, part.width_given ? part.width : udf::DefaultStrWidth(*part.call),
                        part.decimals);
}

void FieldKey::Evaluate(std::string& out) const {
  // The conversions that can fail, right to left as the evaluator meets them.
  for (size_t i = parts_.size(); i-- > 0;)
    if (parts_[i].kind == Kind::kDtos || parts_[i].kind == Kind::kStr)
      converted_[i] = Converted(parts_[i]);
  // Cleared only after every conversion has succeeded, so a raised error leaves `out` as it was.
  out.clear();
  for (size_t i = 0; i < parts_.size(); ++i) {
    const Part& part = parts_[i];
    switch (part.kind) {
      case Kind::kField:
        out += table_->FieldBytes(part.field);
        break;
      case Kind::kUpper:
        // Folded by the table's case rule.
        AppendTableUpper(out, table_->FieldBytes(part.field));
        break;
      default:
        out += converted_[i];
        break;
    }
  }
}

}  // namespace fidora
