#include "protocol/lock_wait.h"

namespace fidora {

namespace {
// Counts a pause under way for as long as it lasts, on every path.
class Depth {
 public:
  explicit Depth(int& depth) : depth_(depth) { ++depth_; }
  ~Depth() { --depth_; }
  Depth(const Depth&) = delete;
  Depth& operator=(const Depth&) = delete;

 private:
  int& depth_;
};
}  // namespace

void LockWait::Pause(std::chrono::milliseconds duration) {
  if (!pause_) {
    io_.SleepFor(duration);
    return;
  }
  const Depth inside(depth_);
  pause_(duration);
}

}  // namespace fidora
