// The general reindex ("Reindex General Data"): packs the three tables of the frequent-shopper
// service that have index files, keeping at least one record in each, and builds every one of
// their NTX files anew with its fixed key expression, through the module's dataset tWork. The
// REINDEX command, the operator's menu, the structure check, the index check at start and the
// table tool's reindex-general all run it.
#pragma once

#include <string>
#include <vector>

namespace fidora {

class TDM;
class MaintenanceEvents;
class OperatorView;

struct GeneralIndex {
  const char* file;
  const char* key;
};

struct GeneralIndexTable {
  const char* table;
  std::vector<GeneralIndex> indexes;
};

// CLUB.DBF, TRACKLOG.DBF and TRACKER.DBF with their index files, in build order.
const std::vector<GeneralIndexTable>& GeneralIndexTables();
// The index file names of one of those tables (none for another table).
std::vector<std::string> GeneralIndexFiles(const std::string& table);

// Removes what a stopped pack or index build of those tables left beside them (the pack's
// copies, the indexes' build files). A table is only tidied while it can be held exclusively
// here: no other program can be packing it or building its indexes then. At the start, before
// the index check, under the caller's ServerLock.
void RemoveMaintenanceLeftovers(TDM& dm);

// Runs the general reindex (under the caller's ServerLock) and returns "" on success or
// "Failed to re-build index : " + the table at which it stopped (the tables after it are not
// processed). Each table's index files are marked invalid before its pack switches it and
// rebuilt beside themselves afterwards, so a stop at any moment leaves indexes that are
// valid or say they are damaged. Unless silent, progress goes to the events: "Reindex General
// Data", then per table a TAB and its name, and on every 5000th notice of the index builds "+" TAB
// name " - " percent "%". Each table done is reported (MaintenanceEvents::Report, silent or not):
// "Reindexed TRACKER.DBF: 1200 records kept, 6 index files built in 0.4 s". Events are let run
// once per table, before it is packed; tWork is closed again afterwards on every path. The
// time it took goes to MaintenanceEvents::ReindexDone.
std::string ReindexGeneralData(TDM& dm, MaintenanceEvents& events, bool silent = false);

// The operator's reindex and the REINDEX command: the log pane of `view` is cleared and the
// run framed by "Start Reindex" and "End Reindex". Returns the reindex's error text.
std::string DoReindex(TDM& dm, MaintenanceEvents& events, OperatorView& view);

// The reindex that follows a deletion of old records: "Reindexing...", the general reindex,
// "All done.". Returns the reindex's error text (the operator's menu does not show it).
std::string ReindexAfterDeletion(TDM& dm, MaintenanceEvents& events);

}  // namespace fidora
