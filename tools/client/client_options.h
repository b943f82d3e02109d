// The command line of fidora-client.
#pragma once

#include <optional>
#include <string>

namespace fidora {

struct ClientOptions {
  std::string host = "127.0.0.1";
  int port = 7522;
  int timeout_ms = 30000;
  bool raw = false;
  std::string save_path;    // where the bytes after a FILE¦GET reply go; empty: standard output
  std::string line;         // the request line as given, or "-"
  bool line_given = false;  // false: no request on the command line (interactive mode)
  std::string separator;    // --sep: a character typed for "¦"; empty when none
  bool help = false;
};

// Parses the arguments (without the program name). Returns no value, and sets `error`, on bad
// usage. A missing request LINE is no error here: the caller decides (interactive mode).
std::optional<ClientOptions> ParseClientOptions(int argc, char** argv, std::string& error);

// The text typed on the command line, standard input or the prompt with every --sep
// character replaced by "¦" (UTF-8); unchanged without --sep.
std::string WithBrokenBars(std::string_view text, const std::string& separator);

// The one usage line printed after a usage error; kClientHelp is the whole --help text.
extern const char* const kClientUsage;
extern const char* const kClientHelp;

}  // namespace fidora
