/*
 * Implements the server's own commands and registers them. Each handler reads its request through
 * CurrentLine and the field helpers and answers with AddReply lines, mostly ending with ReplyOK.
 * RegisterServerCommands binds each handler to what it needs from ServerCommandUsers: references
 * for settings, lock and io; a shared LocalClock for NOW; and a copy of the struct of references
 * for REINDEX, which builds its OperatorEvents per request. FILE alone is added with a true third
 * argument.
 */
#include "server/server_commands.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <ctime>
#include <memory>
#include <vector>

#include "engine/base/file_io.h"
#include "protocol/field_helpers.h"
#include "protocol/help_texts.h"
#include "protocol/server_settings.h"
#include "server/global_commands.h"
#include "tables/maintenance_events.h"

namespace fidora {

namespace {
// Writes `value` as `width` decimal digits, with leading zeros.
char* PutDigits(char* at, int value, int width) {
  // The digits are filled from the right. With width 2, 7 becomes "07"; a value too wide keeps
  // only its low digits, so 12345 at width 4 gives "2345".
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return at + width;
}
}  // namespace

const std::tm& LocalClock::Now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(io_.Now());
  // converted_ starts at -1, so the first reading always converts. Later readings within the same
  // second reuse local_.
  if (now != converted_) {
    localtime_r(&now, &local_);
    converted_ = now;
  }
  return local_;
}

void Net_Now(TRxTx& rx, LocalClock& clock) {
  // The clock is read once per line: just at midnight the date may be of the next day.
  const std::tm& time = clock.Now();
  char line[] = "TIME\xA6hh:nn:ss";
  char* at = line + 5;
  at = PutDigits(at, time.tm_hour, 2) + 1;
  at = PutDigits(at, time.tm_min, 2) + 1;
  PutDigits(at, time.tm_sec, 2);
  AddReply(rx, line);
  // Both references point at the same local_, but the time line was already copied into the reply,
  // so refreshing local_ here is harmless.
  const std::tm& date = clock.Now();
  // The template is split into two literals because 'd' is a hex digit and would otherwise extend
  // the \xA6 escape.
  char date_line[] =
      "DATE\xA6"
      "dd/mm/yyyy";
  // Offset 5 skips "DATE" and the separator byte. Each "+ 1" after PutDigits steps over a '/' kept
  // from the template.
  at = date_line + 5;
  at = PutDigits(at, date.tm_mday, 2) + 1;
  at = PutDigits(at, date.tm_mon + 1, 2) + 1;
  PutDigits(at, (date.tm_year + 1900) % 10000, 4);
  AddReply(rx, date_line);
  ReplyOK(rx);
}

std::string ComputerName() {
  // One byte is held back from gethostname, so the buffer still ends in NUL even when a long name
  // is cut without one.
  std::vector<char> name(HOST_NAME_MAX + 2, '\0');
  if (::gethostname(name.data(), name.size() - 1) != 0) return {};
  return std::string(name.data());  // ends at the first NUL
}

void Net_Name(TRxTx& rx) {
  AddReply(rx, "NAME\xA6" + ComputerName());
  ReplyOK(rx);
}

std::string ClientVersionProblem(std::string_view client_version) {
  if (client_version.empty()) return "STAT\xA6Tillona version number not known";
  // A plain byte comparison: right as long as every part has two digits.
  if (client_version < std::string_view(kMinimumClientVersion))
    return std::string("STAT\xA6Tillona version needs to be at least ") + kMinimumClientVersion;
  return {};
}

void Net_Vers(TRxTx& rx, const ServerSettings& settings) {
  AddReply(rx, "VERS\xA6" + settings.Version);
  std::string line = CurrentLine(rx);
  NextField(line);
  // The terminal's version is the second field, upper-cased by NextFieldU. The VERS line is always
  // sent first, followed by either OK or the problem.
  const std::string problem = ClientVersionProblem(NextFieldU(line));
  if (problem.empty())
    ReplyOK(rx);
  else
    AddReply(rx, problem);
}

void Net_Help(TRxTx& rx) {
  AddHelpText(rx, TopLevelHelpText());
}

void RegisterServerCommands(CommandTable& table, const ServerCommandUsers& users) {
  table.Add("VERS", [&settings = users.settings](TRxTx& rx) { Net_Vers(rx, settings); });
  // make_shared keeps the closure copyable while every copy shares one cache.
  table.Add("NOW",
            [clock = std::make_shared<LocalClock>(users.io)](TRxTx& rx) { Net_Now(rx, *clock); });
  table.Add("GLOBAL", [&lock = users.lock](TRxTx& rx) { Net_Global(rx, lock); });
  table.Add("REINDEX", [users](TRxTx& rx) {
    OperatorEvents events(users.view, users.log, users.activity, &rx);
    Net_Reindex(rx, users.dm, users.lock, events, users.view, users.lock_wait);
  });
  table.Add(
      "FILE",
      [&settings = users.settings, &io = users.io](TRxTx& rx) { Net_File(rx, settings, io); },
      true);
  table.Add("NAME", Net_Name);
  table.Add("HELP", Net_Help);
}

}  // namespace fidora
