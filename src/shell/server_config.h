// Fidora's own settings in the shared configuration file, section "Fidora" (the section
// "Alias" belongs to all point-of-sale programs and is only read):
//   MemoryBudgetMiB      memory of all connections and their requests together (default 256)
//   StallTimeoutSeconds  a connection whose unfinished request or unsent replies make no
//                        progress this long is closed (default 60)
//   MaxConnectionsPerAddress  connections one machine may hold at once, 0 for no cap (default
//                        32; connections from this machine are not counted)
//   MaxLineKiB           the longest request line taken (default 1024)
//   ListenAddress        the local IPv4 address to listen on (default: every address)
//   AllowedTerminals     the machines that may connect, IPv4 addresses and networks in CIDR
//                        form separated by commas or blanks (default: every machine)
//   StatusPort           the port of the read-only HTTP status page (default: none, off)
#pragma once

#include <string>
#include <vector>

#include "net/connection_limits.h"
#include "shell/config_file.h"
#include "shell/options.h"

namespace fidora {

inline constexpr char kFidoraSection[] = "Fidora";
inline constexpr char kMemoryBudgetKey[] = "MemoryBudgetMiB";
inline constexpr char kStallTimeoutKey[] = "StallTimeoutSeconds";
inline constexpr char kPerAddressKey[] = "MaxConnectionsPerAddress";
inline constexpr char kMaxLineKey[] = "MaxLineKiB";
inline constexpr char kListenAddressKey[] = "ListenAddress";
inline constexpr char kAllowedTerminalsKey[] = "AllowedTerminals";
inline constexpr char kStatusPortKey[] = "StatusPort";

// The connection limits with the configured values. A value that is not a whole number in
// its range keeps the default; `problems` gets one line for each such value.
ConnectionLimits ReadConnectionLimits(const ConfigFile& config, std::vector<std::string>& problems);

// Sets the listen address and the allowed terminals of `limits` from the options, else from
// the configuration file. A value that is not an address or a list of them throws
// std::invalid_argument naming the option or key: the server must not start open to every
// machine because of a typing error.
void ReadTerminalAccess(const ConfigFile& config, const OperatorOptions& options,
                        ConnectionLimits& limits);

// The status page's port: --status-port, else StatusPort; 0 (off) when neither is set or the
// value is not a port (then `problems` gets a line).
uint16_t ReadStatusPort(const ConfigFile& config, const OperatorOptions& options,
                        std::vector<std::string>& problems);

// The warning given at every start when every machine may connect.
std::string OpenAccessWarning(const OperatorOptions& options);

}  // namespace fidora
