// The single-instance guard: an exclusive flock on the lock file "QOR_Morvex_Shopper.lock" in
// $XDG_RUNTIME_DIR (else /tmp/QOR_Morvex_Shopper-<uid>.lock), held for the life of the process.
// The kernel frees it when a server dies, so a crashed server never blocks the next start.
#pragma once

#include <chrono>
#include <string>

namespace fidora {

class FileIo;

class InstanceGuard {
 public:
  enum class GuardResult { Owned, AlreadyRunning, Failed };

  // The lock file is opened, locked and waited for through `io`, which must outlive the guard.
  explicit InstanceGuard(FileIo& io) : io_(io) {}
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Tries for at most `wait` to become the one server.
  GuardResult Acquire(std::chrono::milliseconds wait = std::chrono::milliseconds(200));

  static std::string LockFilePath();

 private:
  FileIo& io_;
  int fd_ = -1;
};

}  // namespace fidora
