// Upper and lower case of protocol text and names, following Windows-1252 (ASCII and the
// Latin-1 letters): command words, file and tag names, field names. Table text (records, index
// keys, filters, seeks) has its own fold in table_case.h.
#pragma once

#include <string>
#include <string_view>

namespace fidora {

char AnsiUpper(char c);
char AnsiLower(char c);
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);
// Equal without regard to case.
bool AnsiSameText(std::string_view a, std::string_view b);

}  // namespace fidora
