// Character classes of the expression language's scanner. Case of texts: table_case.h.
#pragma once

#include "engine/base/text_trim.h"

namespace fidora {

inline bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
inline bool IsNameStart(char c) {
  return IsAsciiLetter(c) || c == '_';
}
inline bool IsNameChar(char c) {
  return IsNameStart(c) || IsDigit(c);
}

}  // namespace fidora
