/*
 * Whole-string versions of the byte folds. AppendTableUpper grows out once and fills the new bytes
 * in place, and TableUpperCase is that append into an empty string.
 */
#include "engine/base/table_case.h"

namespace fidora {

void AppendTableUpper(std::string& out, std::string_view text) {
  const size_t at = out.size();
  out.resize(at + text.size());
  for (size_t i = 0; i < text.size(); ++i) out[at + i] = TableUpper(text[i]);
}

std::string TableUpperCase(std::string_view text) {
  std::string out;
  AppendTableUpper(out, text);
  return out;
}

std::string TableLowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = TableLower(c);
  return out;
}

}  // namespace fidora
