/*
 * Writes the server's status-log lines. Each message goes to the echo first. Then, if the Debug
 * folder exists, the message is stamped with the local time from the FileIo clock and appended to
 * the resolved STATUS.TXT. Path and DebugFolderPath rebuild their names from DataPath at every
 * call, so a changed data path applies from the next line on. WriteQuietly wraps Write and drops
 * any std::exception it raises.
 */
#include "protocol/status_log.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/base/file_io.h"
#include "engine/base/file_names.h"
#include "protocol/operator_view.h"
#include "protocol/server_settings.h"

namespace fidora {

StatusLogFile::StatusLogFile(FileIo& io, const ServerSettings& settings, OperatorView& view,
                             StatusLogEcho echo)
    : io_(io), settings_(settings), view_(view), echo_(std::move(echo)) {}

std::string StatusLogFile::DebugFolderPath() const {
  return ResolveFileName(settings_.DataPath + "Debug", io_) + "/";
}

std::string StatusLogFile::Path() const {
  return ResolveFileName(settings_.DataPath + "Debug/STATUS.TXT", io_);
}

std::string StatusLine(std::string_view message, const std::tm& when) {
  // tm_mon counts from 0, so it gets +1. tm_year counts from 1900, so a tm_year of 124 prints as
  // "24".
  return fmt::format("{:02}/{:02}/{:02}, {:02}:{:02} FS Server - {}", when.tm_mday, when.tm_mon + 1,
                     (when.tm_year + 1900) % 100, when.tm_hour, when.tm_min, message);
}

void StatusLogFile::Write(std::string_view message, LinePriority priority) {
  if (echo_) echo_(priority, message);
  const std::string path = Path();
  // Path always holds a '/' because it is built from "Debug/STATUS.TXT", so cutting at the last
  // one gives the folder.
  const std::string folder = path.substr(0, path.rfind('/'));
  // "folder/." names something only when the folder is a directory.
  if (!io_.Exists(folder + "/.")) {
    view_.ShowInfo("Could not save to status.txt - folder not found", "Error");
    return;
  }
  const std::time_t now = std::chrono::system_clock::to_time_t(io_.Now());
  std::tm local{};
  localtime_r(&now, &local);
  const std::string line = StatusLine(message, local) + "\r\n";

  // O_CREAT makes the file on its first line; the folder check above ensures its directory exists.
  const int fd = io_.Open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0)
    throw EInOutError(fmt::format("Cannot open file \"{}\". {}", path, std::strerror(errno)));
  // The file is opened for appending: the line goes to its end whatever the offset says.
  int64_t size = 0;
  // A FileSize failure keeps its errno; otherwise the error is the one PWriteFully returns, with 0
  // meaning every byte was written.
  const int error =
      io_.FileSize(fd, &size) != 0 ? errno : PWriteFully(io_, fd, line.data(), line.size(), size);
  // The descriptor is closed before either error is thrown, so a failed write does not leak it.
  io_.Close(fd);
  if (error)
    throw EInOutError(fmt::format("Cannot write to \"{}\". {}", path,
                                  error == ENOSPC ? "Disk full" : std::strerror(error)));
}

void StatusLogFile::WriteQuietly(std::string_view message, LinePriority priority) noexcept {
  // Only std::exception is caught. Anything else that escapes this noexcept function ends the
  // program through std::terminate.
  try {
    Write(message, priority);
  } catch (const std::exception&) {
  }
}

}  // namespace fidora
