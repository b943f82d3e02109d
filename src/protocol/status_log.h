// StatusLog: the server's permanent diary, DataPath + "Debug/STATUS.TXT", one CR LF line per
// event ("dd/mm/yy, hh:nn FS Server - " + message). Never truncated by the server. Every line
// also goes to the echo the shell installs (standard error and the journal, with the line's
// syslog priority, and the operator's activity history).
#pragma once

#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fidora {

class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The syslog priority of a line ("<3>" ... "<6>" in the journal).
enum class TLinePriority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// Appends one line. When the Debug folder is missing, tells the operator
// "Could not save to status.txt - folder not found" and writes nothing. A file that cannot be
// opened or written raises EInOutError. The echo gets the message first, in every case.
void StatusLog(std::string_view message, TLinePriority priority = TLinePriority::Notice);
// The same for a line that must not stop its caller: one that cannot be written is dropped
// (the reply still tells the terminal).
void StatusLogQuietly(std::string_view message,
                      TLinePriority priority = TLinePriority::Notice) noexcept;

// Where every status-log message goes besides the file; nullptr for nowhere.
using TStatusLogEcho = void (*)(TLinePriority priority, std::string_view message);
void SetStatusLogEcho(TStatusLogEcho echo);

// The line StatusLog writes for `message` at `when`, without its CR LF.
std::string StatusLine(std::string_view message, const std::tm& when);

// DataPath + "Debug/" and DataPath + "Debug/STATUS.TXT", each name found without regard to
// case like every name of the data directory ("DEBUG/status.txt" is the log when it is there).
std::string DebugFolderPath();
std::string StatusLogPath();

}  // namespace fidora
