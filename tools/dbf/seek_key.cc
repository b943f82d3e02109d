#include "tools/dbf/seek_key.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/base/xb_error.h"
#include "engine/expr/exp_handler.h"
#include "tools/dbf/bound_expression.h"

namespace fidora::tool {
namespace {

constexpr int kFieldVariable = 17;

const TxExpBaseObject* Unwrapped(const TxExpBaseObject* node) {
  while (node && dynamic_cast<const TxExpContainer*>(node)) node = node->Left();
  return node;
}

// The operands of the "+" chain at the top of the tree, left to right.
void CollectParts(const TxExpBaseObject* node, std::vector<const TxExpBaseObject*>& parts) {
  node = Unwrapped(node);
  if (!node) return;
  const auto* op = dynamic_cast<const TxExpOperator*>(node);
  if (op && op->Operator() == TxExpOperator::Op::Add) {
    CollectParts(op->Left(), parts);
    CollectParts(op->Right(), parts);
    return;
  }
  parts.push_back(node);
}

// The name of the function when `part` is a one-argument function of a field, else none.
std::optional<std::string> FoldingFunction(const TxExpBaseObject* part) {
  const auto* call = dynamic_cast<const TxExpFunction*>(part);
  if (!call || call->ArgCount() != 1) return std::nullopt;
  const TxExpBaseObject* arg = Unwrapped(call->ArgNode(1));
  if (!arg || arg->Kind() != kFieldVariable) return std::nullopt;
  return call->NameText();
}

// `text` as a text literal of the expression language; none when it holds every delimiter.
std::optional<std::string> Literal(const std::string& text) {
  for (const auto& [open, close] : {std::pair{'"', '"'}, {'\'', '\''}, {'[', ']'}})
    if (text.find(close) == std::string::npos) return open + text + close;
  return std::nullopt;
}

// `stretch` through the function `name`, when that gives a text of the same width.
std::string Folded(const std::string& name, const std::string& stretch) {
  const auto literal = Literal(stretch);
  if (!literal) return stretch;
  ExpValue value;
  try {
    TxExpHandler call;
    call.Create(nullptr, "", name + "(" + *literal + ")");
    value = call.Evaluate();
  } catch (const EXbError&) {
    return stretch;  // the function wants more than a text: nothing to fold
  }
  return value.type == ExpType::Text && value.text.size() == stretch.size() ? value.text : stretch;
}

}  // namespace

std::string SeekKeyAsIndexed(TDbfFields& table, const std::string& key_expression,
                             const std::string& key) {
  BoundExpression expression(table, "key expression", key_expression);
  std::vector<const TxExpBaseObject*> parts;
  CollectParts(expression.handler().Tree(), parts);
  std::string out;
  size_t at = 0;
  for (const TxExpBaseObject* part : parts) {
    if (at >= key.size()) break;
    size_t width = 0;
    try {
      const ExpValue value = part->Evaluate();
      if (value.type != ExpType::Text) break;
      width = value.text.size();
    } catch (const EXbError&) {
      break;  // a part without a value on this record: the rest stays as typed
    }
    const std::string stretch = key.substr(at, width);
    const auto function = FoldingFunction(part);
    out += function ? Folded(*function, stretch) : stretch;
    at += stretch.size();
  }
  return out + key.substr(std::min(at, key.size()));
}

}  // namespace fidora::tool
