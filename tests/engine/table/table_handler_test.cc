// The table handler on real files: ordered navigation, seeks, index upkeep, pack and zap.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/base/xb_error.h"
#include "table_fixture.h"

namespace fidora::test {
namespace {

using Recs = std::vector<uint32_t>;

// The new index is two 1024-byte pages: the header, then an empty root page at offset 1024, so the
// file is 2048 bytes even with no records.
TEST(TableHandler, IndexOnAnEmptyTableGivesTheDocumentedFile) {
  TempDir dir;
  auto t = OpenHandler(MakeTable(dir, "club"));
  t->IndexOn(dir.dir() + "club.ntx", "", "UPPER(NAME)", "", false, true);
  EXPECT_EQ(t->TagCount(), 0);  // IndexOn leaves no index file open
  EXPECT_EQ(std::filesystem::file_size(dir / "club.ntx"), 2048u);
  IndexDiskStorage s(dir.dir() + "club.ntx", false, false, false, SystemFileIo());
  const NtxWalk w = WalkNtx(s);
  EXPECT_EQ(w.header.key_size, 16);
  EXPECT_EQ(w.header.max_items, 38);
  EXPECT_EQ(w.header.root, 1024u);
  EXPECT_EQ(w.header.key_expr, "UPPER(NAME)");
}

// Six rows with three indexes on them. Records 1, 3 and 5 (pear, fig, banana) get a date and 2, 4
// and 6 a blank one. NAMES is the controlling order.
struct Shop {
  TempDir dir;
  std::unique_ptr<TTableHandler> t;
  Shop() {
    t = OpenHandler(MakeTable(dir, "shop"));
    const char* names[] = {"pear", "Apple", "fig", "apricot", "banana", "cherry"};
    const int nums[] = {5, -10, 0, -5, 12, 3};
    // i % 2 is nonzero for i = 1, 3 and 5, so those rows (records 2, 4 and 6) keep a blank DAY.
    for (int i = 0; i < 6; ++i) AppendRow(*t, names[i], nums[i], i % 2 ? "" : "01/03/2024");
    t->IndexOn(dir.dir() + "names.ntx", "", "UPPER(NAME)", "", false, true);
    t->IndexOn(dir.dir() + "nums.ntx", "", "NUM", "", false, true);
    // Only this index passes false as its last argument. It is also the one index whose walk below
    // runs descending.
    t->IndexOn(dir.dir() + "days.ntx", "", "DTOS(DAY)+UPPER(NAME)", "", false, false);
    // The list mixes ";" and ", " as separators, and all three files must open for the tests that
    // use later tags.
    t->OpenIndexes("names.ntx;nums.ntx, days.ntx", "NAMES");
  }
};

TEST(TableHandler, NavigatesInTagOrderAndHidesDeletedRecords) {
  Shop s;
  TTableHandler& t = *s.t;
  // UPPER(NAME) order: APPLE 2, APRICOT 4, BANANA 5, CHERRY 6, FIG 3, PEAR 1.
  EXPECT_EQ(Walk(t), (Recs{2, 4, 5, 6, 3, 1}));
  t.SetOrder("nums", true);
  EXPECT_EQ(Walk(t), (Recs{2, 4, 3, 6, 1, 5}));  // -10, -5, 0, 3, 5, 12
  t.SetOrder("DAYS", false);
  // All dated rows share one date, and a blank DTOS sorts before digits. Ascending is therefore 2,
  // 4, 6 (blank, by name), then 5, 3, 1, and this walk reverses that.
  EXPECT_EQ(Walk(t), (Recs{1, 3, 5, 6, 4, 2}));  // descending: dated first
  t.SetOrder("NAMES", false);
  t.ReadRecord(4);
  t.Delete();
  t.ReadRecord(2);
  t.Delete();
  // APPLE (2) and APRICOT (4) drop out of the name order, and the rest keep their places.
  EXPECT_EQ(Walk(t), (Recs{5, 6, 3, 1}));
  EXPECT_TRUE(t.ReadRecord(2));  // by number a deleted record is still read
  t.set_use_deleted(true);
  EXPECT_EQ(Walk(t), (Recs{2, 4, 5, 6, 3, 1}));
  // An empty tag name leaves no controlling index, so the walk is by record number.
  t.SetOrder("", false);
  EXPECT_EQ(Walk(t), (Recs{1, 2, 3, 4, 5, 6}));
  EXPECT_THROW(t.SetOrder("NOPE", false), EXbError);
}

TEST(TableHandler, FindHonoursExactAndNear) {
  Shop s;
  TTableHandler& t = *s.t;
  // Without exact, "AP" matches as a prefix, and the first key with it is APPLE.
  EXPECT_TRUE(t.Find("AP"));
  EXPECT_EQ(t.recno(), 2u);  // APPLE
  t.set_exact(true);
  EXPECT_FALSE(t.Find("AP"));
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.recno(), 1u);  // the bottom record (PEAR) is current
  EXPECT_TRUE(t.Find("FIG"));
  EXPECT_EQ(t.recno(), 3u);
  t.set_exact(false);
  t.set_near(true);
  // Near returns false but stays on the next greater key rather than going to Eof.
  EXPECT_FALSE(t.Find("CA"));
  EXPECT_FALSE(t.Eof());
  EXPECT_EQ(t.recno(), 6u);  // CHERRY, the next greater key
  t.set_near(false);
  // With near off again, a key past every entry leaves the table at Eof.
  EXPECT_FALSE(t.Find("ZZZ"));
  EXPECT_TRUE(t.Eof());

  t.SetOrder("NUMS", false);
  // The key "-5" is found in the NUM index and lands on apricot.
  EXPECT_TRUE(t.Find("-5"));
  EXPECT_EQ(t.recno(), 4u);
  // A lookup in another tag is exact and leaves the table where it is.
  EXPECT_EQ(t.SeekInTag("NAMES", "FIG"), 3u);
  EXPECT_EQ(t.SeekInTag("NAMES", "FI"), 0u);
  EXPECT_EQ(t.recno(), 4u);
  // Skip moves from the position Find left, so the SeekInTag calls above did not move it.
  t.Skip(1);
  EXPECT_EQ(t.recno(), 3u);  // NUMS order goes on from -5 to 0
}

TEST(TableHandler, SkipAndFilter) {
  TempDir dir;
  auto t = OpenHandler(MakeTable(dir, "four"));
  for (int i = 1; i <= 4; ++i) AppendRow(*t, fmt::format("N{}", i), i);
  t->set_use_deleted(true);
  t->ReadRecord(3);
  // Skipping 5 from record 3 stops on the last record, 4, and raises Eof instead of moving beyond
  // it.
  t->Skip(5);
  EXPECT_EQ(t->recno(), 4u);
  EXPECT_TRUE(t->Eof());

  t->SetFilterRequested(true);
  // The filter is only checked after SetFilterRequested(true).
  t->SetFilter("NUM > 1 .AND. NUM < 4", false, true);
  EXPECT_EQ(Walk(*t), (Recs{2, 3}));
  t->ReadRecord(2);
  t->SetFieldText("NUM", "9");
  t->WriteRecord(2);  // the written record leaves the filter set
  EXPECT_EQ(Walk(*t), (Recs{3}));
  t->SetFilter("NUM > 100", false, true);
  EXPECT_FALSE(t->ReadRecord(kRecFirst));
  // When no record passes the filter, both Bof and Eof are set.
  EXPECT_TRUE(t->Eof() && t->Bof());
  // NAME is a character expression, not a logical one, so it cannot serve as a filter.
  EXPECT_THROW(t->SetFilter("NAME", false, true), EXbError);
  // The count still gives all 4 records although the active filter passes none.
  EXPECT_EQ(t->CountRecords(false), 4u);
}

TEST(TableHandler, WritesKeepEveryOpenIndexCurrent) {
  Shop s;
  TTableHandler& t = *s.t;
  // 37 and 150 share no factor, so (i * 37) % 150 names each of name000 to name149 once. The table
  // then holds 156 records.
  for (int i = 0; i < 150; ++i) AppendRow(t, fmt::format("name{:03d}", (i * 37) % 150), i - 75);
  // Edits records 1, 4, 7 and so on up to 154. The new NUM runs from 999 downward and fits in N 5.
  for (uint32_t r = 1; r <= t.record_count(); r += 3) {
    t.ReadRecord(r);
    t.SetFieldText("NAME", fmt::format("edited{}", r));
    t.SetFieldText("NUM", std::to_string(1000 - static_cast<int>(r)));
    t.WriteRecord(r);
  }
  for (const char* f : {"NAMES", "NUMS", "DAYS"}) {
    const auto problems = CheckIndex(t, f);
    // gtest builds the message after << only when the check fails, so front() is read only on a
    // non-empty list.
    EXPECT_TRUE(problems.empty()) << f << ": " << problems.front();
  }
  // 100 = 1 + 3 × 33, so record 100 was edited. No other edited name starts with EDITED100.
  EXPECT_TRUE(t.Find("EDITED100"));
  EXPECT_EQ(t.recno(), 100u);
}

TEST(TableHandler, LocateUsesATagOrScans) {
  Shop s;
  TTableHandler& t = *s.t;
  // The last argument makes the compare case-insensitive, so "FIG" matches the stored "fig".
  EXPECT_TRUE(t.Locate("NAME", {"FIG"}, 0, false, true));
  EXPECT_EQ(t.recno(), 3u);
  EXPECT_TRUE(t.Locate("NUM", {"-5"}, 0, false, false));
  EXPECT_EQ(t.recno(), 4u);
  EXPECT_TRUE(t.Locate("NAME", {"ban"}, 0, true, false));  // partial scan
  EXPECT_EQ(t.recno(), 5u);
  // No name equals "kiwi", so Locate reports failure.
  EXPECT_FALSE(t.Locate("NAME", {"kiwi"}, 0, false, false));
}

// The values a scan compares with are set up in the record buffer: a field list naming no
// field of the table fails, and the record the locate stood on stays in the buffer.
TEST(TableHandler, ALocateThatFailsLeavesTheRecordBufferAsItWas) {
  Shop s;
  TTableHandler& t = *s.t;
  // NOPE names no field of the table, so setting up the compare values fails partway.
  EXPECT_THROW(t.Locate("NAME;NOPE", {"FIG", "1"}, 0, false, false), EXbError);
  const std::string shown = t.FieldText(t.FieldNo("NAME"));
  // Rereading the current record from the file gives the reference that the buffer must still
  // equal.
  t.ReadRecord(t.recno());
  EXPECT_EQ(shown, t.FieldText(t.FieldNo("NAME")));
}

// Every read fails, and so does letting a lock go: the I/O of a disk that stopped answering.
class ReadsAndUnlocksFail : public FileIoWrapper {
 public:
  using FileIoWrapper::FileIoWrapper;
  // Stays false until the table is open, so that Open runs on working I/O.
  bool failing = false;
  ssize_t PRead(int fd, void* buffer, size_t count, int64_t offset) override {
    if (failing) return Fail();
    return target().PRead(fd, buffer, count, offset);
  }
  int LockRange(int fd, short type, int64_t offset, int64_t length) override {
    // Only an unlock fails, so the lock can still be taken and the header read attempted.
    if (failing && type == F_UNLCK) return Fail();
    return target().LockRange(fd, type, offset, length);
  }

 private:
  // Fails the way a POSIX call does: -1 with errno set to EIO.
  static int Fail() {
    errno = EIO;
    return -1;
  }
};

// The file lock reads the header once it holds the lock, and lets the lock go when that
// read fails; when letting go fails too, the caller still hears of the read, the failure
// that stopped the lock.
TEST(TableHandler, AFailedFileLockReportsItsReadNotTheUnlockAfterIt) {
  TempDir dir;
  ReadsAndUnlocksFail io(SystemFileIo());
  // The second argument opens the table shared, as OpenHandler does with shared = true.
  TTableHandler t(MakeTable(dir, "shop"), true, true, io);
  t.Open();
  t.SetLockProtocol(TxLokProtocol::ClipLock);
  io.failing = true;
  try {
    t.FileLock();
    // Reached only if FileLock returns instead of throwing.
    ADD_FAILURE() << "the lock was taken";
  } catch (const EXbError& e) {
    EXPECT_NE(std::string(e.what()).find(" in Read of file "), std::string::npos) << e.what();
  }
  // Reset so that the handler's teardown at the end of the scope runs on working I/O.
  io.failing = false;
}

// An accented name (Windows-1252 bytes: "Ch\xE2teau" is Château, "CH\xC2TEAU" its upper case)
// folds the same way in the index key, the tag name, a case-insensitive locate, file and field
// names.
TEST(TableHandler, AccentedNamesFoldAlikeOnEveryPath) {
  TempDir dir;
  TDbfBuild build(dir.dir() + "wine", SystemFileIo());
  build.AddField("NAME", 'C', 16, 0);
  build.AddField("r\xE9gion", 'C', 10, 0);
  build.Build();
  auto t = OpenHandler(build.path());
  for (const char* name : {"Margaux", "Ch\xE2teau"}) {
    t->BlankRecord();
    t->SetFieldText("NAME", name);
    t->AppendRecord();
  }
  // Name folding covers the accented letter, so the upper-case spelling finds the same field 2.
  EXPECT_EQ(t->FieldNo("R\xC9GION"), 2);
  EXPECT_EQ(t->FieldNo("r\xE9gion"), 2);

  t->IndexOn(dir.dir() + "Ch\xE2teau.ntx", "", "UPPER(NAME)", "", false, true);
  ASSERT_EQ(t->OpenIndexes("Ch\xE2teau.ntx", ""), 0);
  // The tag name is the file's stem, upper-cased with its accented letter too.
  EXPECT_EQ(t->TagByNumber(1)->TagName(), "CH\xC2TEAU");
  EXPECT_EQ(t->OpenIndex("CH\xC2TEAU.NTX"), -1);  // the same file, already open
  // Tag and field names fold as names; the table text of keys folds its ASCII letters only.
  for (const char* tag : {"ch\xE2teau", "CH\xC2TEAU"}) {
    SCOPED_TRACE(tag);
    // UPPER(NAME) left \xE2 as it was, so the stored key is "CH\xE2TEAU". The \xC2 spelling below
    // finds nothing.
    EXPECT_EQ(t->SeekInTag(tag, "CH\xE2TEAU"), 2u);
    EXPECT_EQ(t->SeekInTag(tag, "CH\xC2TEAU"), 0u);
    t->SetOrder(tag, false);
    EXPECT_TRUE(t->Find("CH\xE2TEAU"));
    EXPECT_EQ(t->recno(), 2u);
  }

  t->SetOrder("", false);
  for (const char* wanted : {"CH\xE2TEAU", "ch\xE2teau", "cH\xE2tEAu"}) {
    SCOPED_TRACE(wanted);
    // Starts each locate from record 1, away from the record 2 it must find.
    t->ReadRecord(1);
    EXPECT_TRUE(t->Locate("NAME", {wanted}, 0, false, true));
    EXPECT_EQ(t->recno(), 2u);
  }
  EXPECT_FALSE(t->Locate("NAME", {"CH\xC2TEAU"}, 0, false, true));
  // A case-sensitive locate compares bytes, and "CH" differs from the stored "Ch".
  EXPECT_FALSE(t->Locate("NAME", {"CH\xE2TEAU"}, 0, false, false));
}

TEST(TableHandler, PackRebuildsAndReplacesTheTable) {
  TempDir dir;
  const std::string path = MakeTable(dir, "packme", true);
  auto t = OpenHandler(path);
  for (int i = 1; i <= 10; ++i) {
    AppendRow(*t, fmt::format("row{:02d}", 11 - i), i);
    t->SetMemo(t->FieldNo("NOTE"), fmt::format("memo of row {}", i));
    // The record is written again so that the memo set on it reaches the file.
    t->WriteRecord(t->recno());
  }
  t->IndexOn(dir.dir() + "rows.ntx", "", "NAME", "", false, true);
  t->OpenIndexes("rows.ntx", "ROWS");
  for (uint32_t r : {2u, 5u, 9u}) {
    t->ReadRecord(r);
    t->Delete();
  }
  // Read before Pack so the expected file size uses the table's own layout.
  const uint32_t header = t->header_length(), rec = t->record_length();
  t->Pack();
  EXPECT_EQ(t->record_count(), 7u);
  // One byte beyond the records: the 0x1A end mark that the zap test reads as well.
  EXPECT_EQ(std::filesystem::file_size(path), header + 7 * rec + 1);
  EXPECT_EQ(Walk(*t), (Recs{7, 6, 5, 4, 3, 2, 1}));  // rows 10..1 without 9, 6, 2 by name
  {
    auto p = CheckIndex(*t, "ROWS");
    EXPECT_TRUE(p.empty()) << p.front();
  }
  // Packing keeps old records 1, 3, 4, 6, 7, 8 and 10 in that order, so new record 2 is old record
  // 3. Its name is row08 and its memo was written for i = 3.
  t->ReadRecord(2);
  EXPECT_EQ(t->FieldText("NAME"), "row08");
  EXPECT_EQ(t->GetMemo(t->FieldNo("NOTE")), "memo of row 3");
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++files;
  EXPECT_EQ(files, 3u);  // packme.dbf, packme.dbt, rows.ntx: no temporary file left
}

TEST(TableHandler, ZapEmptiesTableMemoAndIndexes) {
  TempDir dir;
  const std::string path = MakeTable(dir, "zapme", true);
  auto t = OpenHandler(path);
  for (int i = 1; i <= 50; ++i) {
    AppendRow(*t, fmt::format("z{}", i), i);
    t->SetMemo(t->FieldNo("NOTE"), "some memo text");
    t->WriteRecord(t->recno());
  }
  t->IndexOn(dir.dir() + "z.ntx", "", "NAME", "", false, true);
  t->OpenIndexes("z.ntx", "Z");
  t->Zap();
  EXPECT_EQ(t->record_count(), 0u);
  // Zap leaves only the header and the one end byte checked below.
  EXPECT_EQ(std::filesystem::file_size(path), t->header_length() + 1);
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(t->header_length()));
  EXPECT_EQ(in.get(), 0x1A);
  EXPECT_EQ(std::filesystem::file_size(dir / "zapme.dbt"), 512u);
  // Back to the 2048-byte empty index, as in the first test.
  EXPECT_EQ(std::filesystem::file_size(dir / "z.ntx"), 2048u);
  EXPECT_FALSE(t->ReadRecord(kRecFirst));
  // The numbering starts again at 1 after a zap.
  AppendRow(*t, "again", 1);
  EXPECT_EQ(Walk(*t), Recs{1});
  {
    auto p = CheckIndex(*t, "Z");
    EXPECT_TRUE(p.empty()) << p.front();
  }
}

TEST(TableHandler, RenameTakesTheIndexNamedLikeTheTable) {
  TempDir dir;
  auto t = OpenHandler(MakeTable(dir, "old"));
  AppendRow(*t, "x", 1);
  t->IndexOn(dir.dir() + "old.ntx", "", "NAME", "", false, true);
  t->IndexOn(dir.dir() + "other.ntx", "", "NUM", "", false, true);
  t->OpenIndexes("old.ntx;other.ntx", "OLD");
  // Only old.ntx shares the table's name and moves with it. other.ntx keeps its name.
  t->Rename("new");
  EXPECT_TRUE(std::filesystem::exists(dir / "new.ntx"));
  EXPECT_TRUE(std::filesystem::exists(dir / "other.ntx"));
  EXPECT_FALSE(std::filesystem::exists(dir / "old.ntx"));
  EXPECT_EQ(t->MasterName(), "NEW");
  AppendRow(*t, "y", 2);  // the renamed index is still open and kept current
  // The tag now answers to its new name, NEW.
  EXPECT_TRUE(CheckIndex(*t, "NEW").empty());
  EXPECT_TRUE(CheckIndex(*t, "OTHER").empty());
}

TEST(TableHandler, PackAndZapNeedAnExclusiveTable) {
  TempDir dir;
  // true opens the table shared.
  auto t = OpenHandler(MakeTable(dir, "shared"), true);
  EXPECT_THROW(t->Pack(), EXbError);
  EXPECT_THROW(t->Zap(), EXbError);
}

}  // namespace
}  // namespace fidora::test

namespace fidora::test {
namespace {

TEST(TableHandler, DeletedRecordsAreIndexedAndSkipped) {
  TempDir dir;
  auto t = OpenHandler(MakeTable(dir, "gone"));
  // Record 1 is named r5 and record 5 is named r1, so name order reverses record order.
  for (int i = 1; i <= 5; ++i) AppendRow(*t, fmt::format("r{}", 6 - i), i);
  for (uint32_t r : {1u, 2u}) {
    t->ReadRecord(r);
    t->Delete();
  }
  EXPECT_TRUE(t->ReadRecord(kRecFirst));
  EXPECT_EQ(t->recno(), 3u);  // physical order, the first two hidden
  t->ReadRecord(3);
  t->Delete();
  t->ReadRecord(4);
  t->Delete();
  t->ReadRecord(5);
  t->Delete();
  // Every record deleted: the index still holds them all.
  t->IndexOn(dir.dir() + "gone.ntx", "", "NAME", "", false, true);
  t->OpenIndexes("gone.ntx", "GONE");
  // The first key, r1, belongs to record 5, which is deleted. The build kept it.
  EXPECT_EQ(t->IndexFileOfTag("GONE")->Tag().ReadKey(ReadMode::kFirst), 5u);
  EXPECT_TRUE(CheckIndex(*t, "GONE").empty());
  // With every record deleted, the walk finds no first record.
  EXPECT_FALSE(t->ReadRecord(kRecFirst));
  EXPECT_TRUE(t->Eof());
}

TEST(TableHandler, ForConditionFollowsEdits) {
  TempDir dir;
  auto t = OpenHandler(MakeTable(dir, "cond"));
  for (int i = 1; i <= 40; ++i) AppendRow(*t, fmt::format("n{:02d}", i), i % 3 - 1);
  t->IndexOn(dir.dir() + "pos.ntx", "", "UPPER(NAME)", "NUM > 0", false, true);
  t->OpenIndexes("pos.ntx", "POS");
  EXPECT_EQ(Walk(*t).size(), 13u);  // i % 3 == 2
  for (uint32_t r = 1; r <= 40; r += 2) {
    t->ReadRecord(r);
    // Odd records are set to 5 when r % 4 == 1 and to -5 otherwise. The index must drop or take
    // keys as NUM crosses zero.
    t->SetFieldText("NUM", r % 4 == 1 ? "5" : "-5");
    t->WriteRecord(r);
  }
  const auto problems = CheckIndex(*t, "POS");
  EXPECT_TRUE(problems.empty()) << problems.front();
  for (uint32_t r : Walk(*t)) {
    t->ReadRecord(r);
    EXPECT_GT(t->GetNumber(t->FieldNo("NUM")), 0);
  }
}

TEST(TableHandler, ARecordReadByNumberIsFreshDespiteReadAhead) {
  TempDir dir;
  const std::string path = MakeTable(dir, "fresh");
  FillTable(path, {{"one", 1}, {"two", 2}, {"three", 3}});
  auto reader = OpenHandler(path, true);
  // Two shared handlers on one file, so that one writes while the other holds data it read
  // earlier.
  auto writer = OpenHandler(path, true);
  reader->SetOrder("", false);  // physical order by name: read-ahead on
  EXPECT_EQ(Walk(*reader), (Recs{1, 2, 3}));
  writer->ReadRecord(2);
  writer->SetFieldText("NAME", "changed");
  writer->WriteRecord(2);
  // A read by record number must see the writer's change even after the walk read ahead.
  reader->ReadRecord(2);
  EXPECT_EQ(reader->FieldText("NAME"), "changed");
}

TEST(TableHandler, BuildReportsProgressThroughTheDataset) {
  TempDir dir;
  const std::string path = MakeTable(dir, "prog");
  {
    auto t = OpenHandler(path);
    for (int i = 1; i <= 3; ++i) AppendRow(*t, fmt::format("p{}", i), i);
  }
  TDataSetHandler t(path, false, true, SystemFileIo());
  t.Open();
  std::vector<std::string> seen;
  t.on_status = [&](int a, int b, int c) { seen.push_back(fmt::format("{},{},{}", a, b, c)); };
  t.IndexOn(dir.dir() + "prog.ntx", "", "NAME", "", false, true);
  // Each of the two phases opens with -1, its number and the record count 3, reports records 1 to
  // 3 in turn, and closes with 0,0,0.
  EXPECT_EQ(seen, (std::vector<std::string>{"-1,1,3", "1,1,0", "1,2,0", "1,3,0", "0,0,0", "-1,2,3",
                                            "2,1,0", "2,2,0", "2,3,0", "0,0,0"}));
  // Returning false for record 2 hides it from the walk through the new index.
  t.on_filter_record = [&] { return t.recno() != 2; };
  t.OpenIndexes("prog.ntx", "PROG");
  EXPECT_EQ(Walk(t), (Recs{1, 3}));
}

}  // namespace
}  // namespace fidora::test
