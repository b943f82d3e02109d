// Upper and lower case of table text: the bytes of records and index keys as stored (code page
// 437). Only the ASCII letters a-z and A-Z change; every byte above 127 stays as it is, as the
// terminals' software folds table text. Applying a code page's letter rules to bytes of another
// code page turns letters into other characters, so table text never takes the Windows-1252
// rules of ansi_case.h. Because the fold leaves bytes above 127 alone it gives the same result
// before and after the translation between code page 437 and Windows-1252.
#pragma once

#include <string>
#include <string_view>

namespace fidora {

inline char TableUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
inline char TableLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
std::string TableUpperCase(std::string_view text);
std::string TableLowerCase(std::string_view text);
// Appends the upper case of text to out.
void AppendTableUpper(std::string& out, std::string_view text);

}  // namespace fidora
