// Functions on values of any type: BETWEEN DESCEND EMPTY IIF INLIST MAX MIN.
#include <fmt/format.h>

#include "engine/base/xb_error.h"
#include "engine/expr/exp_text.h"
#include "engine/expr/udf_library.h"

namespace fidora {
namespace {

// Only the chosen value is evaluated.
FIDORA_UDF(TxUDFIIF, "IIF") {
  // The condition must come as a boolean, and its value alone picks argument 2 or 3, which is
  // returned with whatever type it has.
  const bool condition = call.Arg(1, ExpType::Boolean).logical;
  return call.ArgAny(condition ? 2 : 3);
}

FIDORA_UDF(TxUDFEmpty, "EMPTY") {
  const ExpValue x = call.ArgAny(1);
  bool empty = false;
  // Each type has its own test: no date, zero, only blanks or no text at all, or false. Memo and
  // any other type fall to default and count as not empty.
  switch (x.type) {
    case ExpType::Date:
    case ExpType::DateTime:
      empty = IsNoDate(x.number);
      break;
    case ExpType::Number:
    case ExpType::Integer:
      empty = x.number == 0;
      break;
    case ExpType::Text:
      empty = x.text.find_first_not_of(' ') == std::string::npos;
      break;
    case ExpType::Boolean:
      empty = !x.logical;
      break;
    default:
      break;
  }
  return ExpValue::OfBoolean(empty);
}

// Reverses the order of values for descending index keys, keeping their type.
FIDORA_UDF(TxUDFDescend, "DESCEND") {
  ExpValue x = call.ArgAny(1);
  switch (x.type) {
    case ExpType::Date:
    case ExpType::DateTime:
      // No date is kept as it is. Any other day number is subtracted from the fixed constant, so a
      // later day gives a smaller value.
      if (x.number != kNoDate) x.number = 5231808 - x.number;
      return x;
    case ExpType::Number:
    case ExpType::Integer:
      // Zero is skipped so that it stays 0 rather than becoming -0.
      if (x.number != 0) x.number = -x.number;
      return x;
    case ExpType::Text:
      // Each byte c becomes 256 - c, so 1 turns into 255 and 255 into 1, which reverses byte
      // order. Byte 0 maps to itself.
      for (char& c : x.text) c = static_cast<char>((256 - static_cast<unsigned char>(c)) % 256);
      return x;
    case ExpType::Boolean:
      x.logical = !x.logical;
      return x;
    default:
      // A type with no reversal gives a boolean false instead of a value of its own type.
      return ExpValue::OfBoolean(false);
  }
}

FIDORA_UDF(TxUDFBetween, "BETWEEN") {
  const ExpValue x = call.ArgAny(1);
  // Both bounds are asked for in x's type, with the numeric family taken as Number. The test is
  // inclusive: BETWEEN(5, 5, 9) is true, and since texts compare without trailing blanks,
  // BETWEEN("b ", "a", "b") is true.
  const ExpType type = IsNumericType(x.type) ? ExpType::Number : x.type;
  const ExpValue lo = call.Arg(2, type);
  const ExpValue hi = call.Arg(3, type);
  return ExpValue::OfBoolean(udf::CompareValues(x, lo) >= 0 && udf::CompareValues(x, hi) <= 0);
}

bool SameValue(const ExpValue& x, const ExpValue& candidate) {
  // Numbers of the numeric family match across their types. Mixed families never match, and texts
  // must match byte for byte.
  if (IsNumericType(x.type) && IsNumericType(candidate.type)) return x.number == candidate.number;
  if (x.type == ExpType::Boolean && candidate.type == ExpType::Boolean) {
    return x.logical == candidate.logical;
  }
  const bool xText = x.type == ExpType::Text || x.type == ExpType::Memo;
  const bool cText = candidate.type == ExpType::Text || candidate.type == ExpType::Memo;
  return xText && cText && x.text == candidate.text;
}

// The text x loses its trailing blanks; the candidates are compared as they are.
FIDORA_UDF(TxUDFInlist, "INLIST") {
  ExpValue x = call.ArgAny(1);
  if (x.type == ExpType::Empty) return ExpValue::OfBoolean(false);
  // Only a Text x is trimmed, so INLIST("ab  ", "ab") is true while INLIST("ab", "ab ") is false.
  if (x.type == ExpType::Text) x.text = std::string(TrimRight(x.text));
  // Candidates are read from argument 2 on until HasArg reports none, and the loop stops at the
  // first match.
  for (int k = 2; call.HasArg(k); ++k) {
    if (SameValue(x, call.ArgAny(k))) return ExpValue::OfBoolean(true);
  }
  return ExpValue::OfBoolean(false);
}

// The greatest (sign 1) or least (sign -1) argument; equal values keep the earliest.
ExpValue Extreme(const TxExpFunction& call, int sign, const char* name) {
  ExpValue best = call.ArgAny(1);
  if (best.type == ExpType::Empty) {
    throw EXbExpression(fmt::format("A value is required for {}", name));
  }
  for (int k = 2; call.HasArg(k); ++k) {
    ExpValue v = call.ArgAny(k);
    // Types must be exactly equal, so a Number against an Integer raises this error even though
    // CompareValues could order them.
    if (v.type != best.type) {
      throw EXbExpression(fmt::format("All arguments for {} must be of the same type", name));
    }
    // Texts go through CompareValues, which ignores trailing blanks, so MAX("a", "a  ") returns
    // the first "a".
    if (udf::CompareValues(v, best) * sign > 0) best = std::move(v);
  }
  return best;
}

FIDORA_UDF(TxUDFMax, "MAX") {
  return Extreme(call, 1, "Max()");
}
FIDORA_UDF(TxUDFMin, "MIN") {
  return Extreme(call, -1, "Min()");
}

}  // namespace

void RegisterGeneralFunctions(TxFunctionReg& r) {
  r.Add(std::make_shared<TxUDFBetween>());
  r.Add(std::make_shared<TxUDFDescend>());
  r.Add(std::make_shared<TxUDFEmpty>());
  r.Add(std::make_shared<TxUDFIIF>());
  r.Add(std::make_shared<TxUDFInlist>());
  r.Add(std::make_shared<TxUDFMax>());
  r.Add(std::make_shared<TxUDFMin>());
}

}  // namespace fidora
