#include "tools/dbf/text_coding.h"

#include <fmt/format.h>

#include "engine/base/xb_error.h"
#include "engine/table/oem_ansi.h"
#include "protocol/cp1252.h"

namespace fidora::tool {

namespace {

TextCoding g_coding = TextCoding::Utf8;

// Characters of the input that code page 437 could not hold, and the first of them.
struct LossyCount {
  size_t characters = 0;
  char first_given = 0;
  char first_stored = 0;
} g_lossy;

std::string Utf8Of(char ansi) {
  std::string out;
  AppendCp1252AsUtf8(std::string_view(&ansi, 1), out);
  return out;
}

}  // namespace

void SetTextCoding(TextCoding coding) {
  g_coding = coding;
}

TextCoding CurrentTextCoding() {
  return g_coding;
}

std::string ShownFromStored(std::string_view stored) {
  if (g_coding == TextCoding::Raw) return std::string(stored);
  std::string shown;
  shown.reserve(stored.size());
  AppendCp1252AsUtf8(OemToAnsi(stored), shown);
  return shown;
}

std::string StoredFromInput(std::string_view input) {
  if (g_coding == TextCoding::Raw) return std::string(input);
  std::string error;
  const std::optional<std::string> ansi = ToCp1252(input, error);
  if (!ansi) throw EXbError(error);
  std::string stored = AnsiToOem(*ansi);
  for (size_t i = 0; i < ansi->size(); ++i) {
    if (OemToAnsiChar(stored[i]) == (*ansi)[i]) continue;
    if (g_lossy.characters++ == 0) {
      g_lossy.first_given = (*ansi)[i];
      g_lossy.first_stored = OemToAnsiChar(stored[i]);
    }
  }
  return stored;
}

std::string LossyInputWarning() {
  if (g_lossy.characters == 0) return {};
  return fmt::format(
      "{} character{} of the input {} no equivalent in the tables' code page 437 and {} stored "
      "as look-alike{} (\"{}\" as \"{}\")",
      g_lossy.characters, g_lossy.characters == 1 ? "" : "s",
      g_lossy.characters == 1 ? "has" : "have", g_lossy.characters == 1 ? "was" : "were",
      g_lossy.characters == 1 ? "" : "s", Utf8Of(g_lossy.first_given),
      Utf8Of(g_lossy.first_stored));
}

}  // namespace fidora::tool
