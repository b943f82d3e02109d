#include "protocol/lock_wait.h"

namespace fidora {

namespace {
// Counts a pause under way for as long as it lasts, on every path.
class TDepth {
 public:
  explicit TDepth(int& depth) : depth_(depth) { ++depth_; }
  ~TDepth() { --depth_; }
  TDepth(const TDepth&) = delete;
  TDepth& operator=(const TDepth&) = delete;

 private:
  int& depth_;
};
}  // namespace

void LockWait::Pause(std::chrono::milliseconds duration) {
  if (!pause_) {
    io_.SleepFor(duration);
    return;
  }
  const TDepth inside(depth_);
  pause_(duration);
}

}  // namespace fidora
