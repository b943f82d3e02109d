/*
 * Implements the text comparison of operators and the wildcard match it uses under partial
 * compare. CompareExpTexts trims both texts and, when set, upper-cases them; it then either
 * matches the right text as a pattern or compares bytes. WildcardMatch handles a leading wildcard
 * as a containment search through TextSearch and everything else as a prefix test.
 */
#include "engine/expr/text_compare.h"

#include <string>

#include "engine/base/table_case.h"
#include "engine/expr/exp_text.h"
#include "engine/expr/text_search.h"

namespace fidora {

bool WildcardMatch(std::string_view pattern, std::string_view text, char any, char one) {
  // A text shorter than the pattern fails unless the pattern is a lone any-wildcard, which matches
  // every text, even an empty one.
  if (pattern.empty() || text.size() < pattern.size()) {
    return pattern.size() == 1 && pattern[0] == any;
  }
  if (pattern.size() == 1 && pattern[0] == any) return true;
  const bool leadingAny = pattern.front() == any;
  if (leadingAny) pattern.remove_prefix(1);
  // After stripping, "SM*" leaves the prefix SM; "*SM*" and "*SM" both leave the needle SM, which
  // is then searched for anywhere in the text.
  if (!pattern.empty() && pattern.back() == any) pattern.remove_suffix(1);
  if (leadingAny)
    return pattern.empty() || TextSearch(pattern).Find(text) != std::string_view::npos;
  // Prefix test: the length check above keeps text[i] in range, and the one-wildcard matches any
  // byte here, though not in the containment search.
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != one && pattern[i] != text[i]) return false;
  }
  return true;
}

int CompareExpTexts(std::string_view left, std::string_view right,
                    const CompareSettings& settings) {
  if (left.empty() || right.empty()) {
    return left.empty() && right.empty() ? 0 : (left.empty() ? -1 : 1);
  }
  std::string_view l = TrimRight(left), r = TrimRight(right);
  std::string upperL, upperR;
  if (settings.caseInsensitive) {
    upperL = TableUpperCase(l);
    upperR = TableUpperCase(r);
    l = upperL;
    r = upperR;
  }
  // A failed pattern match returns -1 instead of an ordering, so only equality carries meaning on
  // this path.
  if (settings.partialCompare && !r.empty() &&
      (r.front() == settings.wildcardAny || r.back() == settings.wildcardAny)) {
    return WildcardMatch(r, l, settings.wildcardAny, settings.wildcardOne) ? 0 : -1;
  }
  const int c = l.compare(r);  // byte order: char_traits<char> compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace fidora
