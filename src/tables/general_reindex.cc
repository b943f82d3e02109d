/*
 * Packs and reindexes three fixed tables, CLUB, TRACKLOG and TRACKER, one after another through
 * tWork, sending progress lines and one summary line per table to the maintenance events.
 * GeneralIndexTables is the one list that GeneralIndexFiles, the leftover cleanup and the reindex
 * all read. ReindexGeneralData stops at the first table that throws, closes tWork and returns an
 * error naming it; an empty result means every table was rebuilt. The cleanup opens each table
 * exclusively and deletes any pack copies and index build files found beside it.
 */
#include "tables/general_reindex.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

#include "engine/base/ansi_case.h"
#include "engine/base/file_names.h"
#include "engine/dbf/pack_files.h"
#include "engine/table/index_replace.h"
#include "engine/table/xb_dataset.h"
#include "protocol/operator_view.h"
#include "tables/data_module.h"
#include "tables/maintenance_events.h"
#include "tables/safe_pack.h"

namespace fidora {

namespace {

constexpr int kNoticesPerProgressLine = 5000;

// Turns the index builds' notices into percentage lines: every 5000th notice of a table shows
// how far the current build phase has come.
class BuildProgress {
 public:
  BuildProgress(MaintenanceEvents& events, std::string label)
      : events_(events), label_(std::move(label)) {}

  // A stat1 of -1 carries the phase total in stat3, and stat2 is the position. With a total of
  // 200000 and stat2 at 50000, the 5000th notice shows 25%; before any total is known it shows 0.
  void Notice(int stat1, int stat2, int stat3) {
    if (stat1 == -1) total_ = stat3;
    if (++notices_ < kNoticesPerProgressLine) return;
    notices_ = 0;
    const long percent = total_ > 0 ? std::lround(100.0 * stat2 / total_) : 0;
    events_.Progress("+" + label_ + " - " + std::to_string(percent) + "%");
  }

 private:
  MaintenanceEvents& events_;
  std::string label_;
  int total_ = 0;
  int notices_ = 0;
};

// Packs one table and builds its index files. The table name is set after every point at which
// events may have run, since a request served meanwhile may have used tWork itself.
void ReindexTable(TDM& dm, const GeneralIndexTable& table, MaintenanceEvents& events, bool silent) {
  const auto started = std::chrono::steady_clock::now();
  TXbDataSet& work = dm.tWork;
  const std::string label = std::string("\t") + table.table;
  if (!silent) events.Progress(label);
  events.LetEventsRun();
  work.SetTableName(table.table);
  SafePack(work, true, events, GeneralIndexFiles(table.table));
  work.SetTableName(table.table);
  work.Open();
  work.SetIndexFiles({});
  BuildProgress progress(events, label);
  if (!silent) work.OnStatus = [&progress](int s1, int s2, int s3) { progress.Notice(s1, s2, s3); };
  for (const GeneralIndex& index : table.indexes)
    work.IndexOn(index.file, "", index.key, "", false, true);
  // Cleared before progress goes out of scope; a throwing IndexOn skips this line, which is why
  // the failure path clears it as well.
  work.OnStatus = nullptr;
  const uint32_t kept = work.RecordCount();
  work.Close();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  // With one index file, as for CLUB.DBF, the word stays singular; a duration of 3.27 s shows as
  // 3.3 s.
  events.Report(fmt::format("Reindexed {}: {} records kept, {} index file{} built in {:.1f} s",
                            table.table, kept, table.indexes.size(),
                            table.indexes.size() == 1 ? "" : "s", took.count()));
}

}  // namespace

const std::vector<GeneralIndexTable>& GeneralIndexTables() {
  static const std::vector<GeneralIndexTable> tables = {
      {"CLUB.DBF", {{"CLUB.NTX", "UPPER(CLUB)"}}},
      {"TRACKLOG.DBF",
       {{"TRACKLOG.NTX", "UPPER(ACCOUNTNUM)"},
        {"TRAKHIST.NTX", "(UPPER(ACCOUNTNUM)+DTOS(SALEDATE))"}}},
      {"TRACKER.DBF",
       {{"TRAKNUM.NTX", "UPPER(ACCOUNTNUM)"},
        {"TRAKNAME.NTX", "UPPER(SURNAME)"},
        {"TRAKFNAM.NTX", "UPPER(FIRSTNAME)"},
        {"TRAKADR1.NTX", "UPPER(ADDR1)"},
        {"TRAKADR2.NTX", "UPPER(ADDR2)"},
        {"TRAKPHON.NTX", "UPPER(PHONE)"}}},
  };
  return tables;
}

std::vector<std::string> GeneralIndexFiles(const std::string& table) {
  std::vector<std::string> files;
  for (const GeneralIndexTable& each : GeneralIndexTables()) {
    // The match ignores case, so club.dbf matches CLUB.DBF; an unknown table gives no files.
    if (!AnsiSameText(each.table, table)) continue;
    for (const GeneralIndex& index : each.indexes) files.emplace_back(index.file);
  }
  return files;
}

void RemoveMaintenanceLeftovers(TDM& dm) {
  TXbDataSet& work = dm.tWork;
  FileIo& io = work.Io();
  for (const GeneralIndexTable& table : GeneralIndexTables()) {
    work.SetTableName(table.table);
    work.SetExclusive(true);
    try {
      work.Open();  // completes a pack stopped between its table and its memo file
      const std::string path = work.Handler()->path();
      const PackFiles copies = PackFilesOf(path);
      for (const std::string& copy : {copies.ready_memo, copies.memo_copy, copies.table_copy})
        if (io.Exists(copy)) io.Unlink(copy);
      // Keeps the trailing slash; for a path without one, rfind gives npos and npos + 1 wraps to
      // 0, so the directory is empty.
      const std::string directory = path.substr(0, path.rfind('/') + 1);
      for (const GeneralIndex& index : table.indexes) {
        const std::string build =
            ResolveFileName(IndexBuildPath(ResolveFileName(directory + index.file, io)), io);
        if (io.Exists(build)) io.Unlink(build);
      }
    } catch (const std::exception&) {
      // Missing, or open elsewhere: left for a later start.
    }
    // Runs outside the try, so tWork is closed and shared again whatever failed, before the next
    // table is tried.
    if (work.Active()) work.Close();
    work.SetExclusive(false);
  }
}

std::string ReindexGeneralData(TDM& dm, MaintenanceEvents& events, bool silent) {
  if (!silent) events.Progress("Reindex General Data");
  const auto started = std::chrono::steady_clock::now();
  std::string current;
  try {
    for (const GeneralIndexTable& table : GeneralIndexTables()) {
      current = table.table;
      ReindexTable(dm, table, events, silent);
    }
  } catch (const std::exception&) {
    // OnStatus may still point at the failed table's progress object, which no longer exists.
    dm.tWork.OnStatus = nullptr;
    if (dm.tWork.Active()) dm.tWork.Close();
    events.ReindexDone(std::chrono::steady_clock::now() - started);
    // Only the table's name is returned, as in "Failed to re-build index : TRACKER.DBF"; the
    // exception text is dropped.
    return "Failed to re-build index : " + current;
  }
  events.ReindexDone(std::chrono::steady_clock::now() - started);
  return {};
}

std::string DoReindex(TDM& dm, MaintenanceEvents& events, OperatorView& view) {
  // The framing lines are written whether or not the reindex failed; the error text goes back to
  // the caller.
  view.ClearLog();
  view.AddLogLine("Start Reindex");
  const std::string error = ReindexGeneralData(dm, events);
  view.AddLogLine("End Reindex");
  return error;
}

std::string ReindexAfterDeletion(TDM& dm, MaintenanceEvents& events) {
  // Here too, "All done." follows even a failed reindex.
  events.Progress("Reindexing...");
  const std::string error = ReindexGeneralData(dm, events);
  events.Progress("All done.");
  return error;
}

}  // namespace fidora
