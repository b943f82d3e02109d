// The one loop behind every wait for a lock another program may hold: file, record and
// index locks, and the services' record-lock retries.
#pragma once

#include <algorithm>
#include <chrono>

#include "engine/base/file_io.h"

namespace fidora {

// How a lock is waited for: `attempts` tries (at least one), `pause` apart.
struct LockRetryPolicy {
  int attempts = 1;
  std::chrono::milliseconds pause{0};

  // As many tries as fit into the timeout at one every pause; one try when pause is not positive.
  static LockRetryPolicy Within(std::chrono::milliseconds timeout,
                                std::chrono::milliseconds pause) {
    if (pause.count() <= 0) return {1, pause};
    return {static_cast<int>(std::max<long long>(1, timeout / pause)), pause};
  }
};

// Calls try_lock until it returns true, at most retry.attempts times, and pause(retry.pause)
// between two tries (never after the last). True when a try succeeded.
template <typename TryLock, typename Pause>
bool RetryLockPausing(const LockRetryPolicy& retry, TryLock&& try_lock, Pause&& pause) {
  for (int i = 0; i < retry.attempts; ++i) {
    if (try_lock()) return true;
    if (i + 1 < retry.attempts) pause(retry.pause);
  }
  return false;
}

// A pause between two tries of a lock on a file other programs share: io.LockPause.
inline void PauseBetweenLockTries(FileIo& io, std::chrono::milliseconds pause) {
  io.LockPause(pause);
}

// RetryLockPausing, pausing through PauseBetweenLockTries.
template <typename TryLock>
bool RetryLock(const LockRetryPolicy& retry, FileIo& io, TryLock&& try_lock) {
  return RetryLockPausing(retry, try_lock,
                          [&io](std::chrono::milliseconds d) { PauseBetweenLockTries(io, d); });
}

}  // namespace fidora
