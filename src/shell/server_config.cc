/*
 * Turns the Fidora section of the configuration file, with operator options that override parts of
 * it, into the connection limits, the listen address, the terminal list and the status port.
 * Numeric settings go through ReadWhole. A bad number keeps the caller's default and adds a line
 * to `problems`. A bad address or terminal list throws instead, with a message that names the
 * option or key it came from. For the listen address, the terminal list and the status port, a set
 * option wins over the file.
 */
#include "shell/server_config.h"

#include <fmt/format.h>

#include <stdexcept>
#include <utility>

#include "net/terminal_access.h"
#include "shell/options.h"

namespace fidora {

namespace {
// Reads a whole number of [minimum, maximum]; nullopt when the key is missing or unusable.
std::optional<long long> ReadWhole(const ConfigFile& config, const char* key, long long minimum,
                                   long long maximum, std::vector<std::string>& problems) {
  const std::string text = config.ReadString(kFidoraSection, key);
  // A missing or empty value is not reported; the caller keeps its default.
  if (text.empty()) return std::nullopt;
  const auto value = WholeNumber(text, minimum, maximum);
  // Text that is not a number, or is outside [minimum, maximum], also gives nullopt, but records
  // the key, the text, the file and the range.
  if (!value)
    problems.push_back(
        fmt::format("{}={} in section [{}] of {} is not a whole number from {} to "
                    "{}; the default is used",
                    key, text, kFidoraSection, config.Path(), minimum, maximum));
  return value;
}
}  // namespace

ConnectionLimits ReadConnectionLimits(const ConfigFile& config,
                                      std::vector<std::string>& problems) {
  ConnectionLimits limits;
  // Sizes are read in MiB and KiB and shifted into bytes: MemoryBudgetMiB=256 gives 256 << 20 =
  // 268435456. The 1 << 20 MiB bound caps the result at 1 << 40 bytes.
  if (auto mib = ReadWhole(config, kMemoryBudgetKey, 16, 1 << 20, problems))
    limits.memory_budget = *mib << 20;
  if (auto seconds = ReadWhole(config, kStallTimeoutKey, 1, 24 * 3600, problems))
    limits.stall_timeout = std::chrono::seconds(*seconds);
  // MaxLineKiB=1024 gives 1024 << 10 = 1048576 bytes.
  if (auto kib = ReadWhole(config, kMaxLineKey, 1, 64 * 1024, problems))
    limits.max_line = *kib << 10;
  // The range starts at 0, so 0 is accepted; the range cap keeps the cast to int lossless.
  if (auto cap = ReadWhole(config, kPerAddressKey, 0, 100000, problems))
    limits.per_address = static_cast<int>(*cap);
  return limits;
}

void ReadTerminalAccess(const ConfigFile& config, const OperatorOptions& options,
                        ConnectionLimits& limits) {
  // Returns the value and a label for error messages. A set option wins even when it is empty and
  // is labelled by its name; otherwise the file's value is labelled "key in section [Fidora] of
  // <path>".
  const auto setting = [&](const std::optional<std::string>& option, const char* option_name,
                           const char* key) -> std::pair<std::string, std::string> {
    if (option) return {*option, option_name};
    return {config.ReadString(kFidoraSection, key),
            fmt::format("{} in section [{}] of {}", key, kFidoraSection, config.Path())};
  };
  const auto [address, address_origin] =
      setting(options.listen_address, "--listen", kListenAddressKey);
  // An empty address leaves limits.listen_address unchanged.
  if (!address.empty()) {
    const std::optional<uint32_t> parsed = ParseIPv4(address);
    if (!parsed)
      throw std::invalid_argument(
          fmt::format("{}: \"{}\" is not an IPv4 address such as "
                      "192.168.1.10",
                      address_origin, address));
    limits.listen_address = *parsed;
  }
  const auto [list, list_origin] =
      setting(options.allowed_terminals, "--allow", kAllowedTerminalsKey);
  try {
    limits.terminals = TerminalAccess::Parse(list);
  } catch (const std::invalid_argument& e) {
    // Rethrown with the origin in front, so the operator learns whether --allow or
    // AllowedTerminals held the bad list.
    throw std::invalid_argument(fmt::format("{}: {}", list_origin, e.what()));
  }
}

uint16_t ReadStatusPort(const ConfigFile& config, const OperatorOptions& options,
                        std::vector<std::string>& problems) {
  // The option is returned as given, with no range check of its own.
  if (options.status_port) return *options.status_port;
  // A missing StatusPort or an out-of-range one gives 0; only the out-of-range case adds a problem
  // line.
  return static_cast<uint16_t>(ReadWhole(config, kStatusPortKey, 1, 65535, problems).value_or(0));
}

std::string OpenAccessWarning(const OperatorOptions& options) {
  return fmt::format(
      "Every machine that can reach ports {} and {} may read and change shopper data: no "
      "terminal list is set ({} in section [{}] of the configuration file, or --allow)",
      options.port, options.second_port, kAllowedTerminalsKey, kFidoraSection);
}

}  // namespace fidora
