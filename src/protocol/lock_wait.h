// Waiting for a lock another program holds without stopping the server. Between two tries of
// a record lock, a request pauses through PauseForLock: the server lets events run meanwhile
// (SetLockWaitPause), so other connections are served on the same thread while this request's
// handler stays where it is, holding its table-name locks. A request served meanwhile that
// needs one of those names cannot wait for it there (the holder resumes only when it returns):
// taking the names raises TRequestParked, and the connection layer keeps the request and
// dispatches it again a moment later, before any later request of its connection.
#pragma once

#include <chrono>
#include <functional>

namespace fidora {

// Raised when a request must wait for a table-name lock held by a request that is itself
// waiting further up the stack. Deliberately no std::exception: handlers' error replies must
// not catch it.
struct TRequestParked {};

using TLockWaitPause = std::function<void(std::chrono::milliseconds)>;

// How the pauses are spent; without one (tools, tests) the thread sleeps.
void SetLockWaitPause(TLockWaitPause pause);
// Pauses for `duration` between two tries of a lock.
void PauseForLock(std::chrono::milliseconds duration);
// Whether the current code runs inside such a pause (a request served meanwhile).
bool InLockWait();

}  // namespace fidora
