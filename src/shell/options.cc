/*
 * Parses the command line into OperatorOptions and holds the usage text. ParseOptions walks the
 * arguments once, splitting "--name=value" forms and consuming the next argument for options that
 * take a value. Port values go through ParsePort and so through WholeNumber. Any problem throws
 * std::invalid_argument, whose text names the option.
 */
#include "shell/options.h"

#include <charconv>
#include <stdexcept>

namespace fidora {

const char kUsage[] =
    "usage: fidora [--headless] [--data-dir DIR] [--config FILE] [--port N] [--second-port N]\n"
    "              [--listen ADDRESS] [--allow LIST] [--status-port N] [--log-transactions]\n"
    "              [--version] [--help]\n"
    "  --listen ADDRESS  listen on this local IPv4 address only (default: every address)\n"
    "  --allow LIST      only these terminals may connect: IPv4 addresses and networks,\n"
    "                    such as \"192.168.1.0/24,10.0.0.7\" (default: every machine)\n"
    "  --status-port N   serve a read-only status page and /metrics over HTTP on port N\n"
    "                    (loopback and the allowed terminals only; default: off)\n";

std::optional<long long> WholeNumber(std::string_view text, long long minimum, long long maximum) {
  long long value = 0;
  // from_chars takes an optional '-' but no '+' or spaces, and empty or overflowing text fails.
  // The end check rejects trailing characters: "7522" passes, "75x" and " 75" do not, and "-1"
  // parses but falls below a minimum of 1.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < minimum ||
      value > maximum)
    return std::nullopt;
  return value;
}

namespace {
uint16_t ParsePort(const std::string& option, const std::string& text) {
  const auto value = WholeNumber(text, 1, 65535);
  if (!value)
    throw std::invalid_argument(option + " needs a port number from 1 to 65535, not \"" + text +
                                "\"");
  return static_cast<uint16_t>(*value);
}
}  // namespace

OperatorOptions ParseOptions(const std::vector<std::string>& args) {
  OperatorOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inline_value;
    // Only arguments that start with "--" are split, at the first '=', so "-h=1" stays whole and
    // is reported as unknown.
    if (const size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != name.npos) {
      inline_value = name.substr(equals + 1);
      name.resize(equals);
    }
    auto value = [&]() -> std::string {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) throw std::invalid_argument(name + " needs a value");
      // Taking the next argument advances i, so the loop does not read it again. That argument is
      // taken as it is, even one such as "--headless".
      return args[++i];
    };
    auto no_value = [&] {
      if (inline_value) throw std::invalid_argument(name + " takes no value");
    };
    if (name == "--headless") {
      no_value();
      options.headless = true;
    } else if (name == "--log-transactions") {
      no_value();
      options.log_transactions = true;
    } else if (name == "--help" || name == "-h") {
      no_value();
      options.show_help = true;
    } else if (name == "--version") {
      no_value();
      options.show_version = true;
    } else if (name == "--data-dir") {
      options.data_dir = value();
    } else if (name == "--config") {
      options.config_file = value();
    } else if (name == "--port") {
      options.port = ParsePort(name, value());
    } else if (name == "--second-port") {
      options.second_port = ParsePort(name, value());
    } else if (name == "--listen") {
      options.listen_address = value();
    } else if (name == "--allow") {
      options.allowed_terminals = value();
    } else if (name == "--status-port") {
      options.status_port = ParsePort(name, value());
    } else {
      // args[i] is still the whole argument here, "=value" included, since value() has not run.
      throw std::invalid_argument("unknown option \"" + args[i] + "\"");
    }
  }
  return options;
}

}  // namespace fidora
