/*
 * Deletes the leading run of old TRACKLOG.DBF records through an exclusive dataset, then
 * invalidates the log's general index files, packs and reports the counts. DeleteUntil must finish
 * before the pack, which removes the deleted records the old index entries point at.
 */
#include "tables/old_records.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/dbf/dbf_date.h"
#include "engine/table/xb_dataset.h"
#include "tables/general_reindex.h"
#include "tables/maintenance_events.h"
#include "tables/safe_pack.h"

namespace fidora {

namespace {

// One progress line per 256 deletions.
constexpr uint32_t kProgressMask = 0xFF;

uint32_t DeleteUntil(TXbDataSet& log, int64_t cutoff_day, MaintenanceEvents& events) {
  events.Progress("Deleting records...");
  // The max with 1 keeps the percentage from dividing by zero on an empty log.
  const uint64_t total = std::max<uint64_t>(log.RecordCount(), 1);
  XbField& sale_date = log.FieldByName("saledate");
  uint32_t i = 0;
  // No Next is called: the loop moves on only as Delete moves the cursor, and i counts the
  // deletions made.
  for (log.First(); !log.Eof(); ++i) {
    if (sale_date.AsDate() >= cutoff_day) break;
    log.Delete();
    // With the mask 0xFF a line goes out when i is 0, 256, 512 and so on; for 1000 records and i =
    // 256 it is 25600 / 1000 + 1 = 26%.
    if ((i & kProgressMask) == 0)
      events.Progress("+\t" + std::to_string(i * uint64_t{100} / total + 1) + "%");
  }
  return i;
}

}  // namespace

DeletionCount DeleteOldRecords(const std::string& directory, int64_t cutoff_day,
                               MaintenanceEvents& events, FileIo& io) {
  TXbDataSet log(io);
  log.SetDatabaseName(directory);
  log.SetTableName("tracklog.dbf");
  log.SetExclusive(true);
  log.Open();
  DeletionCount count;
  count.deleted = DeleteUntil(log, cutoff_day, events);
  events.Progress("Packing...");
  // The reindex that follows rebuilds them; a stop before it leaves them saying so.
  InvalidateIndexFiles(log, GeneralIndexFiles(log.TableName()));
  log.Pack();
  count.remaining = log.RecordCount();
  log.Close();
  events.Report(fmt::format("Deleted {} records dated before {} from TRACKLOG.DBF; {} remain",
                            count.deleted, TxDBFDate::Instance().DayToDisplay(cutoff_day),
                            count.remaining));
  return count;
}

}  // namespace fidora
