/*
 * LockRecordWithRetry hands the dataset's record lock to RetryLockPausing with the module's
 * attempt count, pause and PauseForLock; RetryRecordLock turns a false result into an EQORServer
 * naming the table.
 */
#include "tables/record_lock.h"

#include "engine/dbf/lock_retry.h"
#include "engine/table/xb_dataset.h"
#include "protocol/lock_wait.h"
#include "tables/module_errors.h"

namespace fidora {

bool LockRecordWithRetry(TXbDataSet& dataset) {
  return RetryLockPausing(
      {kRecordLockAttempts, kRecordLockPause}, [&] { return dataset.LockRecord(); }, PauseForLock);
}

bool RetryRecordLock(TXbDataSet& dataset) {
  if (!LockRecordWithRetry(dataset))
    throw EQORServer("Server Lock Failed in " + dataset.TableName());
  return true;
}

}  // namespace fidora
