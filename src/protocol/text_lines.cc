/*
 * Looks up NAME=value lines without regard to case. Value scans the lines in order and returns the
 * text of the first match, or empty when none matches.
 */
#include "protocol/text_lines.h"

#include "protocol/field_helpers.h"

namespace fidora {

std::optional<std::string_view> NamedValue(std::string_view line, std::string_view upper_name) {
  const size_t equals = line.find('=');
  // The name must be exactly the text before the first '='. With upper_name "PORT", "port=80"
  // gives "80", while "PORTS=1" and a line with no '=' (npos) are rejected.
  if (equals != upper_name.size() || UpperCase(line.substr(0, equals)) != upper_name)
    return std::nullopt;
  return line.substr(equals + 1);
}

std::string TextLines::Value(std::string_view name) const {
  const std::string wanted = UpperCase(name);
  for (const std::string& line : *this)
    if (const auto value = NamedValue(line, wanted)) return std::string(*value);
  return {};
}

}  // namespace fidora
