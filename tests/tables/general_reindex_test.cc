// The general reindex and its safe pack: progress lines, the tables packed with one record
// kept, every index file built anew, the stop at a table that cannot be opened, and a table
// another program holds open.
#include "tables/general_reindex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "engine/table/alias_table.h"
#include "engine/table/xb_dataset.h"
#include "protocol/server_settings.h"
#include "recording_events.h"
#include "support/log_objects.h"
#include "support/run_program.h"
#include "support/service_shop.h"
#include "support/temp_dir.h"
#include "tables/data_module.h"
#include "tables/safe_pack.h"

namespace fidora::test {
namespace {

namespace fs = std::filesystem;

// Builds the path of the fidora-dbf tool in the build tree; the test below runs it as a separate
// process that holds a lock on a table.
std::string Tool() {
  return std::string(FIDORA_BINARY_DIR) + "/tools/dbf/fidora-dbf";
}

// Keys and record numbers of an NTX file as Perl's XBase::Index reads them ("key:recno").
std::vector<std::string> PerlKeys(const fs::path& ntx) {
  // Merges stderr into the pipe (2>&1) so a script failure comes back as an "unreadable:" entry
  // and fails the comparison instead of leaving the list short.
  const std::string command = "perl " + std::string(FIDORA_SOURCE_DIR) +
                              "/tests/engine/table/ntx_keys.pl '" + ntx.string() + "' 2>&1";
  std::vector<std::string> keys;
  // If popen fails, the pipe is null, the loop never runs and an empty list is returned.
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) {
    std::string line(buffer);
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      keys.push_back("unreadable: " + line);
      continue;
    }
    // Removes the key's trailing blank padding. std::stoul skips leading whitespace and stops at
    // the trailing newline, so "  7\n" gives "key:7".
    std::string key = line.substr(0, tab);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    keys.push_back(key + ":" + std::to_string(std::stoul(line.substr(tab + 1))));
  }
  if (pipe) pclose(pipe);
  return keys;
}

struct TableCounts {
  uint32_t records = 0, deleted = 0;
};

// Reads every record from 1 to the header's count and tallies those marked deleted, so a pack that
// left any deleted record shows up as deleted > 0.
TableCounts Count(const std::string& path) {
  TTableHandler table(path, true, false, SystemFileIo());
  table.Open();
  TableCounts counts;
  counts.records = table.record_count();
  for (uint32_t n = 1; n <= counts.records; ++n) {
    table.ReadRecord(n);
    counts.deleted += table.IsDeleted() ? 1 : 0;
  }
  return counts;
}

class GeneralReindex : public ::testing::Test {
 protected:
  void SetUp() override { dm.SetDataPath(dir.dir(), objects.view); }
  TempDir dir;
  LogObjects objects{dir.dir()};
  AliasTable aliases{SystemFileIo()};
  TDM dm{SystemFileIo(), objects.log, objects.table_locks, aliases};
  RecordingEvents events;
};

// CLUB has 2 records, both deleted, so it packs empty. TRACKLOG has 12000 records with every tenth
// deleted, keeping 10800. TRACKER has 60 with every sixth deleted, keeping 50.
TEST_F(GeneralReindex, PacksEveryTableKeepingARecordAndBuildsTheNineIndexFiles) {
  WriteTable(
      dir.dir() + "CLUB.DBF", kClubColumns, 2,
      [](uint32_t) {
        return std::vector<std::string>{"GOLD", "x", "5"};
      },
      [](uint32_t) { return true; });
  WriteTable(
      dir.dir() + "TRACKLOG.DBF", kLogColumns, 12000, [](uint32_t i) { return LogRow(i, 50); },
      [](uint32_t i) { return i % 10 == 3; });
  WriteTable(dir.dir() + "TRACKER.DBF", TrackerColumns(), 60, TrackerRow,
             [](uint32_t i) { return i % 6 == 0; });

  EXPECT_EQ(ReindexGeneralData(dm, events), "");

  // Progress starts with the heading and one tab line per table; only the percentage lines of
  // TRACKLOG sit between its line and TRACKER's line.
  ASSERT_GE(events.progress.size(), 4u);
  EXPECT_EQ(events.progress[0], "Reindex General Data");
  EXPECT_EQ(events.progress[1], "\tCLUB.DBF");
  EXPECT_EQ(events.progress[2], "\tTRACKLOG.DBF");
  EXPECT_EQ(events.progress.back(), "\tTRACKER.DBF");
  const std::regex percent("\\+\tTRACKLOG\\.DBF - (\\d+)%");
  size_t percentages = 0;
  for (size_t i = 3; i + 1 < events.progress.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(events.progress[i], m, percent)) << events.progress[i];
    EXPECT_LE(std::stoi(m[1]), 100);
    ++percentages;
  }
  // Two builds of 10 800 records, two phases each, a notice per record: one line per 5000.
  EXPECT_EQ(percentages, 8u);
  // The recorder must have let events run exactly three times during the whole run.
  EXPECT_EQ(events.events_run, 3);
  EXPECT_TRUE(events.messages.empty());
  // Per table what was kept and how long it took.
  ASSERT_EQ(events.reports.size(), 3u);
  // "files?" accepts "1 index file" as well as "N index files"; the count is a single digit.
  const std::regex reported(
      "Reindexed (\\S+): (\\d+) records kept, (\\d) index files? built in "
      "\\d+\\.\\d s");
  const std::vector<std::pair<std::string, std::string>> kept = {
      {"CLUB.DBF", "1"}, {"TRACKLOG.DBF", "10800"}, {"TRACKER.DBF", "50"}};
  // The reports are matched by position, so they must come in GeneralIndexTables() order: CLUB,
  // TRACKLOG, TRACKER.
  for (size_t t = 0; t < kept.size(); ++t) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(events.reports[t], m, reported)) << events.reports[t];
    EXPECT_EQ(m[1], kept[t].first);
    EXPECT_EQ(m[2], kept[t].second);
    EXPECT_EQ(std::stoul(m[3]), GeneralIndexTables()[t].indexes.size());
  }

  for (const GeneralIndexTable& table : GeneralIndexTables()) {
    const TableCounts counts = Count(dir.dir() + table.table);
    EXPECT_EQ(counts.deleted, 0u) << table.table;
    EXPECT_GT(counts.records, 0u) << table.table;
    for (const GeneralIndex& index : table.indexes)
      EXPECT_EQ(IndexProblems(dir.dir() + table.table, dir.dir() + index.file),
                std::vector<std::string>{})
          << index.file;
  }
  // A table packed empty keeps one blank record, its numbers 0.
  TXbDataSet club{SystemFileIo()};
  club.SetDatabaseName(dir.dir());
  club.SetTableName("CLUB.DBF");
  club.Open();
  EXPECT_EQ(club.RecordCount(), 1u);
  // The blank record shows a 10-wide character field as spaces and a 6-wide numeric field as
  // right-aligned zero.
  EXPECT_EQ(club.RawFieldText("CLUB"), std::string(10, ' '));
  EXPECT_EQ(club.RawFieldText("CLUBPTS"), "     0");
  club.Close();

  // An independent reader finds the live shoppers in TRAKNUM.NTX in key order.
  std::vector<std::string> expected;
  // A pack renumbers live records from 1. For example, shoppers 1 to 5 get record numbers 1 to 5,
  // shopper 6 is gone, and shopper 7 becomes record 6. Building the list in i order assumes
  // shopper numbers sort in that same order.
  uint32_t recno = 0;
  for (uint32_t i = 0; i < 60; ++i)
    if (i % 6 != 0) expected.push_back(ShopperNumber(i) + ":" + std::to_string(++recno));
  EXPECT_EQ(PerlKeys(dir / "TRAKNUM.NTX"), expected);
  // The work dataset must be closed again once the run ends.
  EXPECT_FALSE(dm.tWork.Active());
}

TEST_F(GeneralReindex, AMissingPurchaseLogStopsTheRunAfterTheClubIndex) {
  WriteServiceShop(dir.dir(), 10, 10);
  // With TRACKLOG.DBF missing, CLUB.NTX comes back, so the club step ran. TRAKNUM.NTX, a TRACKER
  // index, stays absent, so the run stopped before TRACKER.
  fs::remove(dir / "TRACKLOG.DBF");
  fs::remove(dir / "CLUB.NTX");
  fs::remove(dir / "TRAKNUM.NTX");

  EXPECT_EQ(ReindexGeneralData(dm, events), "Failed to re-build index : TRACKLOG.DBF");
  EXPECT_EQ(events.progress,
            (std::vector<std::string>{"Reindex General Data", "\tCLUB.DBF", "\tTRACKLOG.DBF"}));
  EXPECT_EQ(events.messages,
            (std::vector<std::string>{
                "Safe Pack Failed: Could not get exclusive access to TRACKLOG.DBF"}));
  EXPECT_TRUE(fs::exists(dir / "CLUB.NTX"));
  EXPECT_FALSE(fs::exists(dir / "TRAKNUM.NTX"));
  EXPECT_FALSE(dm.tWork.Active());
}

TEST_F(GeneralReindex, ATableAnotherProgramHasOpenIsIndexedUnpacked) {
  WriteServiceShop(dir.dir(), 10, 10);
  WriteTable(dir.dir() + "TRACKER.DBF", TrackerColumns(), 10, TrackerRow,
             [](uint32_t i) { return i == 4; });
  // Waits for the child to print "locked" before starting, so the reindex is sure to meet the held
  // table.
  ChildProcess holder(Tool(), {"lock", dir.dir() + "TRACKER.DBF", "1", "--hold", "30"});
  ASSERT_TRUE(holder.WaitForLine("locked"));

  EXPECT_EQ(ReindexGeneralData(dm, events), "");
  EXPECT_EQ(events.messages,
            (std::vector<std::string>{
                "Safe Pack Failed: Could not get exclusive access to TRACKER.DBF"}));
  // The one deleted record (i == 4) survives because the pack was refused, yet the index is still
  // built consistent with the unpacked table.
  EXPECT_EQ(Count(dir.dir() + "TRACKER.DBF").deleted, 1u);
  EXPECT_TRUE(IndexProblems(dir.dir() + "TRACKER.DBF", dir.dir() + "TRAKPHON.NTX").empty());
}

TEST_F(GeneralReindex, ARunStartedWhileEventsRunLeavesTheOuterRunIntact) {
  WriteServiceShop(dir.dir(), 30, 300);
  // A terminal's REINDEX served while the operator's one lets events run.
  class NestingEvents : public RecordingEvents {
   public:
    explicit NestingEvents(TDM& dm) : dm_(dm) {}
    void LetEventsRun() override {
      // The post-increment makes the nested run fire on the second yield only, and exactly once.
      // The "not run" default makes the test fail if it never fired.
      if (events_run++ != 1) return;
      RecordingEvents inner;
      nested_error = ReindexGeneralData(dm_, inner);
    }
    std::string nested_error = "not run";

   private:
    TDM& dm_;
  } nesting(dm);

  EXPECT_EQ(ReindexGeneralData(dm, nesting), "");
  EXPECT_EQ(nesting.nested_error, "");
  for (const GeneralIndexTable& table : GeneralIndexTables())
    for (const GeneralIndex& index : table.indexes)
      EXPECT_TRUE(IndexProblems(dir.dir() + table.table, dir.dir() + index.file).empty())
          << index.file;
}

TEST_F(GeneralReindex, SafePackRefusesAnOpenDataset) {
  WriteServiceShop(dir.dir(), 3, 3);
  dm.tWork.SetTableName("CLUB.DBF");
  dm.tWork.Open();
  // SafePack refuses a dataset that is already open and leaves it open; the caller still has to
  // close it.
  EXPECT_FALSE(SafePack(dm.tWork, true, events));
  EXPECT_EQ(events.messages,
            (std::vector<std::string>{
                "Safe Pack Failed: Open table can not be packed - Table CLUB.DBF"}));
  EXPECT_TRUE(dm.tWork.Active());
  dm.tWork.Close();
}

}  // namespace
}  // namespace fidora::test
