// Our appends beside a program of the terminals' kind that appends in its own order (the
// record first, its keys later, its record lock held throughout): no record ever gets a second
// entry or one keyed from contents its owner was still writing, and an append that stopped
// for good is completed once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>

#include "engine/base/xb_error.h"
#include "support/foreign_appender.h"
#include "table_fixture.h"

namespace fidora::test {
namespace {

// A row of the MakeTable layout: NAME C16, NUM N5, DAY D8.
std::string Row(const std::string& name, int num) {
  return fmt::format(" {:<16.16}{:>5}{:8}", name, num, "");
}

// The keys of the two orders the tests keep: NAME and NUM.
IndexKeyValue KeyOfRow(const std::string& expr, const std::string& row) {
  if (expr == "NAME") return IndexKeyValue::Text(row.substr(1, 16));
  if (expr == "NUM") return IndexKeyValue::Number(std::atof(row.substr(17, 5).c_str()));
  throw std::runtime_error("no key for " + expr);
}

class ForeignAppendTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  // A new directory with the table of ten records and both index files built.
  void Fresh() {
    dir_ = std::make_unique<TempDir>();
    path_ = MakeTable(*dir_, "shared.dbf");
    std::vector<std::pair<std::string, int>> rows;
    for (int i = 1; i <= 10; ++i) rows.emplace_back(fmt::format("OLD{:03d}", i), i);
    FillTable(path_, rows);
    auto t = OpenHandler(path_);
    t->IndexOn(Names(), "", "NAME", "", false, true);
    t->IndexOn(Nums(), "", "NUM", "", false, true);
  }
  std::string Names() const { return dir_->dir() + "names.ntx"; }
  std::string Nums() const { return dir_->dir() + "nums.ntx"; }

  std::unique_ptr<ForeignAppender> Other(const std::string& prefix, int first_num) {
    return std::make_unique<ForeignAppender>(
        path_, std::vector<std::string>{Names(), Nums()},
        [=](uint32_t i) {
          return Row(fmt::format("{}{:05d}", prefix, i), first_num + static_cast<int>(i));
        },
        KeyOfRow);
  }
  std::unique_ptr<TTableHandler> Ours() {
    auto t = OpenHandler(path_, true);
    t->OpenIndexes("names.ntx,nums.ntx", "NAMES");
    return t;
  }
  // Both orders checked against the table: one entry per record, with its current key.
  void ExpectBothIndexesSound() {
    auto t = Ours();
    EXPECT_EQ(CheckIndex(*t, "NAMES"), std::vector<std::string>{});
    EXPECT_EQ(CheckIndex(*t, "NUMS"), std::vector<std::string>{});
  }

  std::unique_ptr<TempDir> dir_;
  std::string path_;
};

// The other program stops at a step between writing its record and inserting its keys (a
// cashier still filling in the new shopper); we append 100 records through both indexes; then
// it finishes. Each record has exactly one entry in each index.
TEST_F(ForeignAppendTest, OurAppendsPassOverARecordAnotherProgramIsStillAppending) {
  // (Until it releases the header lock, our appends wait for it.)
  for (const auto step : {ForeignAppender::kHeaderReleased, ForeignAppender::kContentsWritten}) {
    SCOPED_TRACE(step);
    Fresh();
    auto other = Other("THEIRS", 5000);
    const uint32_t theirs = other->RunTo(step);
    {
      auto t = Ours();
      for (int i = 0; i < 100; ++i) AppendRow(*t, fmt::format("OURS{:03d}", i), 100 + i);
      // Our entries are in; theirs is not, nor any entry of their record.
      EXPECT_EQ(t->SeekInTag("NAMES", "OURS099"), theirs + 100);
      EXPECT_FALSE(t->IndexHoldsRecord("NAMES", theirs));
    }
    other->Finish();
    EXPECT_EQ(Ours()->record_count(), 111u);
    EXPECT_EQ(Ours()->SeekInTag("NAMES", "THEIRS00000"), theirs);
    ExpectBothIndexesSound();
  }
}

// The other program stops for good (its locks go with it) after writing the record, or after
// only the blank one: the next append of ours keys the record once, from what it holds.
TEST_F(ForeignAppendTest, AnAppendThatStoppedForGoodIsCompletedOnce) {
  for (const auto step : {ForeignAppender::kBlankWritten, ForeignAppender::kContentsWritten}) {
    SCOPED_TRACE(step);
    Fresh();
    auto other = Other("GONE", 7000);
    const uint32_t gone = other->RunTo(step);
    other->Vanish();
    auto t = Ours();
    AppendRow(*t, "AFTER", 1);
    EXPECT_TRUE(t->IndexHoldsRecord("NAMES", gone));
    EXPECT_TRUE(t->IndexHoldsRecord("NUMS", gone));
    AppendRow(*t, "AFTER2", 2);
    t.reset();
    ExpectBothIndexesSound();
  }
}

// A record lock held by another open of this process counts like another program's: the
// record is passed over, not keyed. Once a later record has its entries, an earlier gap is
// left to the check and the reindex.
TEST_F(ForeignAppendTest, ARecordLockedByAnotherOpenIsLeftToTheCheckAndTheReindex) {
  AppendRawRecords(path_, 1, [](uint32_t, std::string& out) { out += Row("UNKEYED", 42); });
  auto holder = Ours();
  ASSERT_TRUE(holder->LockRecord(11));
  auto t = Ours();
  AppendRow(*t, "NEXT", 43);
  EXPECT_FALSE(t->IndexHoldsRecord("NAMES", 11));
  EXPECT_TRUE(t->IndexHoldsRecord("NAMES", 12));
  holder->Unlock();
  holder.reset();
  AppendRow(*t, "LAST", 44);
  EXPECT_FALSE(t->IndexHoldsRecord("NAMES", 11));
  EXPECT_EQ(CheckIndex(*t, "NAMES").size(), 1u);
  t->Reindex();
  t.reset();
  ExpectBothIndexesSound();
}

// Another program inserts a key into the page our master order's key stack stands on; our
// next change of a key is made on the page as it is now, not as the stack remembers it.
TEST_F(ForeignAppendTest, AKeyStackReadBeforeAnotherProgramsInsertIsReadAgainForAChange) {
  auto t = Ours();
  ASSERT_TRUE(t->ReadRecord(5));
  Other("OLD005", 0)->Finish();  // "OLD00500000", beside OLD005 in the same page
  ASSERT_TRUE(t->LockRecord(5));
  t->SetFieldText("NAME", "OLD005B");
  t->WriteRecord(5);
  t->Unlock();
  t.reset();
  ExpectBothIndexesSound();
}

// Another program's split may give the tree a new root page: the header names it, and our
// open follows it instead of the page it knew.
TEST_F(ForeignAppendTest, ARootMovedByAnotherProgramIsFollowed) {
  auto t = Ours();
  ASSERT_TRUE(t->Find("OLD005"));
  {
    std::fstream f(Names(), std::ios::in | std::ios::out | std::ios::binary);
    uint8_t header[8];
    f.read(reinterpret_cast<char*>(header), sizeof header);
    const uint32_t old_root = GetU32(header + 4);
    std::vector<char> page(kNtxPageSize);
    f.seekg(old_root);
    f.read(page.data(), kNtxPageSize);
    f.seekp(0, std::ios::end);
    const uint32_t new_root = static_cast<uint32_t>(f.tellp());
    f.write(page.data(), kNtxPageSize);
    PutU16(header + 2, static_cast<uint16_t>(GetU16(header + 2) + 1));
    PutU32(header + 4, new_root);
    f.seekp(0);
    f.write(reinterpret_cast<char*>(header), sizeof header);
    page[0] = page[1] = 0;  // the old page, now unused, holds no key
    f.seekp(old_root);
    f.write(page.data(), kNtxPageSize);
  }
  EXPECT_TRUE(t->Find("OLD007"));
  EXPECT_EQ(t->recno(), 7u);
}

// One of our processes for a while: appends, and key changes of random records under their
// record locks.
[[noreturn]] void OurWriter(const std::string& path, int id, std::chrono::seconds run_for) {
  int status = 0;
  int appended = 0;
  try {
    auto t = OpenHandler(path, true);
    t->OpenIndexes("names.ntx,nums.ntx", "NAMES");
    std::mt19937 random(static_cast<uint32_t>(id));
    const auto end = std::chrono::steady_clock::now() + run_for;
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
      bool record_locked = false;
      try {
        if (random() % 2 == 0) {
          AppendRow(*t, fmt::format("P{}A{:05d}", id, i), 10000 * id + i % 10000);
          ++appended;
          continue;
        }
        t->RefreshHeader();
        const uint32_t n = 1 + static_cast<uint32_t>(random() % t->record_count());
        if (!(record_locked = t->LockRecord(n))) continue;
        t->ReadRecord(n);
        t->SetFieldText("NAME", fmt::format("P{}C{:05d}", id, i));
        t->SetFieldText("NUM", std::to_string(30000 + 1000 * id + i % 1000));
        t->WriteRecord(n);
      } catch (const EXbError& e) {
        // Three busy writers may keep one waiting for an index lock past its timeout; the
        // write did not happen, and the next one is tried.
        if (e.kind() != XbErrorKind::kLock) throw;
      }
      if (record_locked) t->Unlock();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "writer %d: %s\n", id, e.what());
    status = 1;
  }
  std::ofstream(path + ".appended" + std::to_string(id)) << appended;
  _exit(status);
}

TEST_F(ForeignAppendTest, TwoProcessesOfOursAndTheOtherProgramKeepEveryRecordOnce) {
  auto other = Other("LOOP", 50000);
  other->StartLoop(2000);
  std::vector<pid_t> writers;
  for (int id = 1; id <= 2; ++id) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) OurWriter(path_, id, std::chrono::seconds(10));
    writers.push_back(pid);
  }
  for (const pid_t pid : writers) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const uint32_t theirs = other->StopLoop();
  EXPECT_GT(theirs, 0u);
  other.reset();
  ExpectBothIndexesSound();
  // No append took another's slot: the table holds every record each writer appended.
  uint32_t ours = 0;
  for (int id = 1; id <= 2; ++id) {
    uint32_t appended = 0;
    std::ifstream(path_ + ".appended" + std::to_string(id)) >> appended;
    ours += appended;
  }
  EXPECT_GT(ours, 0u);
  EXPECT_EQ(Ours()->record_count(), 10 + ours + theirs);
}

}  // namespace
}  // namespace fidora::test
