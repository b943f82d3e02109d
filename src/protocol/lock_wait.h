// Waiting for a lock another program holds without stopping the server. Between two tries of
// a lock, a request pauses through its LockWait: the server lets events run meanwhile (the
// pause it builds the wait with), so other connections are served on the same thread while
// this request's handler stays where it is, holding its table-name locks. A request served
// meanwhile that needs one of those names cannot wait for it there (the holder resumes only
// when it returns): taking the names raises RequestParked, and the connection layer keeps the
// request and dispatches it again a moment later, before any later request of its connection.
#pragma once

#include <chrono>
#include <functional>

#include "engine/base/file_io.h"

namespace fidora {

// Raised when a request must wait for a table-name lock held by a request that is itself
// waiting further up the stack. Deliberately no std::exception: handlers' error replies must
// not catch it.
struct RequestParked {};

using LockWaitPause = std::function<void(std::chrono::milliseconds)>;

// The lock waits of one server. `io` (which must outlive the wait) sleeps the pauses when no
// event pause is given (tools, tests).
class LockWait {
 public:
  explicit LockWait(FileIo& io, LockWaitPause pause = nullptr)
      : io_(io), pause_(std::move(pause)) {}
  LockWait(const LockWait&) = delete;
  LockWait& operator=(const LockWait&) = delete;

  // Pauses for `duration` between two tries of a lock.
  void Pause(std::chrono::milliseconds duration);
  // Whether the current code runs inside such a pause (a request served meanwhile).
  bool Inside() const { return depth_ > 0; }
  FileIo& Io() const { return io_; }

 private:
  FileIo& io_;
  LockWaitPause pause_;
  int depth_ = 0;
};

// The seam of the server's tables: every call passes to `target`; the engine's pauses between
// two tries of a lock on a shared file (header, record, memo and index locks) go to `wait`, so
// other requests are served meanwhile. Both must outlive it.
class LockWaitIo : public FileIoWrapper {
 public:
  LockWaitIo(FileIo& target, LockWait& wait) : FileIoWrapper(target), wait_(wait) {}
  void LockPause(std::chrono::milliseconds duration) override { wait_.Pause(duration); }

 private:
  LockWait& wait_;
};

}  // namespace fidora
