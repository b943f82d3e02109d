// DBT memo files: block allocation and reuse, the end bytes, the read limit, zap, and the
// memo lock between two opens.
#include "engine/dbf/memo_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/xb_error.h"
#include "engine/dbf/dbf_build.h"
#include "engine/dbf/dbf_fields.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace fidora {
namespace {

using test::FileBytes;
using test::U32;

// Each memo test gets a fresh table whose second field, NOTE, is a memo, so every SetMemo/GetMemo
// below passes field number 2; the table is opened and set to the Clipper lock protocol before any
// memo is touched.
class MemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TDbfBuild b(dir_.dir() + "cust", SystemFileIo());
    b.AddField("CODE", 'C', 4, 0);
    b.AddField("NOTE", 'M', 0, 0);
    b.Build();
    path_ = b.path();
    t_ = std::make_unique<TDbfFields>(path_, true, true, SystemFileIo());
    t_->Open();
    t_->SetLockProtocol(TxLokProtocol::ClipLock);
  }
  // Reads the whole memo file from disk on each call, so every check sees the bytes actually
  // written rather than anything held in memory.
  std::vector<uint8_t> Dbt() { return FileBytes(dir_ / "cust.dbt"); }
  // The raw 10-character memo field of the record buffer: the starting block number, right-aligned
  // in blanks, or 0 for no memo.
  std::string Field() { return std::string(t_->FieldRaw(2)); }

  test::TempDir dir_;
  std::string path_;
  std::unique_ptr<TDbfFields> t_;
};

TEST_F(MemoTest, BlocksAreTakenReusedAndMoved) {
  t_->BlankRecord();
  // The file is a 512-byte header block followed by 512-byte data blocks, so block 1 starts at
  // byte 512.
  t_->SetMemo(2, std::string(510, 'a'));  // 510 + 2 end bytes: exactly one block
  EXPECT_EQ(Field(), "         1");
  t_->AppendRecord();
  auto dbt = Dbt();
  // The header's first four bytes hold the next free block number, which is 2 once block 1 is
  // taken.
  EXPECT_EQ(U32(dbt, 0), 2u);
  ASSERT_EQ(dbt.size(), 1024u);
  // The text fills bytes 0 to 509 of block 1, and the two 0x1A end bytes take its last two places.
  EXPECT_EQ(dbt[512 + 509], 'a');
  EXPECT_EQ(dbt[512 + 510], 0x1A);
  EXPECT_EQ(dbt[512 + 511], 0x1A);

  t_->BlankRecord();
  t_->SetMemo(2, std::string(511, 'b'));  // 513 bytes: blocks 2 and 3
  EXPECT_EQ(Field(), "         2");
  t_->AppendRecord();
  dbt = Dbt();
  EXPECT_EQ(U32(dbt, 0), 4u);
  ASSERT_EQ(dbt.size(), 2048u);
  // Block 2 starts at 1024 and holds 511 text bytes plus the first end byte; the second end byte
  // spills to the start of block 3 and the rest of that block is zero.
  EXPECT_EQ(dbt[1024 + 511], 0x1A);
  EXPECT_EQ(dbt[1536], 0x1A);
  EXPECT_EQ(dbt[1537], 0);

  ASSERT_TRUE(t_->ReadRecord(2));
  // 100 + 2 bytes fit inside the two blocks record 2 already owns, so the block number and the
  // next free block (4) stay as they were.
  t_->SetMemo(2, std::string(100, 'c'));  // fits the old blocks
  EXPECT_EQ(Field(), "         2");
  t_->WriteRecord(2);
  EXPECT_EQ(U32(Dbt(), 0), 4u);
  EXPECT_EQ(t_->GetMemo(2), std::string(100, 'c'));

  // 1500 + 2 bytes need three blocks, one more than the record owns, so blocks 4 to 6 are taken at
  // the end and the next free block becomes 7; blocks 2 and 3 are not handed out again.
  t_->SetMemo(2, std::string(1500, 'd'));  // does not: goes to the end
  EXPECT_EQ(Field(), "         4");
  t_->WriteRecord(2);
  EXPECT_EQ(U32(Dbt(), 0), 7u);
  EXPECT_EQ(t_->GetMemo(2), std::string(1500, 'd'));
  // Moving record 2's memo leaves record 1's memo in block 1 untouched; FieldText on a memo field
  // returns the memo text, not the block number.
  ASSERT_TRUE(t_->ReadRecord(1));
  EXPECT_EQ(t_->GetMemo(2), std::string(510, 'a'));
  EXPECT_EQ(t_->FieldText(2), std::string(510, 'a'));
}

TEST_F(MemoTest, EmptyTextStoresZero) {
  t_->BlankRecord();
  t_->SetMemo(2, "");
  EXPECT_EQ(Field(), "         0") << "no memo: nothing written, the field gets 0";
  // The next free block is still 1, proving no block was taken for the empty text.
  EXPECT_EQ(U32(Dbt(), 0), 1u);
  // Setting text on a memo field writes a memo, so this takes block 1.
  t_->SetFieldText(2, "some text");
  EXPECT_EQ(Field(), "         1");
  // Clearing returns the field to 0 while block 1 keeps its place in the file.
  t_->SetMemo(2, "");
  EXPECT_EQ(Field(), "         0");
  EXPECT_EQ(t_->GetMemo(2), "");
  auto dbt = Dbt();
  EXPECT_EQ(dbt[512], 0x1A) << "the old block holds only the end bytes";
  EXPECT_EQ(dbt[513], 0x1A);
}

TEST_F(MemoTest, ReadStopsAtTheLimitWithoutEndBytes) {
  TMemoFile& memo = t_->Memo();
  const std::string huge(70000, 'x');
  // Raw bytes are written at offset 512 (block 1) with no end bytes, so a read can only stop at
  // the limit.
  memo.Write(huge.data(), huge.size(), 512);
  EXPECT_EQ(memo.MemoLength(1), TMemoFile::kMaxRead);
  // The limit cuts the whole read to 65519 bytes, the same figure MemoLength reports as kMaxRead.
  EXPECT_EQ(memo.ReadMemo(1).size(), 65519u);
  char small[10];
  // Reading into a caller's buffer stops at the buffer's size.
  EXPECT_EQ(memo.ReadMemo(1, small, sizeof small), 10u);
  EXPECT_EQ(memo.MemoLength(0), 0u);
}

TEST_F(MemoTest, ZapResetsToTheHeader) {
  t_->BlankRecord();
  t_->SetMemo(2, "text");
  t_->AppendRecord();
  TMemoFile& memo = t_->Memo();
  // The table's memo file is shared, so Reset is refused; the file must be reopened on its own,
  // with the first flag false, before it can be zapped.
  EXPECT_THROW(memo.Reset(), EXbError) << "a shared memo file needs the full lock";
  t_->Close();
  // The upper-case name still reaches the lower-case cust.dbt that Dbt() reads below.
  TMemoFile x(dir_.dir() + "CUST.DBT", false, true, SystemFileIo());
  x.Open();
  x.Reset();
  x.Close();
  const auto dbt = Dbt();
  // After Reset only the 512-byte header is left, and the next free block is back to 1.
  ASSERT_EQ(dbt.size(), 512u);
  EXPECT_EQ(U32(dbt, 0), 1u);
}

TEST(MemoFile, CopyStyleFileIsTheHeaderAlone) {
  test::TempDir dir;
  TMemoFile memo(dir.dir() + "copy.dbt", false, true, SystemFileIo());
  // A newly created memo file is the header block alone, with no data block yet.
  memo.CreateMemo("COPY", false);
  EXPECT_EQ(memo.Size(), 512u);
  // Writing with block 0, meaning no earlier memo, takes the first free block, 1, and moves the
  // next free block to 2.
  EXPECT_EQ(memo.WriteMemo(0, "abc"), 1u);
  EXPECT_EQ(memo.ReadMemo(1), "abc");
  EXPECT_EQ(memo.NextFreeBlock(), 2u);
}

TEST_F(MemoTest, MemoLockKeepsWritersApart) {
  TDbfFields other(path_, true, true, SystemFileIo());
  other.Open();
  other.SetLockProtocol(TxLokProtocol::ClipLock);
  other.BlankRecord();
  // This write takes block 1 for the second object, so its field reads "1" from here on.
  other.SetMemo(2, "first");  // opens the memo file of the second table object
  // The first object takes the memo lock byte itself: the other's write must give up.
  TMemoFile& memo = t_->Memo();
  // The first object holds the memo lock range while the second object attempts its write.
  memo.OsLockRetried(MemoLockRange(TxLokProtocol::ClipLock));
  other.Memo().set_lock_timing(100, 50);
  // While the range is held, the second object's write throws instead of writing.
  EXPECT_THROW(other.SetMemo(2, "second"), EXbError);
  // The failed write leaves the record buffer's block number unchanged.
  EXPECT_EQ(std::string(other.FieldRaw(2)), "         1") << "the field stays as it was";
  memo.OsUnlock(MemoLockRange(TxLokProtocol::ClipLock));
  // Once the range is released the same write succeeds.
  other.SetMemo(2, "second");
  EXPECT_EQ(other.GetMemo(2), "second");
}

TEST_F(MemoTest, MissingMemoFileIsReported) {
  t_->Close();
  // Only the memo file is removed; the table itself still opens.
  std::filesystem::remove(dir_ / "cust.dbt");
  TDbfFields t(path_, true, true, SystemFileIo());
  t.Open();
  t.BlankRecord();
  try {
    t.SetMemo(2, "x");
    FAIL() << "no error";
  } catch (const EXbError& e) {
    // The missing file is reported at the first memo write, by its path with the lower-case
    // extension.
    EXPECT_EQ(std::string(e.what()), "File " + dir_.dir() + "cust.dbt could not be found");
  }
}

}  // namespace
}  // namespace fidora
