// StatusLogFile: the server's permanent diary, DataPath + "Debug/STATUS.TXT", one CR LF line per
// event ("dd/mm/yy, hh:nn FS Server - " + message). Never truncated by the server. Every line
// also goes to the echo it was handed (standard error and the journal, with the line's syslog
// priority, and the operator's activity history). The folder lookup, the file's writes and the
// clock all go through the FileIo it was built with.
#pragma once

#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fidora {

class FileIo;
class OperatorView;
struct ServerSettings;

class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The syslog priority of a line ("<3>" ... "<6>" in the journal).
enum class LinePriority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// Where every status-log message goes besides the file; empty for nowhere.
using StatusLogEcho = std::function<void(LinePriority priority, std::string_view message)>;

class StatusLogFile {
 public:
  // `io`, `settings` (read for DataPath at every line) and `view` must outlive the log.
  StatusLogFile(FileIo& io, const ServerSettings& settings, OperatorView& view,
                StatusLogEcho echo = {});
  StatusLogFile(const StatusLogFile&) = delete;
  StatusLogFile& operator=(const StatusLogFile&) = delete;

  // Appends one line. When the Debug folder is missing, tells the operator
  // "Could not save to status.txt - folder not found" and writes nothing. A file that cannot
  // be opened or written raises EInOutError. The echo gets the message first, in every case.
  void Write(std::string_view message, LinePriority priority = LinePriority::Notice);
  // The same for a line that must not stop its caller: one that cannot be written is dropped
  // (the reply still tells the terminal).
  void WriteQuietly(std::string_view message,
                    LinePriority priority = LinePriority::Notice) noexcept;

  // DataPath + "Debug/" and DataPath + "Debug/STATUS.TXT", each name found without regard to
  // case like every name of the data directory ("DEBUG/status.txt" is the log when it is
  // there).
  std::string DebugFolderPath() const;
  std::string Path() const;

  FileIo& Io() const { return io_; }

 private:
  FileIo& io_;
  const ServerSettings& settings_;
  OperatorView& view_;
  StatusLogEcho echo_;
};

// The line the log writes for `message` at `when`, without its CR LF.
std::string StatusLine(std::string_view message, const std::tm& when);

}  // namespace fidora
