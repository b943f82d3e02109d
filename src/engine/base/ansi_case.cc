/*
 * Maps the case of single bytes and of strings: ASCII letters and one high-byte range shift by 32,
 * and four more bytes map in pairs. The string functions and AnsiSameText all build on the
 * single-byte mappings, with AnsiUpperCase reading a 256-entry table filled once from AnsiUpper.
 */
#include "engine/base/ansi_case.h"

namespace fidora {

char AnsiUpper(char c) {
  // Cast so bytes above 0x7F compare as 128–255 rather than as negative values.
  const auto u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
  // Shifts like ASCII, for example 0xE9 to 0xC9, with 0xF7 left as it is.
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char>(u - 32);
  switch (u) {
    case 0x9A:
      return static_cast<char>(0x8A);
    case 0x9C:
      return static_cast<char>(0x8C);
    case 0x9E:
      return static_cast<char>(0x8E);
    case 0xFF:
      return static_cast<char>(0x9F);
    default:
      return c;
  }
}

char AnsiLower(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 'A' && u <= 'Z') return static_cast<char>(u + 32);
  // Reverses the shift of AnsiUpper, with 0xD7 left as it is.
  if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return static_cast<char>(u + 32);
  switch (u) {
    case 0x8A:
      return static_cast<char>(0x9A);
    case 0x8C:
      return static_cast<char>(0x9C);
    case 0x8E:
      return static_cast<char>(0x9E);
    case 0x9F:
      return static_cast<char>(0xFF);
    default:
      return c;
  }
}

namespace {
// AnsiUpper of every byte, for texts folded a byte at a time.
struct UpperTable {
  // Indexed by the byte's unsigned value.
  char map[256];
  UpperTable() {
    for (int c = 0; c < 256; ++c) map[c] = AnsiUpper(static_cast<char>(c));
  }
};
const UpperTable& Uppers() {
  // Built on the first call only, and C++ makes that first initialization thread-safe.
  static const UpperTable table;
  return table;
}
}  // namespace

std::string AnsiUpperCase(std::string_view text) {
  const char* map = Uppers().map;
  std::string out(text);
  // Indexing by unsigned char keeps bytes above 0x7F inside the table.
  for (char& c : out) c = map[static_cast<unsigned char>(c)];
  return out;
}

std::string AnsiLowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AnsiLower(c);
  return out;
}

bool AnsiSameText(std::string_view a, std::string_view b) {
  // Case mapping never changes length, so different sizes can never match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AnsiUpper(a[i]) != AnsiUpper(b[i])) return false;
  return true;
}

}  // namespace fidora
