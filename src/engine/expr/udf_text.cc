// Text functions: ALLTRIM ASC AT ATC CHR LEFT LEN LOWER LTRIM PROPER RIGHT RTRIM SOUNDEX SPACE
// STRTRAN SUBSTR TRIM UPPER VAL.
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/base/table_case.h"
#include "engine/expr/exp_text.h"
#include "engine/expr/text_search.h"
#include "engine/expr/udf_library.h"

namespace fidora {
namespace {

using udf::CheckedLength;
using udf::OptionalWhole;

// Both overloads wrap a text value, and the string_view one first copies the view into an owned
// string.
ExpValue Text(std::string s) {
  return ExpValue::OfText(std::move(s));
}
ExpValue Text(std::string_view s) {
  return ExpValue::OfText(std::string(s));
}

FIDORA_UDF(TxUDFUpper, "UPPER") {
  return Text(TableUpperCase(call.TextArg(1)));
}
FIDORA_UDF(TxUDFLower, "LOWER") {
  return Text(TableLowerCase(call.TextArg(1)));
}
FIDORA_UDF(TxUDFAllTrim, "ALLTRIM") {
  return Text(TrimBoth(call.TextArg(1)));
}
FIDORA_UDF(TxUDFLTrim, "LTRIM") {
  return Text(TrimLeft(call.TextArg(1)));
}
FIDORA_UDF(TxUDFTrim, "TRIM") {
  return Text(TrimRight(call.TextArg(1)));
}
// RTRIM and TRIM remove trailing blanks in the same way.
FIDORA_UDF(TxUDFRTrim, "RTRIM") {
  return Text(TrimRight(call.TextArg(1)));
}
FIDORA_UDF(TxUDFLen, "LEN") {
  // The length counts bytes, trailing blanks included, so LEN("ab  ") is 4.
  return ExpValue::OfNumber(static_cast<double>(call.TextArg(1).size()));
}

FIDORA_UDF(TxUDFAsc, "ASC") {
  const std::string s = call.TextArg(1);
  // An empty text gives 0. Otherwise the first byte is read unsigned, so the result runs from 0 to
  // 255.
  return ExpValue::OfNumber(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
}

FIDORA_UDF(TxUDFChr, "CHR") {
  const std::int64_t code = TruncToInt(call.NumberArg(1));
  // Fractions are truncated first, so CHR(65.9) uses 65. Codes outside 0..255 raise "A Byte value
  // is required but invalid".
  if (code < 0 || code > 255) udf::RequiredButInvalid("Byte");
  return Text(std::string(1, static_cast<char>(code)));
}

FIDORA_UDF(TxUDFSpace, "SPACE") {
  const std::int64_t n = TruncToInt(call.NumberArg(1));
  // Zero or a negative count gives an empty text, and larger counts go through CheckedLength.
  return Text(std::string(n > 0 ? static_cast<size_t>(CheckedLength(n)) : 0, ' '));
}

// Position (from 1) of the n-th occurrence of needle in haystack, occurrences overlapping; the
// last one found when there are fewer than n; 0 when there is none.
std::int64_t FindOccurrence(const std::string& needle, const std::string& haystack,
                            std::int64_t n) {
  // A requested occurrence of 0 or less finds nothing.
  if (n <= 0) return 0;
  std::int64_t count = 0, last = -1;
  // The callback returns whether to keep searching and stops once count reaches n, leaving last at
  // that hit. AT("aa", "aaaa", 2) sees hits 0 and 1 and returns 2, while n = 5 runs out at hit 2
  // and returns 3.
  TextSearch(needle).ForEach(haystack, true, [&](size_t pos) {
    last = static_cast<std::int64_t>(pos);
    return ++count < n;
  });
  // With no hit, last stays -1 and the result is 0.
  return last + 1;
}

FIDORA_UDF(TxUDFAt, "AT") {
  const std::string needle = call.TextArg(1);
  const std::string haystack = call.TextArg(2);
  return ExpValue::OfNumber(
      static_cast<double>(FindOccurrence(needle, haystack, OptionalWhole(call, 3, 1))));
}

FIDORA_UDF(TxUDFAtC, "ATC") {
  // Both texts are upper-cased with TableUpperCase, so the search ignores case as that function
  // defines it.
  const std::string needle = TableUpperCase(call.TextArg(1));
  const std::string haystack = TableUpperCase(call.TextArg(2));
  return ExpValue::OfNumber(
      static_cast<double>(FindOccurrence(needle, haystack, OptionalWhole(call, 3, 1))));
}

// LEFT pads with blanks when the text is shorter than n, so it can lengthen its text.
FIDORA_UDF(TxUDFLeft, "LEFT") {
  std::string s = call.TextArg(1);
  const double count = call.NumberArg(2);
  // Counts up to 0.01 give an empty text, and larger counts are truncated. LEFT("abc", 0.5) is
  // empty, and LEFT("ab", 4) is "ab  ".
  const std::int64_t n = count <= 0.01 ? 0 : CheckedLength(TruncToInt(count));
  s.resize(static_cast<size_t>(n), ' ');
  return Text(std::move(s));
}

// RIGHT with n <= 0 gives the whole text, not an empty one.
FIDORA_UDF(TxUDFRight, "RIGHT") {
  const std::string s = call.TextArg(1);
  const std::int64_t n = TruncToInt(call.NumberArg(2));
  const auto len = static_cast<std::int64_t>(s.size());
  // RIGHT("abc", 5) and RIGHT("abc", 0) both return "abc", while RIGHT("abc", 2) is "bc".
  if (n >= len || n <= 0) return Text(s);
  return Text(s.substr(static_cast<size_t>(len - n)));
}

FIDORA_UDF(TxUDFSubStr, "SUBSTR") {
  const std::string s = call.TextArg(1);
  std::int64_t start = TruncToInt(call.NumberArg(2));
  const auto len = static_cast<std::int64_t>(s.size());
  // A start of 0 or past the end gives an empty text, while a negative start passes on.
  if (start == 0 || start > len) return Text(std::string());
  std::int64_t count = OptionalWhole(call, 3, len);
  // The count is capped at what remains from start, so SUBSTR("abcdef", 3, 10) keeps 4 characters,
  // "cdef". With a negative start the cap is computed before start moves to 1, so SUBSTR("abcdef",
  // -2, 3) is "abc".
  if (count > len - start + 1) count = len - start + 1;
  if (start < 1) start = 1;  // the length is not adjusted for it
  // A count of 0 or less, whether given or capped, gives an empty text.
  if (count <= 0) return Text(std::string());
  return Text(s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
}

FIDORA_UDF(TxUDFStrTran, "STRTRAN") {
  const std::string s = call.TextArg(1);
  const std::string find = call.TextArg(2);
  // An empty text or an empty search text returns the text unchanged.
  if (s.empty() || find.empty()) return Text(s);
  const ExpValue replaceArg = call.ArgAny(3);
  // A missing or non-text replacement deletes the matches.
  const std::string replace = replaceArg.type == ExpType::Text ? replaceArg.text : "";
  // first is the occurrence at which replacing starts, and count is how many are replaced.
  // STRTRAN("a.b.c", ".", "-", 2) leaves the first dot and gives "a.b-c".
  const std::int64_t first = OptionalWhole(call, 4, 1);
  const std::int64_t count = OptionalWhole(call, 5, INT64_MAX);
  // The output may grow to kMaxTextLength or to the input's own size, whichever is larger, before
  // the length error is raised.
  const size_t limit = std::max(s.size(), static_cast<size_t>(kMaxTextLength));

  std::string out;
  std::int64_t occurrence = 0, replaced = 0;
  size_t pos = 0;
  TextSearch(find).ForEach(s, false, [&](size_t hit) {
    // The untouched stretch since the previous match is copied first, then the match itself or its
    // replacement, and pos then moves past the whole match.
    out.append(s, pos, hit - pos);
    ++occurrence;
    if (occurrence >= first && replaced < count) {
      out += replace;
      ++replaced;
    } else {
      out += find;
    }
    // Passing one more than the maximum makes CheckedLength raise its length error.
    if (out.size() > limit) CheckedLength(kMaxTextLength + 1);
    pos = hit + find.size();
    return true;
  });
  // The tail after the last match is copied unchanged.
  out.append(s, pos, std::string::npos);
  return Text(std::move(out));
}

// Blank and ASCII punctuation except the apostrophe and the grave accent start a new word.
bool IsWordSeparator(unsigned char c) {
  // Byte 0 also separates words, but digits do not, so PROPER("1ST") is "1st".
  return c == 0 || (c >= 32 && c <= 38) || (c >= 40 && c <= 47) || (c >= 58 && c <= 64) ||
         (c >= 91 && c <= 95) || (c >= 123 && c <= 127);
}

FIDORA_UDF(TxUDFProper, "PROPER") {
  const std::string s = call.TextArg(1);
  std::string out(s.size(), ' ');
  for (size_t i = 0; i < s.size(); ++i) {
    // A word start is judged from the previous byte already written to out. PROPER("mc-DONALD") is
    // "Mc-Donald", and "o'neil" gives "O'neil" because the apostrophe does not split words.
    const bool wordStart = i == 0 || IsWordSeparator(static_cast<unsigned char>(out[i - 1]));
    out[i] = wordStart ? TableUpper(s[i]) : TableLower(s[i]);
  }
  return Text(std::move(out));
}

char SoundexDigit(char letter) {
  static const char kDigits[] = "01230120022455012623010202";  // A .. Z
  // letter must already be an upper-case A to Z, which SOUNDEX checks before calling.
  return kDigits[letter - 'A'];
}

FIDORA_UDF(TxUDFSoundex, "SOUNDEX") {
  const std::string upper = TableUpperCase(call.TextArg(1));
  const std::string_view s = TrimBoth(upper);
  // Text that is empty or all blanks gives an empty code.
  if (s.empty()) return Text(std::string());
  std::string kept;
  // A one-character text keeps no digits, so its code is that character followed by three zeros.
  if (s.size() > 1) {
    char previous = 0;
    for (char c : s) {
      // Non-letters are skipped without touching previous, so the same digit on both sides of one
      // is written once. A letter coded '0' does reset previous, so the same digit on both sides
      // of such a letter is written twice.
      if (c < 'A' || c > 'Z') continue;
      const char digit = SoundexDigit(c);
      if (digit != '0' && digit != previous) kept += digit;
      previous = digit;
    }
  }
  // Zeros pad the kept digits to at least four characters before the code is cut to four.
  std::string code = kept + "0000";
  // A letter as the first character takes the place of the first kept digit. Any other first
  // character is put in front of the digits.
  if (s[0] >= 'A' && s[0] <= 'Z')
    code[0] = s[0];
  else
    code.insert(code.begin(), s[0]);
  return Text(code.substr(0, 4));
}

// VAL reads the whole text as a number or gives 0: there is no reading of a leading part.
FIDORA_UDF(TxUDFVal, "VAL") {
  double value = 0;
  // A text that is not wholly a number gives 0, so VAL("12abc") is 0, not 12.
  if (!ParseDecimal(call.TextArg(1), value)) value = 0;
  return ExpValue::OfNumber(value);
}

}  // namespace

void RegisterTextFunctions(TxFunctionReg& r) {
  r.Add(std::make_shared<TxUDFAllTrim>());
  r.Add(std::make_shared<TxUDFAsc>());
  r.Add(std::make_shared<TxUDFAt>());
  r.Add(std::make_shared<TxUDFAtC>());
  r.Add(std::make_shared<TxUDFChr>());
  r.Add(std::make_shared<TxUDFLeft>());
  r.Add(std::make_shared<TxUDFLen>());
  r.Add(std::make_shared<TxUDFLower>());
  r.Add(std::make_shared<TxUDFLTrim>());
  r.Add(std::make_shared<TxUDFProper>());
  r.Add(std::make_shared<TxUDFRight>());
  r.Add(std::make_shared<TxUDFRTrim>());
  r.Add(std::make_shared<TxUDFSoundex>());
  r.Add(std::make_shared<TxUDFSpace>());
  r.Add(std::make_shared<TxUDFStrTran>());
  r.Add(std::make_shared<TxUDFSubStr>());
  r.Add(std::make_shared<TxUDFTrim>());
  r.Add(std::make_shared<TxUDFUpper>());
  r.Add(std::make_shared<TxUDFVal>());
}

}  // namespace fidora
