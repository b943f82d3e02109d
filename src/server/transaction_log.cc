#include "server/transaction_log.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "engine/base/file_io.h"
#include "protocol/application_errors.h"

namespace fidora {

namespace {
constexpr char kLogName[] = "tx.log";
// Tries of the log's lock, 1 ms apart, before the record goes out without it.
constexpr int kLockTries = 3;
constexpr std::chrono::milliseconds kLockPause{1};
}  // namespace

// The log's lock keeps our records from interleaving with another writer's, but whoever holds
// it (a program copying or reading the log) must not stall every terminal: it is tried a few
// times without waiting. Without it the record is still written, appended by one write.
bool TransactionLog::LockBriefly(int fd) {
  for (int attempt = 1;; ++attempt) {
    if (io_.Flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if ((errno != EWOULDBLOCK && errno != EINTR) || attempt == kLockTries) return false;
    io_.SleepFor(kLockPause);
  }
}

template <typename Lines>
void TransactionLog::LogLines(const Lines& lines, std::string_view label) {
  if (!enabled_) return;
  std::string record(label);
  record += "\r\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    record += std::string_view(lines[i]);
    record += "\r\n";
  }
  record += "\r\n";

  const int fd = io_.Open(kLogName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    errors_.Handle("LogTransaction",
                   std::string("Cannot open file \"") + kLogName + "\". " + std::strerror(errno));
    return;
  }
  LockBriefly(fd);
  // Opened for appending, every write lands at the end whatever its offset.
  const int error = PWriteFully(io_, fd, record.data(), record.size(), 0);
  io_.Close(fd);
  if (error != 0)
    errors_.Handle("LogTransaction",
                   std::string("Cannot write to \"") + kLogName + "\". " + std::strerror(error));
}

void TransactionLog::LogTransaction(const TextLines& lines, std::string_view label) {
  LogLines(lines, label);
}

void TransactionLog::LogTransaction(const RequestLines& lines, std::string_view label) {
  LogLines(lines, label);
}

}  // namespace fidora
