// Table-name locks for tests that build a data module without a server: their polls sleep, and
// no request ever runs inside another's lock wait.
#pragma once

#include "engine/base/file_io.h"
#include "kit/table_locks.h"
#include "protocol/lock_wait.h"

namespace fidora::test {

inline TCritical& TestTableLocks() {
  static LockWait lock_wait(SystemFileIo());
  static TCritical locks(SystemFileIo(), lock_wait);
  return locks;
}

}  // namespace fidora::test
