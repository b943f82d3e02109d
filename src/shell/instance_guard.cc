/*
 * Makes this process the one server by taking a non-blocking exclusive flock on a per-user lock
 * file, retrying with 10 ms pauses until the wait is spent. The descriptor is opened once and kept
 * in fd_ so the lock stays held, and only the destructor closes it.
 */
#include "shell/instance_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "engine/base/file_io.h"
#include "engine/base/lock_retry.h"

namespace fidora {

std::string InstanceGuard::LockFilePath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/QOR_Morvex_Shopper.lock";
  return "/tmp/QOR_Morvex_Shopper-" + std::to_string(::getuid()) + ".lock";
}

InstanceGuard::~InstanceGuard() {
  if (fd_ >= 0) io_.Close(fd_);
}

InstanceGuard::GuardResult InstanceGuard::Acquire(std::chrono::milliseconds wait) {
  // A later call reuses the open descriptor rather than opening the file again.
  if (fd_ < 0) fd_ = io_.Open(LockFilePath(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return GuardResult::Failed;
  // One try, then one every 10 ms while the wait lasts.
  const LockRetryPolicy retry = LockRetryPolicy::Within(wait, std::chrono::milliseconds(10));
  bool failed = false;
  const bool owned = RetryLockPausing(
      {retry.attempts + 1, retry.pause},
      [&] {
        if (io_.Flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        // A hard error also returns true so the retries stop; `failed` then tells it apart from a
        // held lock, while EWOULDBLOCK and EINTR keep trying.
        failed = errno != EWOULDBLOCK && errno != EINTR;
        return failed;
      },
      [&](std::chrono::milliseconds pause) { io_.SleepFor(pause); });
  if (owned && !failed) return GuardResult::Owned;
  return failed ? GuardResult::Failed : GuardResult::AlreadyRunning;
}

}  // namespace fidora
