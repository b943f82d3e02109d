// Files written anew keep the old file's group and permission bits, and its owner where the
// process may set it: the terminals' programs reach the data through the point-of-sale group,
// and a rebuilt CLUB.NTX of mode 0644 owned by the server would shut them out. Every way a
// file is replaced by rename is run on real files: the structure upgrade with its reindex and
// packs (table, memo and index files), the engine's reindex, and the table tool's reindex and
// pack. Run as root, the files belong to another user (12345) and group (54321); otherwise to
// this user and one of its groups, and the owner part is left out.
#include "engine/base/file_owner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "engine/table/alias_table.h"
#include "engine/table/table_handler.h"
#include "protocol/server_settings.h"
#include "recording_events.h"
#include "support/faulty_io.h"
#include "support/file_bytes.h"
#include "support/log_objects.h"
#include "support/run_program.h"
#include "support/service_shop.h"
#include "support/temp_dir.h"
#include "tables/data_module.h"
#include "tables/general_reindex.h"
#include "tables/owner_report.h"
#include "tables/structure_check.h"

namespace fidora::test {
namespace {

namespace fs = std::filesystem;

std::string Tool() {
  return std::string(FIDORA_BINARY_DIR) + "/tools/dbf/fidora-dbf";
}

bool Root() {
  return ::geteuid() == 0;
}

// A group the files can be given: 54321 as root, else a supplementary group of this user
// (its own group when it has no other).
gid_t ShopGroup() {
  if (Root()) return 54321;
  gid_t groups[64];
  const int n = ::getgroups(64, groups);
  for (int i = 0; i < n; ++i)
    if (groups[i] != ::getegid()) return groups[i];
  return ::getegid();
}

FileOwner OwnerOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
}

// Gives the files the shop's owner and mode, and keeps each open (without a lock, so nothing
// is kept out): afterwards the old file has lost its name when it was written anew.
class OwnedFiles {
 public:
  OwnedFiles(const fs::path& dir, std::vector<std::string> names, mode_t mode)
      : dir_(dir), names_(std::move(names)) {
    want_ = {Root() ? 12345u : ::geteuid(), ShopGroup(), mode};
    for (const std::string& name : names_) {
      const fs::path path = dir_ / name;
      EXPECT_EQ(::chown(path.c_str(), Root() ? want_.user : static_cast<uid_t>(-1), want_.group), 0)
          << path;
      EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
      old_files_[name] = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
  }
  ~OwnedFiles() {
    for (const auto& [name, fd] : old_files_) ::close(fd);
  }
  OwnedFiles(const OwnedFiles&) = delete;
  OwnedFiles& operator=(const OwnedFiles&) = delete;

  // Every file was written anew and has the group, mode and (as root) owner it had.
  void ExpectKept(const std::string& how) const {
    for (const std::string& name : names_) {
      struct stat old {};
      ASSERT_EQ(::fstat(old_files_.at(name), &old), 0) << name;
      EXPECT_EQ(old.st_nlink, 0u) << how << ": " << name << " was not written anew";
      const FileOwner now = OwnerOf(dir_ / name);
      EXPECT_EQ(now.group, want_.group) << how << ": " << name;
      EXPECT_EQ(now.mode, want_.mode) << how << ": " << name;
      EXPECT_EQ(now.user, want_.user) << how << ": " << name;
    }
  }

 private:
  fs::path dir_;
  std::vector<std::string> names_;
  FileOwner want_;
  std::map<std::string, int> old_files_;
};

class FileOwnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir / "Debug");
    WriteServiceShop(dir.dir(), 5, 20);
  }

  std::string MemoName() const {
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().stem() == "TRACKER" && entry.path().extension() != ".DBF" &&
          entry.path().extension() != ".dbf")
        return entry.path().filename().string();
    return "";
  }

  TempDir dir;
  LogObjects objects{dir.dir()};
};

// The structure upgrade rebuilds TRACKER.DBF and its memo file, and the reindex that follows
// packs every service table (TRACKER's memo file too) and builds every index anew.
TEST_F(FileOwnerTest, AStructureUpgradeWithItsPacksAndReindexKeepsGroupModeAndOwner) {
  WriteOldTrackerWithMemos(dir.dir(), {"note 1", "note 2", "note 3"});
  ASSERT_FALSE(MemoName().empty());
  const OwnedFiles files(dir.path(),
                         {"TRACKER.DBF", MemoName(), "CLUB.DBF", "TRACKLOG.DBF", "CLUB.NTX",
                          "TRAKNUM.NTX", "TRAKHIST.NTX"},
                         0660);
  AliasTable aliases{SystemFileIo()};
  TDM dm{SystemFileIo(), objects.log, objects.table_locks, aliases};
  dm.SetDataPath(dir.dir(), objects.view);
  RecordingEvents events;
  ASSERT_TRUE(CheckAllTables(dm, SystemFileIo(), events));
  EXPECT_TRUE(events.messages.empty()) << events.messages.front();
  files.ExpectKept("structure upgrade");
  EXPECT_EQ(OwnerOf(dir / "TRACKER.old.dbf"), OwnerOf(dir / "TRACKER.DBF"))
      << "the kept copy of the old table";
}

// One way each of rebuilding an index or packing a table, outside the server's routines.
struct ReplaceCase {
  const char* how;
  std::vector<std::string> files;
  mode_t mode;
  std::function<void(const std::string& dir)> run;
};

TEST_F(FileOwnerTest, ReindexAndPackThroughTheEngineAndTheToolKeepGroupModeAndOwner) {
  const auto tool = [](std::vector<std::string> args) {
    const ProgramResult r = RunProgram(Tool(), args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  };
  const std::vector<ReplaceCase> cases = {
      {"engine reindex",
       {"TRAKNUM.NTX", "TRAKNAME.NTX"},
       0660,
       [](const std::string& d) {
         TTableHandler t(d + "TRACKER.DBF", true, true, SystemFileIo());
         t.Open();
         t.ReindexFile(d + "TRAKNUM.NTX", nullptr);
         t.ReindexFile(d + "trakname.ntx", nullptr);
       }},
      {"fidora-dbf reindex",
       {"CLUB.NTX"},
       0664,
       [&](const std::string& d) {
         tool({"reindex", d + "CLUB.DBF", d + "CLUB.NTX"});
       }},
      {"fidora-dbf pack",
       {"TRACKLOG.DBF", "TRACKLOG.NTX"},
       0660,
       [&](const std::string& d) {
         tool({"pack", d + "TRACKLOG.DBF", "--index", d + "TRACKLOG.NTX"});
       }},
  };
  for (const ReplaceCase& c : cases) {
    const OwnedFiles files(dir.path(), c.files, c.mode);
    c.run(dir.dir());
    files.ExpectKept(c.how);
  }
}

// A FileIo on which giving a file away is refused, as it is to a server that is not root.
class NoChownIo : public FaultyIo {
 public:
  NoChownIo() { Fail(kChangeOwner, 1, 1 << 30, EPERM); }
};

// What cannot be kept is told to the io the file was written through, past the seams over it;
// what was kept is told nothing. Runs without root: the mode is what is refused.
TEST(FileOwnerReport, WhatCannotBeKeptIsToldToTheIoItWasWrittenThrough) {
  struct RecordingIo : FileIoWrapper {
    using FileIoWrapper::FileIoWrapper;
    void OwnerNotKept(const std::string& path, const FileOwner& now,
                      const FileOwner& was) override {
      lines.push_back(OwnerNotKeptLine(path, now, was));
    }
    std::vector<std::string> lines;
  };
  TempDir dir;
  const std::string old_path = dir.dir() + "CLUB.NTX", new_path = dir.dir() + "CLUB.new";
  for (const std::string& path : {old_path, new_path}) std::ofstream(path) << "x";
  ASSERT_EQ(::chmod(old_path.c_str(), 0640), 0);
  ASSERT_EQ(::chmod(new_path.c_str(), 0600), 0);
  FaultyIo refusing;
  refusing.Fail(FaultyIo::kChangeMode, 1, 1 << 30, EPERM);
  RecordingIo refused(refusing);
  NoSyncFileIo over_refused(refused);
  KeepFileOwner(over_refused, old_path, new_path);
  ASSERT_EQ(refused.lines.size(), 1u);
  EXPECT_NE(refused.lines[0].find(old_path + " was written anew and is owned by"),
            std::string::npos);
  EXPECT_NE(refused.lines[0].find("mode 0600 instead of"), std::string::npos) << refused.lines[0];
  RecordingIo kept(SystemFileIo());
  KeepFileOwner(kept, old_path, new_path);
  EXPECT_TRUE(kept.lines.empty());
  EXPECT_EQ(OwnerOf(new_path).mode, 0640u);
}

TEST_F(FileOwnerTest, AnOwnerThatCannotBeKeptIsNamedInTheStatusLogAndTheWorkGoesOn) {
  if (!Root()) GTEST_SKIP() << "files of another owner need root";
  const OwnedFiles files(dir.path(), {"CLUB.DBF", "CLUB.NTX"}, 0660);
  NoChownIo no_chown;
  OwnerReportToStatusLog io(no_chown, objects.view, objects.log);
  AliasTable aliases{SystemFileIo()};
  TDM dm{io, objects.log, objects.table_locks, aliases};
  dm.SetDataPath(dir.dir(), objects.view);
  RecordingEvents events;
  EXPECT_EQ(ReindexGeneralData(dm, events), "");
  // The mode is kept all the same; the owner and group are the server's.
  for (const char* name : {"CLUB.DBF", "CLUB.NTX"}) {
    EXPECT_EQ(OwnerOf(dir / name), (FileOwner{0, 0, 0660})) << name;
    const std::string line = OwnerNotKeptLine(dir.dir() + name, {0, 0, 0660}, {12345, 54321, 0660});
    EXPECT_EQ(line, dir.dir() + name +
                        " was written anew and is owned by user 0, group 0, mode 0660 instead "
                        "of user 12345, group 54321, mode 0660");
    const std::vector<uint8_t> log = FileBytes(dir / "Debug" / "STATUS.TXT");
    EXPECT_NE(std::string(log.begin(), log.end()).find("FS Server - " + line + "\r\n"),
              std::string::npos)
        << name;
  }
  EXPECT_TRUE(IndexProblems(dir.dir() + "CLUB.DBF", dir.dir() + "CLUB.NTX").empty());
}

}  // namespace
}  // namespace fidora::test
