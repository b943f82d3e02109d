/*
 * Implements rendering, name listing and evaluation for the tree nodes. Children are owned through
 * unique pointers attached by SetChildren, or for calls by the argument vector, and each node's
 * height is worked out from its children as they are attached. An operator evaluates its right
 * operand before its left and requires both sides to have the same type or both to be numeric. It
 * then dispatches on the right operand's type to logical, numeric or text evaluation, and every
 * unsupported pairing raises EXbExpression.
 */
#include "engine/expr/exp_node.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/base/xb_error.h"
#include "engine/expr/exp_dates.h"
#include "engine/expr/rtl_error.h"
#include "engine/expr/text_compare.h"
#include "engine/expr/text_search.h"

namespace fidora {

namespace {
// Marked noreturn so the evaluators can end on it without a return statement.
[[noreturn]] void RequiredButInvalid(const char* what) {
  throw EXbExpression(fmt::format("A {} value is required but invalid", what));
}
}  // namespace

// ---- base ----

void TxExpBaseObject::ListNames(int kind, std::string& out) const {
  // In-order walk of left subtree, this node, then right subtree, so names come out in text order.
  if (left_) left_->ListNames(kind, out);
  if (Kind() == kind) out += NameText() + ";";
  if (right_) right_->ListNames(kind, out);
}

void TxExpBaseObject::SetChildren(ExpNode left, ExpNode right) {
  left_ = std::move(left);
  right_ = std::move(right);
  // Height is reset before the new children are counted, so reattaching replaces the old height
  // rather than adding to it.
  height_ = 1;
  if (left_) UpdateHeight(left_->Height());
  if (right_) UpdateHeight(right_->Height());
}

void TxExpBaseObject::UpdateHeight(int childHeight) {
  // Can only raise the height, never lower it.
  height_ = std::max(height_, childHeight + 1);
}

// ---- container ----

TxExpContainer::TxExpContainer(ExpNode inner) {
  SetChildren(std::move(inner), nullptr);
}

std::string TxExpContainer::Render() const {
  // An empty container renders as "()".
  return "(" + (left_ ? left_->Render() : "") + ")";
}

ExpValue TxExpContainer::Evaluate() const {
  // Empty parentheses compile, but raise once evaluated.
  if (!left_) throw EXbExpression("Expression cannot be evaluated");
  return left_->Evaluate();
}

// ---- function call ----

TxExpFunction::TxExpFunction(std::shared_ptr<const TxUserDefFunction> function,
                             std::vector<ExpNode> args, const TxExpUserLink* link, FileIo* io)
    : function_(std::move(function)), args_(std::move(args)), link_(link), io_(io) {
  // Calls keep their arguments outside left_ and right_, so argument heights are counted here;
  // left-out arguments add nothing.
  for (const ExpNode& arg : args_)
    if (arg) UpdateHeight(arg->Height());
}

std::string TxExpFunction::Render() const {
  std::string out = function_->Name() + "(";
  for (size_t i = 0; i < args_.size(); ++i) {
    if (i > 0) out += ",";
    if (args_[i]) out += args_[i]->Render();
  }
  return out + ")";
}

void TxExpFunction::ListNames(int kind, std::string& out) const {
  // A call lists itself before its arguments, unlike the base class's in-order walk.
  if (Kind() == kind) out += NameText() + ";";
  for (const ExpNode& arg : args_)
    if (arg) arg->ListNames(kind, out);
}

bool TxExpFunction::HasArg(int k) const {
  return ArgNode(k) != nullptr;
}

const TxExpBaseObject* TxExpFunction::ArgNode(int k) const {
  // An index out of range gives nullptr, so ArgAny treats it like a left-out argument.
  if (k < 1 || k > ArgCount()) return nullptr;
  return args_[static_cast<size_t>(k - 1)].get();
}

ExpValue TxExpFunction::ArgAny(int k) const {
  const TxExpBaseObject* node = ArgNode(k);
  // A left-out argument is not an error here; Arg decides through TypeSatisfies whether its type
  // is acceptable.
  return node ? node->Evaluate() : ExpValue::Missing();
}

ExpValue TxExpFunction::Arg(int k, ExpType needed) const {
  ExpValue value = ArgAny(k);
  if (!TypeSatisfies(value.type, needed)) {
    throw EXbExpression(
        fmt::format("{} needed for Argument {} of {}", ExpTypeName(needed), k, function_->Name()));
  }
  return value;
}

// ---- variable ----

TxExpFieldvar::TxExpFieldvar(std::shared_ptr<const TxUserDefFieldVar> variable)
    : variable_(std::move(variable)) {
  // Width and decimals are copied from the variable once, at construction.
  width_ = variable_->Width();
  decimals_ = variable_->Decimals();
}

// ---- literals ----

TxExpTextLit::TxExpTextLit(std::string text) : text_(std::move(text)) {
  // The width is the text's length, capped at 2^30 so it fits in an int.
  width_ = static_cast<int>(std::min<size_t>(text_.size(), 1u << 30));
}

TxExpNumLit::TxExpNumLit(double value, const std::string& literal) : value_(value) {
  width_ = static_cast<int>(std::min<size_t>(literal.size(), 1u << 30));
  const size_t dot = literal.find('.');
  // Decimals count the characters after the first dot: "12.50" gives width 5 and decimals 2;
  // without a dot the decimals stay 0.
  if (dot != std::string::npos) decimals_ = static_cast<int>(literal.size() - dot - 1);
}

std::string TxExpNumLit::Render() const {
  // Renders with the literal's own decimals, so 12.50 renders as "12.50" and 7 as "7".
  return fmt::format("{:.{}f}", value_, decimals_);
}

TxExpDateLit::TxExpDateLit(std::int32_t dayNumber) : dayNumber_(dayNumber) {}

std::string TxExpDateLit::Render() const {
  // A day number at or below 0 renders as braces around 10 blanks.
  return "{" + DayNumberToDisplayText(dayNumber_) + "}";
}

// ---- operator ----

TxExpOperator::TxExpOperator(Op op, const CompareSettings& settings)
    : op_(op), settings_(settings) {}

int TxExpOperator::Precedence(Op op) {
  switch (op) {
    case Op::Power:
      return 2;
    case Op::Multiply:
    case Op::Divide:
      return 3;
    case Op::Add:
    case Op::Subtract:
      return 4;
    case Op::Not:
      return 6;
    case Op::And:
      return 7;
    case Op::Or:
      return 8;
    default:
      // Every comparison, and Contains, falls into class 5.
      return 5;
  }
}

void TxExpOperator::Take(ExpNode left, ExpNode right) {
  SetChildren(std::move(left), std::move(right));
  // taken_ marks the operator as having been given its operands, even when both are nullptr.
  taken_ = true;
}

std::string TxExpOperator::NameText() const {
  switch (op_) {
    case Op::Power:
      return "^";
    case Op::Multiply:
      return "*";
    case Op::Divide:
      return "/";
    case Op::Add:
      return "+";
    case Op::Subtract:
      return "-";
    case Op::Equal:
      return "=";
    case Op::NotEqual:
      return "#";
    case Op::Greater:
      return ">";
    case Op::Less:
      return "<";
    case Op::GreaterEqual:
      return ">=";
    case Op::LessEqual:
      return "<=";
    case Op::Contains:
      return "in string";
    case Op::Not:
      return ".NOT.";
    case Op::And:
      return ".AND.";
    case Op::Or:
      return ".OR.";
  }
  return {};
}

std::string TxExpOperator::Render() const {
  // Contains is named "in string" in messages but renders as "$".
  const std::string symbol = op_ == Op::Contains ? "$" : NameText();
  // Renders without spaces or parentheses; container nodes in the tree supply any parentheses.
  return (left_ ? left_->Render() : "") + symbol + (right_ ? right_->Render() : "");
}

bool TxExpOperator::IsComparison() const {
  // Contains shares class 5 but is not a comparison, so it reaches its own case in EvaluateText.
  return Precedence(op_) == 5 && op_ != Op::Contains;
}

bool TxExpOperator::IsArithmetic() const {
  // Classes 2 to 4 are power, multiply, divide, add and subtract.
  return Precedence(op_) <= 4;
}

ExpValue TxExpOperator::Evaluate() const {
  // NOT is unary and needs only a right operand; every other operator needs both.
  if ((op_ != Op::Not && !left_) || !right_) {
    throw EXbExpression(fmt::format("Target value missing for {} operation", NameText()));
  }
  // The right operand is evaluated first, so when both sides would fail, its error is the one
  // raised.
  const ExpValue r = right_->Evaluate();
  if (op_ == Op::Not) {
    if (r.type != ExpType::Boolean) RequiredButInvalid("assigned");
    return ExpValue::OfBoolean(!r.logical);
  }
  const ExpValue l = left_->Evaluate();
  // Numeric types may mix with each other; any other pair of types must match exactly.
  if (l.type != r.type && !(IsNumericType(l.type) && IsNumericType(r.type))) {
    throw EXbExpression("The two sides of an operation do not match");
  }
  if (r.type == ExpType::Boolean) return EvaluateLogical(l, r);
  if (IsNumericType(r.type)) return EvaluateNumeric(l, r);
  if (r.type == ExpType::Text || r.type == ExpType::Memo) return EvaluateText(l, r);
  // Any type with no evaluation branch raises here.
  RequiredButInvalid("assigned");
}

ExpValue TxExpOperator::EvaluateLogical(const ExpValue& l, const ExpValue& r) const {
  switch (op_) {
    case Op::Equal:
      return ExpValue::OfBoolean(l.logical == r.logical);
    case Op::NotEqual:
      return ExpValue::OfBoolean(l.logical != r.logical);
    case Op::And:
      return ExpValue::OfBoolean(l.logical && r.logical);
    case Op::Or:
      return ExpValue::OfBoolean(l.logical || r.logical);
    default:
      // Arithmetic operators on logicals raise with "number"; the ordering comparisons and
      // Contains raise with "assigned".
      RequiredButInvalid(IsArithmetic() ? "number" : "assigned");
  }
}

namespace {
// The left value multiplied by itself n - 1 times; for n <= 1 the left value itself (so 2 ^ 0
// is 2). Long products are done by pow, which gives the same value up to rounding.
double Power(double base, double exponent) {
  const std::int64_t n = TruncToInt(exponent);
  // The exponent is truncated toward zero first, so 2 ^ 2.9 is 2 * 2 = 4, and any exponent below
  // 2, negatives included, returns the base.
  if (n <= 1) return base;
  if (n > 1024) return std::pow(base, static_cast<double>(n));
  double result = base;
  // The loop stops early once the product is not finite or is zero.
  for (std::int64_t i = 1; i < n && std::isfinite(result) && result != 0; ++i) result *= base;
  return result;
}
}  // namespace

ExpValue TxExpOperator::EvaluateNumeric(const ExpValue& l, const ExpValue& r) const {
  const double a = l.number, b = r.number;
  if (IsComparison()) {
    bool result = false;
    switch (op_) {
      case Op::Equal:
        result = a == b;
        break;
      case Op::NotEqual:
        result = a != b;
        break;
      case Op::Greater:
        result = a > b;
        break;
      case Op::Less:
        result = a < b;
        break;
      case Op::GreaterEqual:
        result = a >= b;
        break;
      case Op::LessEqual:
        result = a <= b;
        break;
      default:
        break;
    }
    return ExpValue::OfBoolean(result);
  }
  double result = 0;
  switch (op_) {
    case Op::Add:
      result = a + b;
      break;
    case Op::Subtract:
      result = a - b;
      break;
    case Op::Multiply:
      result = a * b;
      break;
    case Op::Divide:
      // 0 / 0 raises the invalid-operation error and any other division by zero raises the
      // divide-by-zero error, both before the division is done.
      if (b == 0) throw ERunTimeError(a == 0 ? kFloatInvalid : kFloatDivByZero);
      result = a / b;
      break;
    case Op::Power:
      result = Power(a, b);
      break;
    default:
      RequiredButInvalid("assigned");
  }
  CheckFloatResult(result);
  // The result takes the right operand's type, so when two numeric types mix, the right side
  // decides.
  ExpValue out{r.type, result, false, {}};
  return out;
}

ExpValue TxExpOperator::EvaluateText(const ExpValue& l, const ExpValue& r) const {
  if (IsComparison()) {
    // One comparison result serves all six operators, with case sensitivity and partial matching
    // taken from the settings copied at compile time.
    const int c = CompareExpTexts(l.text, r.text, settings_);
    bool result = false;
    switch (op_) {
      case Op::Equal:
        result = c == 0;
        break;
      case Op::NotEqual:
        result = c != 0;
        break;
      case Op::Greater:
        result = c > 0;
        break;
      case Op::Less:
        result = c < 0;
        break;
      case Op::GreaterEqual:
        result = c >= 0;
        break;
      case Op::LessEqual:
        result = c <= 0;
        break;
      default:
        break;
    }
    return ExpValue::OfBoolean(result);
  }
  switch (op_) {
    case Op::Contains:
      // The left text is the pattern searched for in the right one: "AB" $ "XABY" is true.
      return ExpValue::OfBoolean(TextSearch(l.text).Find(r.text) != std::string::npos);
    case Op::Add:
      return ExpValue{r.type, 0, false, l.text + r.text};
    case Op::Subtract: {
      // The left operand's trailing blanks move to the end.
      const size_t keep = l.text.find_last_not_of(' ') + 1;  // npos + 1 == 0
      std::string text = l.text.substr(0, keep) + r.text;
      // Example: "AB  " - "CD" keeps "AB", appends "CD" and pads back to the combined length 6,
      // giving "ABCD  "; an all-blank left operand keeps nothing.
      text.resize(l.text.size() + r.text.size(), ' ');
      return ExpValue{r.type, 0, false, std::move(text)};
    }
    default:
      // Multiply, divide, power, AND and OR on texts raise here.
      RequiredButInvalid("assigned");
  }
}

}  // namespace fidora
