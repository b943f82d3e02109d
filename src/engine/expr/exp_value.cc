/*
 * Free helpers shared by expression evaluation. They cover type names, the numeric-family test
 * behind argument type checks, truncation to an integer that saturates, the general number format
 * used when numbers become text, and a strict decimal parser. None of them keeps state.
 */
#include "engine/expr/exp_value.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace fidora {

// Every enumerator has its case; the final return is reached only for codes outside the enum.
std::string ExpTypeName(ExpType type) {
  switch (type) {
    case ExpType::Unknown:
      return "Unknown";
    case ExpType::Empty:
      return "Empty";
    case ExpType::Any:
      return "Any";
    case ExpType::Text:
      return "Text";
    case ExpType::Number:
      return "Number";
    case ExpType::Integer:
      return "Integer";
    case ExpType::Date:
      return "Date";
    case ExpType::DateTime:
      return "DateTime";
    case ExpType::Boolean:
      return "Boolean";
    case ExpType::Memo:
      return "Memo";
    case ExpType::Pointer:
      return "Pointer";
  }
  return "Invalid Value";
}

bool IsNumericType(ExpType type) {
  return type == ExpType::Number || type == ExpType::Integer || type == ExpType::Date ||
         type == ExpType::DateTime;
}

// A numeric requirement accepts any member of the family, so a Date is accepted where a Number is
// needed; other types must match exactly, so a Memo does not satisfy Text.
bool TypeSatisfies(ExpType actual, ExpType needed) {
  if (needed == ExpType::Any) return true;
  if (IsNumericType(needed)) return IsNumericType(actual);
  return actual == needed;
}

// NaN gives 0, and magnitudes of 9e18 or more clamp to plus or minus 9e18, which lies inside
// int64, so the cast cannot overflow; 1e19 gives 9000000000000000000.
std::int64_t TruncToInt(double d) {
  if (std::isnan(d)) return 0;
  constexpr double kLimit = 9.0e18;
  if (d >= kLimit) return static_cast<std::int64_t>(kLimit);
  if (d <= -kLimit) return -static_cast<std::int64_t>(kLimit);
  return static_cast<std::int64_t>(d);
}

std::string FormatGeneral(double d) {
  if (d == 0 || std::isnan(d)) return "0";
  if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
  // Round to 15 significant digits first; the decimal exponent decides fixed or scientific.
  std::string sci = fmt::format("{:.14e}", d);  // d.ddddddddddddddE+XX
  const auto epos = sci.find('e');
  const int exponent = std::atoi(sci.c_str() + epos + 1);
  std::string mantissa = sci.substr(0, epos);
  const bool negative = mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  // The decimal point is dropped and trailing zeros are stripped, leaving 123456 for the example;
  // a single digit always stays.
  std::string digits = mantissa.substr(0, 1) + mantissa.substr(2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  // The scientific form is used from exponent 15 up or below -5, so 1e20 gives 1E20 and 1.5e-6
  // gives 1.5E-6.
  if (exponent >= 15 || exponent < -5) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
  } else if (exponent < 0) {
    // 0.0001 has exponent -4, so three zeros follow "0." and then the digit 1.
    out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else {
    // With exponent 2 there are 3 integer digits, so 123456 becomes 123.456, while 100, whose
    // digits are just 1, is padded to 100.
    const auto intDigits = static_cast<size_t>(exponent + 1);
    if (digits.size() <= intDigits) {
      out += digits + std::string(intDigits - digits.size(), '0');
    } else {
      out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
    }
  }
  return out;
}

bool ParseDecimal(const std::string& text, double& out) {
  size_t i = 0, n = text.size();
  // Bytes up to 32 count as blanks, control characters included; the unsigned cast keeps bytes
  // above 127 from testing as negative.
  auto blank = [&](size_t k) { return static_cast<unsigned char>(text[k]) <= 32; };
  while (i < n && blank(i)) ++i;
  while (n > i && blank(n - 1)) --n;
  if (i == n) return false;
  const size_t start = i;
  if (text[i] == '+' || text[i] == '-') ++i;
  size_t mantissaDigits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++mantissaDigits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++mantissaDigits;
  }
  // At least one digit is needed on one side of the point: ".5" and "5." pass, while "." or a lone
  // sign fails.
  if (mantissaDigits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != n) return false;
  // The trimmed span has already been checked in full, so strtod reads all of it and its end
  // pointer is not needed.
  const double value = std::strtod(text.substr(start, n - start).c_str(), nullptr);
  if (!std::isfinite(value)) return false;  // out of the range of a double
  out = value;
  return true;
}

}  // namespace fidora
