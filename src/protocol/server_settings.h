// The server's settings, filled during start-up by the composition root and handed to whoever
// reads them.
#pragma once

#include <cstddef>
#include <string>

namespace fidora {

struct ServerSettings {
  std::string DataPath;  // at most 80 characters; ends with "/" unless the 80 are filled
  std::string Version;   // at most 20 characters, like "21.07.26"
  // A request with a longer line is refused before any of it is parsed.
  size_t MaxLineBytes = size_t{1} << 20;
};

// ServerLock: the re-entrant hold taken by data-path changes, the reindex routine, REINDEX and
// the GLOBAL sub-commands; the composition root makes one and hands it to them. Everything runs
// on the event loop's one thread, and a re-entrant hold on one thread never waits, so taking it
// does nothing: std::lock_guard on it marks the stretches that must not be interleaved with
// each other should a second thread ever appear. (A reindex keeps requests that wait on a lock
// out by parking itself, lock_wait.h.)
class ServerLock {
 public:
  void lock() {}
  void unlock() {}
};

}  // namespace fidora
