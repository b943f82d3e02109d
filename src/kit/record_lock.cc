#include "kit/record_lock.h"

#include "engine/base/lock_retry.h"
#include "engine/table/xb_dataset.h"
#include "kit/module_errors.h"
#include "protocol/status_log.h"

namespace fidora {

bool LockRecordWithRetry(TXbDataSet& dataset) {
  return RetryLock({kRecordLockAttempts, kRecordLockPause}, dataset.Io(),
                   [&] { return dataset.LockRecord(); });
}

bool LockRecordOrFail(TXbDataSet& dataset, StatusLogFile& log) {
  if (LockRecordWithRetry(dataset)) return true;
  try {
    log.Write("TDM.RLock - Failed on " + dataset.TableName());
  } catch (const std::exception&) {
    // The lock failure is what the caller must hear of, not a log that cannot be written.
  }
  throw EDataModule("Ostra Pos Failed to lock record in " + dataset.TableName());
}

bool RetryRecordLock(TXbDataSet& dataset) {
  if (!LockRecordWithRetry(dataset))
    throw EQORServer("Server Lock Failed in " + dataset.TableName());
  return true;
}

}  // namespace fidora
