// The deletion run of old purchase-log records: every record of TRACKLOG.DBF dated before a
// cut-off day is deleted, from the first record on, and the table is packed. The log is kept in
// the order the sales were recorded, so the run stops at the first record on or after the day.
// The operator's "Delete old records" dialog and `fidora-dbf delete-old` run it; both follow it
// with ReindexAfterDeletion (general_reindex.h), since the pack leaves the log's index files
// behind.
#pragma once

#include <cstdint>
#include <string>

namespace fidora {

class FileIo;
class MaintenanceEvents;

// Opens "tracklog.dbf" of `directory` exclusively, without index files, and
// deletes and packs as above. Progress: "Deleting records...", then "+" TAB and
// (i × 100 div record count + 1) "%" before the 1st, 257th, 513th, ... deletion, then
// "Packing...". A record without a sale date counts as older than any day. Engine errors
// (another program has the log open: "Access denied to file ...") are raised; the table is
// closed on every path.
// Reports (MaintenanceEvents::Report) how many records were deleted and how many remain:
// "Deleted 600 records dated before 01/03/2021 from TRACKLOG.DBF; 400 remain".
struct DeletionCount {
  uint32_t deleted = 0;
  uint32_t remaining = 0;
};
DeletionCount DeleteOldRecords(const std::string& directory, int64_t cutoff_day,
                               MaintenanceEvents& events, FileIo& io);

}  // namespace fidora
