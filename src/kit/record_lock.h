// Record locks with retry: up to 100 attempts of the dataset's LockRecord, 50 ms apart, paused
// through the dataset's seam (FileIo::LockPause: the server's lets other requests be served).
// LockRecordOrFail is TDM.RLock (data_module.h), which every module's handlers use;
// RetryRecordLock is the voucher service's variant.
#pragma once

#include <chrono>

namespace fidora {

class TXbDataSet;
class StatusLogFile;

inline constexpr int kRecordLockAttempts = 100;
inline constexpr std::chrono::milliseconds kRecordLockPause{50};

// True once the current record is locked; false after the last refused attempt.
bool LockRecordWithRetry(TXbDataSet& dataset);

// Locks the current record. After the last refused attempt writes "TDM.RLock - Failed on " +
// TableName to the status log and raises EDataModule "Ostra Pos Failed to lock record in " +
// TableName.
bool LockRecordOrFail(TXbDataSet& dataset, StatusLogFile& log);

// Locks the current record or raises EQORServer "Server Lock Failed in " + TableName.
bool RetryRecordLock(TXbDataSet& dataset);

}  // namespace fidora
