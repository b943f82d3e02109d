// TDiskFile: share modes, the lock nesting count and its one-range rule, truncate's
// full-access rule, retried I/O through the seam, case-insensitive names.
#include "engine/base/disk_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "engine/base/file_io.h"
#include "engine/base/file_names.h"
#include "engine/base/open_file_list.h"
#include "engine/base/xb_error.h"
#include "support/faulty_io.h"
#include "support/temp_dir.h"
#include "support/xb_error_text.h"

namespace fidora {
namespace {

using test::ErrorOf;
using test::FaultyIo;

// Writes the content in binary, 10 bytes by default, which the size checks below rely on. The
// returned name is the temp directory's string with the file name appended.
std::string MakeFile(const test::TempDir& dir, const std::string& name,
                     const std::string& content = "0123456789") {
  std::ofstream(dir / name, std::ios::binary) << content;
  return dir.dir() + name;
}

// Whether a third open of the file could take the range now (OFD locks of other opens).
bool RangeFree(const std::string& path, uint64_t offset, uint64_t length) {
  // Opens the path as a further shared file and tries the range. It closes again so that its own
  // lock never lingers.
  TDiskFile probe(path, true, true, SystemFileIo());
  probe.Open();
  const bool free = probe.LockRange(offset, length);
  probe.Close();
  return free;
}

TEST(DiskFile, MissingFileAndShareModes) {
  test::TempDir dir;
  TDiskFile missing(dir.dir() + "none.dbf", true, true, SystemFileIo());
  EXPECT_FALSE(missing.exists());
  // A missing file is reported by exists() before any open, and Open throws the not-found text.
  EXPECT_EQ(ErrorOf([&] { missing.Open(); }), "File " + dir.dir() + "none.dbf could not be found");

  const std::string path = MakeFile(dir, "t.dbf");
  TDiskFile a(path, true, true, SystemFileIo()), b(path, true, false, SystemFileIo()),
      x(path, false, true, SystemFileIo());
  a.Open();
  b.Open();  // two shared opens live together
  // Opened with its second flag false, x is refused while the shared opens are live. Once x holds
  // the file, a new shared open is refused in turn.
  EXPECT_EQ(ErrorOf([&] { x.Open(); }), "Access denied to file " + path);
  a.Close();
  b.Close();
  x.Open();
  TDiskFile c(path, true, true, SystemFileIo());
  EXPECT_EQ(ErrorOf([&] { c.Open(); }), "Access denied to file " + path);
}

TEST(DiskFile, NamesResolveWithoutRegardToCase) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "Data");
  MakeFile(dir, "Data/Tracker.dbf");
  // Both the directory and the file name resolve to their spelling on disk, whatever case was
  // asked for.
  EXPECT_EQ(ResolveFileName(dir.dir() + "DATA/TRACKER.DBF", SystemFileIo()),
            dir.dir() + "Data/Tracker.dbf");
  EXPECT_EQ(ResolveFileName(dir.dir() + "data/tracker.dbf", SystemFileIo()),
            dir.dir() + "Data/Tracker.dbf");
  // A new file keeps the name as given, in the resolved directory.
  EXPECT_EQ(ResolveFileName(dir.dir() + "DATA/New.DBF", SystemFileIo()),
            dir.dir() + "Data/New.DBF");
  TDiskFile f(dir.dir() + "data/TRACKER.dbf", true, false, SystemFileIo());
  EXPECT_TRUE(f.exists());
  EXPECT_EQ(f.path(), dir.dir() + "Data/Tracker.dbf");
  EXPECT_EQ(WithDefaultExtension("/x/shop", ".DBF"), "/x/shop.DBF");
  // The dot in the directory "/x.d" is not taken as an extension, so ".dbf" counts as present and
  // nothing is added.
  EXPECT_EQ(WithDefaultExtension("/x.d/shop.dbf", ".DBF"), "/x.d/shop.dbf");
  EXPECT_EQ(ChangeFileExtension("/x/shop.DBF", ".dbt"), "/x/shop.dbt");
  EXPECT_EQ(FileBaseName("/x/shop.DBF"), "shop");
}

TEST(DiskFile, LocksNestAndHoldOneRangeOnly) {
  test::TempDir dir;
  const std::string path = MakeFile(dir, "t.dbf");
  TDiskFile a(path, true, true, SystemFileIo());
  a.Open();
  // The byte lies far past the 10-byte file's end. Locking the same range twice nests the count to
  // 2.
  ASSERT_TRUE(a.LockRange(1000000005, 1));
  ASSERT_TRUE(a.LockRange(1000000005, 1));
  EXPECT_EQ(a.lock_count(), 2);
  // A different range is refused with an error while one is held, and the count is left unchanged.
  EXPECT_EQ(ErrorOf([&] { a.LockRange(1000000006, 1); }), "Another lock active on file " + path);
  EXPECT_EQ(a.lock_count(), 2);
  EXPECT_FALSE(RangeFree(path, 1000000005, 1));
  // Each Unlock lowers the count, and the byte is released only when the count reaches 0.
  a.Unlock();
  EXPECT_FALSE(RangeFree(path, 1000000005, 1)) << "one unlock of two keeps the byte locked";
  a.Unlock();
  EXPECT_EQ(a.lock_count(), 0);
  EXPECT_TRUE(RangeFree(path, 1000000005, 1));
  // Unlocking at count 0 returns true and keeps the count at 0.
  EXPECT_TRUE(a.Unlock()) << "unlock without a lock succeeds";
  EXPECT_EQ(a.lock_count(), 0);

  // Close releases whatever the count.
  ASSERT_TRUE(a.LockRange(7, 1));
  // The count is raised without a new range; Close still drops the system lock.
  a.IncLockCount();
  a.Close();
  EXPECT_TRUE(RangeFree(path, 7, 1));
}

TEST(DiskFile, TwoOpensInOneProcessSeeEachOthersLocks) {
  test::TempDir dir;
  const std::string path = MakeFile(dir, "t.dbf");
  TDiskFile a(path, true, true, SystemFileIo()), b(path, true, true, SystemFileIo());
  a.Open();
  b.Open();
  ASSERT_TRUE(a.LockRange(1000000005, 1));
  // Locks are per byte range: b is refused only on the byte that a holds.
  EXPECT_FALSE(b.LockRange(1000000005, 1));
  EXPECT_EQ(b.lock_count(), 0) << "a refused lock leaves the count at 0";
  EXPECT_TRUE(b.LockRange(1000000006, 1));
}

TEST(DiskFile, ExclusiveFileLocksWithoutTheSystem) {
  test::TempDir dir;
  const std::string path = MakeFile(dir, "t.dbf");
  FaultyIo io;
  TDiskFile x(path, false, true, io);
  x.Open();
  // An exclusive open grants differing ranges, a full lock and the header lock without a single
  // lock call through the I/O seam, and it keeps full access afterwards.
  EXPECT_TRUE(x.LockRange(1000000005, 1));
  EXPECT_TRUE(x.LockRange(1000000006, 1));
  EXPECT_TRUE(x.FullLock());
  EXPECT_TRUE(x.TryOsLock(HeaderLockRange(TxLokProtocol::ClipLock)));
  EXPECT_EQ(io.Calls(FaultyIo::kLockRange), 0);
  for (int i = 0; i < 3; ++i) x.Unlock();
  EXPECT_EQ(x.lock_count(), 0);
  EXPECT_TRUE(x.HasFullAccess());
}

TEST(DiskFile, TruncateNeedsFullAccess) {
  test::TempDir dir;
  const std::string path = MakeFile(dir, "t.dbf");
  TDiskFile a(path, true, true, SystemFileIo());
  a.Open();
  // Truncate is refused with no lock and also with an ordinary range lock; only FullLock gives
  // full access.
  EXPECT_EQ(ErrorOf([&] { a.Truncate(4); }), "Truncate requires full access to file " + path);
  ASSERT_TRUE(a.LockRange(1000000000, 1));
  EXPECT_EQ(ErrorOf([&] { a.Truncate(4); }), "Truncate requires full access to file " + path);
  a.Unlock();
  ASSERT_TRUE(a.FullLock());
  EXPECT_TRUE(a.HasFullAccess());
  a.Truncate(4);
  EXPECT_EQ(a.Size(), 4u);
  a.Unlock();
  // The read-only exclusive file is built here but opened only after a is closed, since a live
  // shared open would deny it.
  TDiskFile ro(path, false, false, SystemFileIo());
  a.Close();
  ro.Open();
  // Even an exclusive open is refused Truncate when it is not writable.
  EXPECT_EQ(ErrorOf([&] { ro.Truncate(1); }), "Truncate requires full access to file " + path);
}

TEST(DiskFile, TransientFailuresAreRetriedThreeTimes) {
  test::TempDir dir;
  const std::string path = MakeFile(dir, "t.dbf");
  FaultyIo io;
  TDiskFile f(path, true, true, io);
  f.Open();
  char buf[4];
  // Calls 1 to 3 fail and the fourth succeeds, so three retries with 50 ms before each give 150 ms
  // slept.
  io.Fail(FaultyIo::kPRead, 1, 3);  // three failures, the fourth attempt works
  ASSERT_EQ(f.Read(buf, 4, 2), 4u);
  EXPECT_EQ(io.slept(), std::chrono::milliseconds(150)) << "50 ms before each retry";
  EXPECT_EQ(std::string(buf, 4), "2345");
  EXPECT_EQ(io.Calls(FaultyIo::kPRead), 4);

  // Calls 5 to 8 all fail, so the fourth failure ends the retries, and the offset passed is
  // reported as the block. The count of 8 shows no fifth attempt.
  io.Fail(FaultyIo::kPRead, 5, 4, EIO);
  EXPECT_EQ(ErrorOf([&] { f.Read(buf, 4, 6); }), "Error 5 in Read of file " + path + " at block 6");
  EXPECT_EQ(io.Calls(FaultyIo::kPRead), 8);

  io.Fail(FaultyIo::kPWrite, 1, 4, ENOSPC);
  EXPECT_EQ(ErrorOf([&] { f.Write("ab", 2, 1000); }),
            "Error 28 in Write of file " + path + " at block 1000");
  // The failed write at 1000 left the 10-byte file unextended.
  EXPECT_EQ(f.Size(), 10u);
  // A write cut short is completed by the retry.
  io.ShortWrite(5, 1);
  f.Write("XY", 2, 0);
  EXPECT_EQ(io.Calls(FaultyIo::kPWrite), 6);
  ASSERT_EQ(f.Read(buf, 3, 0), 3u);
  EXPECT_EQ(std::string(buf, 3), "XY2");
  // Reading 4 bytes at offset 8 of a 10-byte file returns 2.
  EXPECT_EQ(f.Read(buf, 4, 8), 2u) << "a short read at the end is no error";

  io.FailNext(FaultyIo::kDataSync);
  EXPECT_EQ(ErrorOf([&] { f.Flush(); }), "Error on Flush for file " + path);
  // A failed sync leaves the file dirty, so the next Flush tries again and clears it.
  EXPECT_TRUE(f.dirty());
  f.Flush();
  EXPECT_FALSE(f.dirty());
  io.FailNext(FaultyIo::kFileSize);
  EXPECT_EQ(ErrorOf([&] { f.Size(); }), "Error getting FileSize for file " + path);
}

TEST(DiskFile, RetriedLockGivesUpWithCanNotLock) {
  test::TempDir dir;
  const std::string path = MakeFile(dir, "t.dbf");
  TDiskFile a(path, true, true, SystemFileIo()), b(path, true, true, SystemFileIo());
  a.Open();
  b.Open();
  const LockedRange header = HeaderLockRange(TxLokProtocol::ClipLock);
  a.OsLockRetried(header);
  // With this timing, b retries for at least 150 ms before giving up, and its count stays at 0.
  // Once a releases the range, the same call succeeds.
  b.set_lock_timing(200, 50);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] { b.OsLockRetried(header); }), "Can not Lock file " + path);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_EQ(b.lock_count(), 0);
  a.OsUnlock(header);
  EXPECT_NO_THROW(b.OsLockRetried(header));
}

TEST(DiskFile, RenameReopensUnderTheNewName) {
  test::TempDir dir;
  const std::string path = MakeFile(dir, "old.dbf");
  FaultyIo io;
  TDiskFile f(path, false, true, io);
  f.Open();
  // A bare new name stays in the file's directory; the file is reopened under it and the old name
  // is gone.
  f.Rename("new.dbf");
  EXPECT_TRUE(f.is_open());
  EXPECT_EQ(f.path(), dir.dir() + "new.dbf");
  EXPECT_EQ(f.Size(), 10u);
  EXPECT_FALSE(std::filesystem::exists(dir / "old.dbf"));
  io.FailNext(FaultyIo::kRename);
  EXPECT_EQ(ErrorOf([&] { f.Rename("other.dbf"); }),
            "Error on Rename of file " + dir.dir() + "new.dbf");
  // A failed rename throws but leaves the file open.
  EXPECT_TRUE(f.is_open());
}

TEST(DiskFile, OpenFollowsAFileRenamedOverItsName) {
  test::TempDir dir;
  const std::string path = MakeFile(dir, "t.ntx", "old");
  const std::string fresh = MakeFile(dir, "t.ntx.tmp", "new");
  // A rebuild renames its new file over the name between this open and its share lock.
  struct RenameBeforeFirstLock : FileIoWrapper {
    std::string from, to;
    int locks = 0;
    RenameBeforeFirstLock() : FileIoWrapper(SystemFileIo()) {}
    // The first share lock renames the fresh file over the path. Open then lands on the new file
    // and locks again, hence the two locks.
    int Flock(int fd, int operation) override {
      if (locks++ == 0) target().Rename(from, to);
      return target().Flock(fd, operation);
    }
  } io;
  io.from = fresh;
  io.to = path;
  TDiskFile f(path, true, false, io);
  f.Open();
  char buf[3];
  ASSERT_EQ(f.Read(buf, 3, 0), 3u);
  EXPECT_EQ(std::string(buf, 3), "new") << "the handle is on the file that carries the name";
  EXPECT_EQ(io.locks, 2);
}

TEST(DiskFile, CreateDoesNotEmptyAFileInUse) {
  test::TempDir dir;
  const std::string path = MakeFile(dir, "t.dbf");
  TDiskFile user(path, true, false, SystemFileIo());
  user.Open();
  TDiskFile creator(path, false, true, SystemFileIo());
  // Create is refused while another open holds the file, and the 10 bytes are kept; after that
  // open closes, Create empties the file.
  EXPECT_EQ(ErrorOf([&] { creator.Create(); }), "Access denied to file " + path);
  EXPECT_EQ(std::filesystem::file_size(path), 10u);
  user.Close();
  creator.Create();
  EXPECT_EQ(creator.Size(), 0u);
}

TEST(DiskFile, OpenFileListClosesWhatIsLeft) {
  test::TempDir dir;
  const std::string path = MakeFile(dir, "t.dbf");
  const size_t before = TOpenFileList::Count();
  TDiskFile a(path, true, true, SystemFileIo()), b(path, true, true, SystemFileIo());
  a.Open();
  b.Open();
  ASSERT_TRUE(a.LockRange(1000000001, 1));
  EXPECT_EQ(TOpenFileList::Count(), before + 2);
  b.Close();
  EXPECT_EQ(TOpenFileList::Count(), before + 1);
  // CloseAll closes every listed file, including ones opened before this test, and releases a's
  // lock.
  TOpenFileList::CloseAll();
  EXPECT_EQ(TOpenFileList::Count(), 0u);
  EXPECT_FALSE(a.is_open());
  EXPECT_TRUE(RangeFree(path, 1000000001, 1));
}

}  // namespace
}  // namespace fidora
