// Tables kept open between two uses of a dataset (OpenTableCache): between the uses the files
// hold no lock of any kind, and whatever another program did to them meanwhile — an exclusive
// open, a pack or an index rebuild in place, a file renamed over the table, keys added in its
// own order — the next use sees as a fresh open would. The other program's work is done with
// plain system calls on descriptors of its own (in a child process where a lock is the point),
// never through a dataset.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dataset_fixture.h"
#include "engine/base/file_name_cache.h"
#include "engine/base/xb_error.h"
#include "engine/table/open_table_cache.h"
#include "support/child_pipes.h"
#include "support/foreign_appender.h"
#include "table_fixture.h"

namespace fidora::test {
namespace {

// The real calls, with a clock that can be moved on and a count of the files closed. The clock
// starts two seconds ahead, so that the directory made by the test counts as settled at once.
class ClockIo : public FileIoWrapper {
 public:
  ClockIo() : FileIoWrapper(SystemFileIo()) {}
  std::chrono::system_clock::time_point Now() override { return target().Now() + ahead; }
  int Close(int fd) override {
    ++closes;
    return target().Close(fd);
  }
  int LockRange(int fd, short type, int64_t offset, int64_t length) override {
    ++locks;
    return target().LockRange(fd, type, offset, length);
  }
  FileNameCache* NameCache() override { return &names_; }
  std::chrono::seconds ahead{2};
  int closes = 0;
  int locks = 0;

 private:
  FileNameCache names_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What the other program does with a file it opened exclusively: `work` runs on its descriptor
// while it holds flock(LOCK_EX), as the terminals' runtime does for a pack or a reindex.
void WithExclusiveOpen(const std::string& path, const std::function<void(int fd)>& work) {
  const int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the server's kept file still holds " << path;
  work(fd);
  close(fd);
}

// Overwrites the file in place with bytes (same inode, as a rewrite under an exclusive open).
void RewriteInPlace(int fd, const std::string& bytes) {
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
}

// A child process that opens the file exclusively and holds it until told to go; Held() is
// whether it got the exclusive open.
class ExclusiveHolder {
 public:
  explicit ExclusiveHolder(const std::string& path) {
    if (pipes_.Fork()) {
      const int fd = open(path.c_str(), O_RDWR);
      const char held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      (void)!write(pipes_.from_child[1], &held, 1);
      char c;
      (void)!read(pipes_.to_child[0], &c, 1);
      _exit(0);
    }
    char held = 'n';
    (void)!read(pipes_.from_child[0], &held, 1);
    held_ = held == 'y';
  }
  ~ExclusiveHolder() {
    (void)!write(pipes_.to_child[1], "g", 1);
    waitpid(pipes_.pid, nullptr, 0);
    close(pipes_.to_child[1]);
    close(pipes_.from_child[0]);
  }
  bool Held() const { return held_; }

 private:
  ChildPipes pipes_;
  bool held_ = false;
};

class KeptTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = MakeTable(dir_, "shared.dbf");
    std::vector<std::pair<std::string, int>> rows;
    for (int i = 1; i <= 10; ++i) rows.emplace_back(fmt::format("OLD{:03d}", i), i);
    FillTable(path_, rows);
    OpenHandler(path_)->IndexOn(Names(), "", "NAME", "", false, true);
    Prepare(ds_, "shared.dbf", {"names.ntx"}, "NAMES");
  }
  std::string Names() const { return dir_.dir() + "names.ntx"; }
  void Prepare(TXbDataSet& ds, const std::string& table, const std::vector<std::string>& indexes,
               const std::string& order) {
    Bind(ds, dir_, table);
    ds.SetIndexFiles(indexes);
    ds.SetIndexName(order);
    ds.SetTableCache(&cache_);
  }
  // The record count a use sees.
  uint32_t CountAndClose() {
    ds_.Open();
    const uint32_t count = ds_.RecordCount();
    ds_.Close();
    return count;
  }
  // One request's use: open, seek, close. The record number found (0: not found).
  uint32_t FindAndClose(const std::string& name) {
    ds_.Open();
    const uint32_t found = ds_.Find(name, true, false) ? ds_.RecNo() : 0;
    ds_.Close();
    return found;
  }

  TempDir dir_;
  std::string path_;
  ClockIo io_;
  OpenTableCache cache_;
  TXbDataSet ds_{io_};
};

TEST_F(KeptTableTest, AKeptTableHoldsNoLockAndServesTheNextOpenWithoutOpeningAgain) {
  EXPECT_EQ(FindAndClose("OLD003"), 3u);
  EXPECT_EQ(cache_.size(), 1u);
  {
    // Another process may open every file exclusively while the table is kept.
    ExclusiveHolder table(path_), index(Names());
    EXPECT_TRUE(table.Held());
    EXPECT_TRUE(index.Held());
  }
  const int closes = io_.closes;
  EXPECT_EQ(FindAndClose("OLD007"), 7u);
  EXPECT_EQ(io_.closes, closes) << "the kept files served the open";
  // Our own change, written through the kept index, is there at the next use.
  ds_.Open();
  ASSERT_TRUE(ds_.Find("OLD005", true, false));
  ds_.Edit();
  ds_.FieldByName("NAME").SetAsString("NEW005");
  ds_.Post();
  ds_.Close();
  EXPECT_EQ(FindAndClose("NEW005"), 5u);
  EXPECT_EQ(FindAndClose("OLD005"), 0u);
  EXPECT_EQ(io_.closes, closes);
}

TEST_F(KeptTableTest, AnOpenMeetingAnExclusiveHolderFailsAsAFreshOpenWould) {
  EXPECT_EQ(FindAndClose("OLD003"), 3u);
  {
    ExclusiveHolder holder(path_);
    ASSERT_TRUE(holder.Held());
    try {
      ds_.Open();
      FAIL() << "opened a table another program holds exclusively";
    } catch (const EXbError& e) {
      EXPECT_EQ(e.kind(), XbErrorKind::kAccessDenied);
      EXPECT_EQ(std::string(e.what()), "Access denied to file " + path_);
    }
    EXPECT_FALSE(ds_.Active());
    EXPECT_EQ(cache_.size(), 0u);
  }
  EXPECT_EQ(FindAndClose("OLD004"), 4u);
}

TEST_F(KeptTableTest, APackAndAReindexInPlaceBetweenUsesAreSeen) {
  // Enough records for an index of two levels, so that the rebuilt one has its root elsewhere.
  std::vector<std::pair<std::string, int>> rows;
  for (int i = 11; i <= 300; ++i) rows.emplace_back(fmt::format("OLD{:03d}", i), i);
  FillTable(path_, rows);
  OpenHandler(path_)->IndexOn(Names(), "", "NAME", "", false, true);
  EXPECT_EQ(FindAndClose("OLD003"), 3u);
  // The packed table and its rebuilt index, made elsewhere: every even record gone.
  TempDir other;
  const std::string packed = MakeTable(other, "shared.dbf");
  rows.clear();
  for (int i = 1; i <= 300; i += 2) rows.emplace_back(fmt::format("OLD{:03d}", i), i);
  FillTable(packed, rows);
  OpenHandler(packed)->IndexOn(other.dir() + "names.ntx", "", "NAME", "", false, true);
  WithExclusiveOpen(path_, [&](int fd) { RewriteInPlace(fd, ReadAll(packed)); });
  WithExclusiveOpen(Names(),
                    [&](int fd) { RewriteInPlace(fd, ReadAll(other.dir() + "names.ntx")); });

  EXPECT_EQ(FindAndClose("OLD002"), 0u);
  EXPECT_EQ(FindAndClose("OLD003"), 2u);
  EXPECT_EQ(FindAndClose("OLD299"), 150u);
  EXPECT_EQ(CountAndClose(), 150u);
}

TEST_F(KeptTableTest, APackInPlaceOfATableWithoutIndexesIsSeen) {
  TXbDataSet plain(io_);
  Prepare(plain, "shared.dbf", {}, "");
  plain.Open();
  EXPECT_EQ(Column(plain, "NAME").size(), 10u);
  plain.Close();
  ASSERT_EQ(cache_.size(), 1u);
  TempDir other;
  const std::string packed = MakeTable(other, "shared.dbf");
  FillTable(packed, {{"ONLY1", 1}, {"ONLY2", 2}});
  WithExclusiveOpen(path_, [&](int fd) { RewriteInPlace(fd, ReadAll(packed)); });
  plain.Open();
  EXPECT_EQ(Column(plain, "NAME"), (std::vector<std::string>{"ONLY1", "ONLY2"}));
  plain.Close();
}

TEST_F(KeptTableTest, AFileRenamedOverTheTableIsTheOneUsedNext) {
  EXPECT_EQ(FindAndClose("OLD003"), 3u);
  TempDir other;
  const std::string fresh = MakeTable(other, "shared.dbf");
  FillTable(fresh, {{"FRESH1", 1}, {"OLD003", 3}});
  OpenHandler(fresh)->IndexOn(other.dir() + "names.ntx", "", "NAME", "", false, true);
  // Written beside, then renamed over: as a rebuild of the other program's replaces a file.
  std::filesystem::copy_file(fresh, path_ + ".new");
  std::filesystem::copy_file(other.dir() + "names.ntx", Names() + ".new");
  std::filesystem::rename(path_ + ".new", path_);
  std::filesystem::rename(Names() + ".new", Names());
  EXPECT_EQ(FindAndClose("OLD003"), 2u);
  EXPECT_EQ(FindAndClose("FRESH1"), 1u);
}

// Keys another program adds in its own order while the table is kept are found at the next
// use, and so are its records.
TEST_F(KeptTableTest, AnotherProgramsAppendBetweenUsesIsSeen) {
  EXPECT_EQ(FindAndClose("OLD003"), 3u);
  {
    ForeignAppender other(
        path_, {Names()},
        [](uint32_t i) {
          return fmt::format(" {:<16.16}{:>5}{:8}", fmt::format("NEW{:03d}", i), 0, "");
        },
        [](const std::string&, const std::string& row) {
          return IndexKeyValue::Text(row.substr(1, 16));
        });
    EXPECT_EQ(other.Finish(), 11u);
    EXPECT_EQ(other.Finish(), 12u);
  }
  EXPECT_EQ(FindAndClose("NEW000"), 11u);
  EXPECT_EQ(FindAndClose("NEW001"), 12u);
  EXPECT_EQ(CountAndClose(), 12u);
}

TEST_F(KeptTableTest, TheCacheIsBoundedAndClosesIdleTables) {
  OpenTableCache small(2);
  std::vector<std::unique_ptr<TXbDataSet>> sets;
  for (const char* name : {"a.dbf", "b.dbf", "c.dbf"}) {
    MakeTable(dir_, name);
    sets.push_back(std::make_unique<TXbDataSet>(io_));
    Bind(*sets.back(), dir_, name);
    sets.back()->SetTableCache(&small);
  }
  int closes = io_.closes;
  for (auto& ds : sets) {
    ds->Open();
    ds->Close();
  }
  EXPECT_EQ(small.size(), 2u);
  EXPECT_EQ(io_.closes, closes + 1) << "the table kept longest was closed";
  // The oldest went: a.dbf opens afresh, b.dbf comes back from the cache.
  sets[1]->Open();
  EXPECT_EQ(small.size(), 1u);
  sets[1]->Close();

  closes = io_.closes;
  io_.ahead += OpenTableCache::kDefaultIdle - std::chrono::seconds(1);
  small.CloseIdle();
  EXPECT_EQ(small.size(), 2u);
  io_.ahead += std::chrono::seconds(2);
  small.CloseIdle();
  EXPECT_EQ(small.size(), 0u);
  EXPECT_EQ(io_.closes, closes + 2);
}

// A filter's scan at open runs before the index files are open, kept table or not: no record
// of it costs the index locks that every other program on the table would meet.
TEST_F(KeptTableTest, AFilteredOpenScansWithoutIndexLocks) {
  EXPECT_EQ(FindAndClose("OLD003"), 3u);
  ds_.SetFilter("NUM > 5");
  ds_.SetFiltered(true);
  const int locks = io_.locks;
  ds_.Open();
  EXPECT_LT(io_.locks - locks, 10) << "index locks taken record by record";
  EXPECT_EQ(Column(ds_, "NAME").size(), 5u);
  ds_.Close();
}

// A table is kept only as it was opened: exclusive opens, a dataset whose index files changed
// while it was open, and one left with a record lock are closed for real.
TEST_F(KeptTableTest, OnlyATableLeftAsItWasOpenedIsKept) {
  ds_.SetExclusive(true);
  ds_.Open();
  ds_.Close();
  EXPECT_EQ(cache_.size(), 0u);
  ds_.SetExclusive(false);

  ds_.Open();
  ds_.SetIndexName("");
  ds_.SetIndexFiles({});
  ds_.Close();
  EXPECT_EQ(cache_.size(), 0u);
  ds_.SetIndexFiles({"names.ntx"});
  ds_.SetIndexName("NAMES");

  ds_.Open();
  ASSERT_TRUE(ds_.Find("OLD002", true, false));
  ASSERT_TRUE(ds_.LockRecord());
  ds_.Close();
  EXPECT_EQ(cache_.size(), 0u);
  ExclusiveHolder holder(path_);
  EXPECT_TRUE(holder.Held()) << "the record lock went with the close";
}

}  // namespace
}  // namespace fidora::test
