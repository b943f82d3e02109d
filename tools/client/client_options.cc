/*
 * Turns fidora-client's command line into ClientOptions and holds its usage and help texts.
 * ParseClientOptions hands ReadLineCommand the fields for help and the request line, plus a
 * callback that recognises the client's own options one at a time, reading their values through
 * TakeOptionValue and writing any problem into `error`. The --sep character is only checked and
 * stored here; WithBrokenBars is what later replaces it in the request text.
 */
#include "client/client_options.h"

#include <fmt/format.h>

#include <string_view>

#include "common/args.h"

namespace fidora {

// The short form printed after a usage error, pointing to --help for the rest.
const char* const kClientUsage =
    "usage: fidora-client [--host H] [--port N] [--timeout S] [--raw] [--sep C] [--save FILE]\n"
    "                     ['LINE' | -]   (fidora-client --help for the rest)\n";

// The broken bar appears as the UTF-8 bytes "\xC2\xA6", so it shows correctly on a UTF-8 terminal.
const char* const kClientHelp =
    "Usage: fidora-client [--host H] [--port N] [--timeout S] [--raw] [--sep C] [--save FILE] "
    "'LINE'\n"
    "       fidora-client [options] -     (reads the lines of a block request from standard "
    "input)\n"
    "       fidora-client [options]       (on a terminal: one request per typed line)\n"
    "\n"
    "Sends one request to a Fidora server and prints its reply.\n"
    "\n"
    "  --host H     server host name or address (default 127.0.0.1)\n"
    "  --port N     server port (default 7522; the second port is 7523)\n"
    "  --timeout S  give up when the server has sent nothing for S seconds (default 30;\n"
    "               fractions allowed); every byte that arrives starts the wait again\n"
    "  --raw        write the bytes exactly as received (block header, CR LF, Windows-1252)\n"
    "  --sep C      the character C typed in requests stands for the broken bar \"\xC2\xA6\",\n"
    "               e.g. --sep '|' 'SHOPPER|SEQ|1001'\n"
    "  --save FILE  with FILE\xC2\xA6GET: write the file's bytes to FILE, not to standard\n"
    "               output\n"
    "\n"
    "LINE is sent as one text request. With -, every line of standard input becomes a line\n"
    "of one block request (\"B\u00A6\" + length + \"\u00A6C\"). Fields are separated\n"
    "by the broken bar; type it as \"\xC2\xA6\" (U+00A6) or choose another character with\n"
    "--sep: text given in UTF-8 is sent as Windows-1252, and text that is not UTF-8 is\n"
    "sent unchanged.\n"
    "\n"
    "Without LINE, on a terminal, the client reads requests one per line with line editing\n"
    "and a history (~/.fidora_client_history); each is sent on a connection of its own and\n"
    "its reply printed. Ctrl+D, quit or exit ends it.\n"
    "\n"
    "Output: the reply's lines (a block reply without its header), each converted from\n"
    "Windows-1252 to UTF-8 and ended by a newline; control characters in them are shown as\n"
    "\\xNN (ESC as \\x1B), so a reply cannot drive the terminal. PROGRESS lines come before the\n"
    "reply: on a terminal as one line that is redrawn as they arrive; otherwise the first as\n"
    "it arrives and the last before the reply (standard error says how many were left out).\n"
    "After a successful FILE\xC2\xA6GET reply the file's bytes follow unchanged; they are read\n"
    "until the server has been quiet for a second (or for S, when shorter) or closes the\n"
    "connection.\n"
    "\n"
    "Exit status: 0 an OK reply (or a reply without a status line); 1 an error reply (its\n"
    "last line begins \"STAT\xC2\xA6\" not followed by \"OK\"); 2 bad usage; 3 no reply:\n"
    "the server could not be reached, sent no complete reply (timeout, or the connection\n"
    "closed first), or the --save FILE could not be written.\n";

// Example with separator "|": "A|B|C" gives "A", a bar, "B", a bar, then the tail "C" once find
// returns npos, since substr(at, npos - at) takes the rest.
std::string WithBrokenBars(std::string_view text, const std::string& separator) {
  // find of an empty string matches at every position, so without this return the loop would never
  // end.
  if (separator.empty()) return std::string(text);
  std::string out;
  for (size_t at = 0;;) {
    const size_t found = text.find(separator, at);
    out += text.substr(at, found - at);
    if (found == std::string_view::npos) return out;
    out += "\xC2\xA6";
    at = found + separator.size();
  }
}

namespace {

// One character, in UTF-8: a lead byte and its continuation bytes.
bool IsOneCharacter(std::string_view text) {
  // The expected length comes from the lead byte alone; a continuation byte (0x80 to 0xBF) as lead
  // gives 0, which never equals a non-empty size.
  if (text.empty()) return false;
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t length = lead < 0x80    ? 1
                        : lead >= 0xF0 ? 4
                        : lead >= 0xE0 ? 3
                        : lead >= 0xC0 ? 2
                                       : 0;
  // Examples: "|" is 1 byte with length 1; the two UTF-8 bytes of "¦" have lead 0xC2, so length 2;
  // "ab" has length 1 but size 2 and is refused.
  return length == text.size();
}

}  // namespace

std::optional<ClientOptions> ParseClientOptions(int argc, char** argv, std::string& error) {
  ClientOptions options;
  // ReadLineCommand returns false on bad usage; the callback returns false for an argument that is
  // none of the options below, leaving it to ReadLineCommand.
  const bool read = ReadLineCommand(
      argc, argv, error, options.help, options.line,
      [&](int& i) {
        const std::string_view arg = argv[i];
        std::string_view value;
        // Each option name is tried in turn; when one matches, `value` holds the option's value.
        auto take_value = [&](std::string_view name) {
          return TakeOptionValue(argc, argv, i, name, value, error);
        };
        if (arg == "--raw") {
          options.raw = true;
        } else if (take_value("--host")) {
          options.host = value;
        } else if (take_value("--port")) {
          // The port must be a whole number from 1 to 65535; otherwise WholeOptionValue records
          // the problem in `error`.
          options.port = static_cast<int>(WholeOptionValue("--port", value, 1, 65535, error));
        } else if (take_value("--timeout")) {
          // At most 86400 seconds; on a bad value timeout_ms is stored as 0 together with the
          // error.
          const auto ms = ParseSecondsAsMs(value, 86400);
          if (!ms) error = fmt::format("--timeout needs seconds above 0, not '{}'", value);
          options.timeout_ms = ms.value_or(0);
        } else if (take_value("--save")) {
          options.save_path = value;
        } else if (take_value("--sep")) {
          // A line end is refused because WithBrokenBars also runs over standard input for "-",
          // where it would replace the line breaks and merge the block request's lines.
          if (!IsOneCharacter(value) || value == "\n" || value == "\r")
            error = fmt::format("--sep needs one character, not '{}'", value);
          options.separator = value;
        } else {
          return false;
        }
        return true;
      },
      &options.line_given);
  if (!read) return std::nullopt;
  // An empty --host value gets past the option loop, so it is refused here.
  if (options.host.empty()) {
    error = "--host needs a value";
    return std::nullopt;
  }
  return options;
}

}  // namespace fidora
