#include "protocol/lock_wait.h"

#include <thread>

namespace fidora {

namespace {
TLockWaitPause& Pause() {
  static TLockWaitPause pause;
  return pause;
}
int depth = 0;

class TDepth {
 public:
  TDepth() { ++depth; }
  ~TDepth() { --depth; }
  TDepth(const TDepth&) = delete;
  TDepth& operator=(const TDepth&) = delete;
};
}  // namespace

void SetLockWaitPause(TLockWaitPause pause) {
  Pause() = std::move(pause);
}

void PauseForLock(std::chrono::milliseconds duration) {
  if (!Pause()) {
    std::this_thread::sleep_for(duration);
    return;
  }
  const TDepth inside;
  Pause()(duration);
}

bool InLockWait() {
  return depth > 0;
}

}  // namespace fidora
