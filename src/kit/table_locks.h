// TCritical: named locks, one name per table file, taken all at once. The server's root makes
// one and hands it to the modules whose handlers take them. Names are compared
// without regard to case; several names are given as one text separated by the field
// separator (an empty field is an empty name). Not re-entrant: entering a name this thread
// already holds waits for ever. Holders must leave on every path and let events run only
// through a lock wait's pause (lock_wait.h).
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fidora {

class FileIo;
class LockWait;

class TCritical {
 public:
  static constexpr std::chrono::milliseconds kPollInterval{20};

  // Polls sleep through `io`; `lock_wait` tells when a request runs inside another's lock
  // wait. Both must outlive the locks.
  TCritical(FileIo& io, const LockWait& lock_wait) : io_(io), lock_wait_(lock_wait) {}
  TCritical(const TCritical&) = delete;
  TCritical& operator=(const TCritical&) = delete;

  // Waits, polling every 20 ms, until none of the names is held, then holds all of them.
  // Inside a lock wait's pause (lock_wait.h) a held name raises RequestParked instead.
  void Enter(std::string_view names);
  // Takes all the names when none is held; false (nothing taken) otherwise.
  bool TryEnter(std::string_view names);
  // Gives back one occurrence of each name that is held.
  void Leave(std::string_view names);

  std::vector<std::string> Held() const;

 private:
  FileIo& io_;
  const LockWait& lock_wait_;
  mutable std::mutex lock_;
  std::vector<std::string> held_;  // upper-cased; duplicates allowed
};

// Holds the names of `locks` for its lifetime.
class TableLockGuard {
 public:
  TableLockGuard(TCritical& locks, std::string names) : locks_(locks), names_(std::move(names)) {
    locks_.Enter(names_);
  }
  ~TableLockGuard() { locks_.Leave(names_); }
  TableLockGuard(const TableLockGuard&) = delete;
  TableLockGuard& operator=(const TableLockGuard&) = delete;

 private:
  TCritical& locks_;
  std::string names_;
};

}  // namespace fidora
