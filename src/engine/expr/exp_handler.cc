/*
 * Holds one compiled expression and runs it. Create binds the registry and alias and compiles;
 * Recompile clears the previous tree and result state before compiling again. Evaluate and
 * EvaluateInto run the tree on the current record and record its result type. Compare settings
 * affect only what the next Recompile builds, since the compiler is handed a copy of them.
 */
#include "engine/expr/exp_handler.h"

#include <cmath>

#include "engine/expr/exp_compiler.h"
#include "engine/expr/exp_dates.h"
#include "engine/expr/exp_user_link.h"

namespace fidora {

std::string ExpValueText(const ExpValue& value) {
  switch (value.type) {
    case ExpType::Text:
    case ExpType::Memo:
      return value.text;
    case ExpType::Boolean:
      return value.logical ? "T" : "F";
    case ExpType::Date: {
      // No-date is checked before truncation and gives the same 10 blanks DayNumberToDisplayText
      // would.
      if (IsNoDate(value.number)) return std::string(10, ' ');
      int y, m, d;
      const std::int64_t day = TruncToInt(value.number);
      // Non-positive days go to DayNumberToDisplayText for its blanks; positive ones go there only
      // when they are calendar days, since it raises otherwise.
      if (day <= 0 || YmdFromDayNumber(day, y, m, d)) return DayNumberToDisplayText(day);
      return FormatGeneral(value.number);  // a day number beyond any calendar date
    }
    default:
      return IsNumericType(value.type) ? FormatGeneral(value.number) : std::string();
  }
}

TxExpHandler::TxExpHandler(const TxExpUserLink* link, const std::string& alias,
                           const std::string& text) {
  Create(link, alias, text);
}

void TxExpHandler::Create(const TxExpUserLink* link, const std::string& alias,
                          const std::string& text) {
  link_ = link;
  alias_ = alias;
  Recompile(text);
}

void TxExpHandler::SetCompareSettings(bool caseInsensitive, bool partialCompare) {
  settings_.caseInsensitive = caseInsensitive;
  settings_.partialCompare = partialCompare;
}

void TxExpHandler::Recompile(const std::string& text) {
  // The old tree is dropped first, so a compile that raises leaves no tree and a zero count, while
  // Text() already holds the new text.
  tree_.reset();
  operandCount_ = 0;
  resultType_ = ExpType::Unknown;
  text_ = text;
  // A bound expression always takes its table's seam for the clock; the handler's own io serves
  // only an unbound one.
  ExpCompiler compiler(link_, link_ ? &link_->Io() : io_, settings_);
  tree_ = compiler.Compile(RemoveAlias(text, alias_));
  operandCount_ = compiler.OperandCount();
}

ExpValue TxExpHandler::Evaluate() {
  resultType_ = ExpType::Unknown;
  if (!tree_) return {};
  ExpValue value = tree_->Evaluate();
  resultType_ = value.type;
  return value;
}

ExpType TxExpHandler::EvaluateInto(TxVariant& out) {
  if (!tree_) {
    out.SetText("");
    resultType_ = ExpType::Unknown;
    return resultType_;
  }
  const ExpValue value = Evaluate();
  switch (value.type) {
    case ExpType::Text:
      out.SetText(value.text);
      break;
    case ExpType::Number:
    case ExpType::DateTime:
      out.SetNumber(value.number);
      break;
    case ExpType::Date:
      out.SetDayNumber(static_cast<std::int32_t>(
          std::fmax(std::fmin(std::trunc(value.number), 2147483647.0), -2147483648.0)));
      break;
    case ExpType::Boolean:
      out.SetLogical(value.logical);
      break;
    default:
      // `out` keeps its previous value.
      resultType_ = ExpType::Unknown;
      break;
  }
  return resultType_;
}

std::string TxExpHandler::Render() const {
  return tree_ ? tree_->Render() : std::string();
}

std::string TxExpHandler::ListNames(int kind) const {
  std::string out;
  if (tree_) tree_->ListNames(kind, out);
  return out;
}

}  // namespace fidora
