#include "server/transaction_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "protocol/application_errors.h"

namespace fidora {

namespace {
bool log_enabled = false;
constexpr char kLogName[] = "tx.log";
// Tries of the log's lock, 1 ms apart, before the record goes out without it.
constexpr int kLockTries = 3;

// The log's lock keeps our records from interleaving with another writer's, but whoever holds
// it (a program copying or reading the log) must not stall every terminal: it is tried a few
// times without waiting. Without it the record is still written, appended by one write.
bool LockBriefly(int fd) {
  for (int attempt = 1;; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if ((errno != EWOULDBLOCK && errno != EINTR) || attempt == kLockTries) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

template <typename Lines>
void LogLines(const Lines& lines, std::string_view label, TApplicationErrors& errors) {
  if (!log_enabled) return;
  std::string record(label);
  record += "\r\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    record += std::string_view(lines[i]);
    record += "\r\n";
  }
  record += "\r\n";

  const int fd = ::open(kLogName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    errors.Handle("LogTransaction",
                  std::string("Cannot open file \"") + kLogName + "\". " + std::strerror(errno));
    return;
  }
  LockBriefly(fd);
  const bool written = WriteAll(fd, record);
  const int saved = errno;
  ::close(fd);
  if (!written)
    errors.Handle("LogTransaction",
                  std::string("Cannot write to \"") + kLogName + "\". " + std::strerror(saved));
}

}  // namespace

bool TransactionLogEnabled() {
  return log_enabled;
}
void SetTransactionLogEnabled(bool enabled) {
  log_enabled = enabled;
}

void LogTransaction(const TLines& lines, std::string_view label, TApplicationErrors& errors) {
  LogLines(lines, label, errors);
}

void LogTransaction(const TRequestLines& lines, std::string_view label,
                    TApplicationErrors& errors) {
  LogLines(lines, label, errors);
}

}  // namespace fidora
