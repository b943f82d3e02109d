/*
 * Parses number and option values for the command-line tools and walks a command line of options
 * plus one request LINE. Failures are reported through a string out-parameter rather than
 * exceptions, so callers check whether `error` is empty. WholeOptionValue wraps ParseWholeNumber
 * with a message. TakeOptionValue fits the `option` callback of ReadLineCommand: both share the
 * index i, and the callback moves it past a separate value.
 */
#include "common/args.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace fidora {

std::optional<long long> ParseWholeNumber(std::string_view text, long long minimum,
                                          long long maximum) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts no leading '+' and no spaces, and the end check rejects trailing text, so
  // "+5", " 5" and "5x" all fail.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < minimum || value > maximum) return std::nullopt;
  return value;
}

std::optional<int> ParseSecondsAsMs(std::string_view text, double maximum) {
  // Only digits and dots get through, so signs, exponents such as "1e3", "inf" and "nan" never
  // reach strtod.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) {
    return std::nullopt;
  }
  // strtod needs a terminated string, which a string_view does not promise; hence the copy.
  const std::string copy(text);
  char* end = nullptr;
  const double seconds = std::strtod(copy.c_str(), &end);
  // The end check rejects a second dot ("1.2.3" stops after "1.2") and a lone "."; !(seconds > 0)
  // rejects zero.
  if (end != copy.c_str() + copy.size() || !(seconds > 0) || seconds > maximum) return std::nullopt;
  // "2.5" gives 2500; "0.0001" rounds to 0 and is raised to 1.
  return std::max(1, static_cast<int>(std::lround(seconds * 1000)));
}

bool TakeOptionValue(int argc, char** argv, int& i, std::string_view name, std::string_view& value,
                     std::string& error) {
  const std::string_view arg = argv[i];
  // The '=' must follow the name directly, so a longer word that merely starts with the name is
  // not taken; "name=" gives an empty value.
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
    return true;
  }
  // A different option returns false with `error` untouched, so the caller can try other names.
  if (arg != name) return false;
  if (i + 1 >= argc) {
    error = fmt::format("{} needs a value", name);
    return false;
  }
  value = argv[++i];
  return true;
}

long long WholeOptionValue(std::string_view name, std::string_view value, long long minimum,
                           long long maximum, std::string& error) {
  const auto number = ParseWholeNumber(value, minimum, maximum);
  if (!number)
    error = fmt::format("{} needs a number from {} to {}, not '{}'", name, minimum, maximum, value);
  // 0 comes back even when 0 lies outside the range, so only `error` tells a failure apart.
  return number.value_or(0);
}

bool ReadLineCommand(int argc, char** argv, std::string& error, bool& help, std::string& line,
                     const std::function<bool(int& i)>& option, bool* line_given) {
  bool have_line = false;
  bool only_positional = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" is one character long and is therefore read as the LINE.
    if (!only_positional && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        only_positional = true;
      } else if (arg == "--help" || arg == "-h") {
        help = true;
      } else if (!option(i) && error.empty()) {
        error = fmt::format("unknown option {}", arg);
      }
      if (!error.empty()) return false;
      // The loop's ++i then steps past any value the callback consumed by moving i.
      continue;
    }
    if (have_line) {
      error = "give one request LINE (quote it), or - for standard input";
      return false;
    }
    line = arg;
    have_line = true;
  }
  if (line_given) *line_given = have_line;
  // Passing line_given makes the LINE optional: this check is skipped whenever the pointer is
  // non-null.
  if (!have_line && !help && !line_given) {
    error = "no request LINE given";
    return false;
  }
  return true;
}

}  // namespace fidora
