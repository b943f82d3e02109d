/*
 * Stores memo texts in a file of 512-byte blocks and reads them back. The first four bytes of
 * block 0 hold the next free block, which NextFreeBlock reads and WriteNextFree advances whenever
 * WriteMemo claims new blocks. A text's length is found by scanning its blocks for the first 0x1A,
 * and ReadMemo reads only that many bytes. WriteMemo holds the memo lock on a shared file from the
 * block claim to the end of its write. Reset and Rename rewrite header fields in place.
 */
#include "engine/dbf/memo_file.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/file_names.h"
#include "engine/base/scope_guard.h"
#include "engine/base/xb_error.h"

namespace fidora {
namespace {

constexpr char kEnd = 0x1A;

// Rounds up to whole blocks: 513 bytes give (513 + 511) / 512 = 2, and 0 bytes give 0.
uint32_t BlocksFor(uint64_t bytes) {
  return static_cast<uint32_t>((bytes + TMemoFile::kBlockSize - 1) / TMemoFile::kBlockSize);
}

}  // namespace

TMemoFile::TMemoFile(const std::string& path, bool shared, bool read_write, FileIo& io)
    : TDiskFile(path, shared, read_write, io) {}

void TMemoFile::CreateMemo(const std::string& base_name, bool end_byte) {
  Create();
  // With end_byte the vector is one byte longer, so the 0x1A lands at offset 512, just past block
  // 0.
  std::vector<char> block(kBlockSize + (end_byte ? 1 : 0), 0);
  // Bytes 0-3 then read as next free block 1, since the other three stay zero.
  block[0] = 1;
  // The name is cut to the 504 bytes left in the block; the zero fill ends shorter names.
  std::memcpy(block.data() + 8, base_name.data(),
              std::min<size_t>(base_name.size(), kBlockSize - 8));
  if (end_byte) block[kBlockSize] = kEnd;
  Write(block.data(), block.size(), 0);
}

uint32_t TMemoFile::NextFreeBlock() {
  uint8_t b[4];
  if (Read(b, 4, 0) != 4)
    throw EXbError(XbErrorKind::kCorrupted, fmt::sprintf("Error on Read of file %s", path()));
  uint32_t next = GetU32(b);
  // Example: a header of 0 in a 1537-byte file gives ceil(1537 / 512) = 4; a file of 512 bytes or
  // less gives 1.
  if (next == 0) {
    // A damaged header would make the next memo overwrite block 0: start after the file.
    next = std::max<uint32_t>(1, BlocksFor(Size()));
  }
  return next;
}

void TMemoFile::WriteNextFree(uint32_t block) {
  uint8_t b[4];
  PutU32(b, block);
  Write(b, 4, 0);
}

uint32_t TMemoFile::MemoLength(uint32_t block) {
  if (block == 0) return 0;
  char buf[kBlockSize];
  uint32_t length = 0;
  // Each pass adds the bytes before any 0x1A in one block, so a 700-byte text counts 512, then
  // 188.
  for (uint64_t b = block; length < kMaxRead; ++b) {
    const size_t got = Read(buf, kBlockSize, b * kBlockSize);
    const char* end = std::find(buf, buf + got, kEnd);
    length += static_cast<uint32_t>(end - buf);
    // The scan ends at the first end byte or at a short read, which marks the end of the file.
    if (end != buf + got || got < kBlockSize) break;
  }
  // The last block can push the sum past kMaxRead, so it is cut back here.
  return std::min(length, kMaxRead);
}

size_t TMemoFile::ReadMemo(uint32_t block, char* buffer, size_t size) {
  // The count never goes past the end byte, and block 0 or size 0 returns before any read.
  const size_t count = std::min<size_t>(size, MemoLength(block));
  if (count == 0) return 0;
  // Widening before the multiply keeps large block numbers from overflowing 32 bits.
  return Read(buffer, count, uint64_t{block} * kBlockSize);
}

std::string TMemoFile::ReadMemo(uint32_t block) {
  std::string text(MemoLength(block), '\0');
  // Shrinks the string to the bytes the read actually returned.
  text.resize(ReadMemo(block, text.data(), text.size()));
  return text;
}

uint32_t TMemoFile::WriteMemo(uint32_t block, std::string_view text) {
  // No field memo and no text: returns without taking the lock.
  if (text.empty() && block == 0) return 0;
  const LockedRange lock = MemoLockRange(protocol_);
  if (shared()) OsLockRetried(lock);
  // If a step below throws, the guard releases the lock; the normal path releases it through Run.
  FailureGuard unlock([&] {
    if (shared()) OsUnlock(lock);
  });
  const uint32_t old_blocks = block > 0 ? BlocksFor(MemoLength(block)) : 0;
  // The +2 counts both end bytes: 510 characters fill exactly 1 block, 511 need 2.
  const uint32_t needed = BlocksFor(text.size() + 2);
  if (text.empty() && old_blocks == 0) {
    // Nothing stored and nothing to store: no block is claimed for the end bytes alone.
  } else {
    // The old blocks are reused only when the new text fits. Otherwise the header is moved past
    // the claimed blocks before the text is written.
    if (block == 0 || needed > old_blocks) {
      block = NextFreeBlock();
      WriteNextFree(block + needed);
    }
    // The zero fill leaves the rest of the last block as zeros after the end bytes.
    std::vector<char> data(size_t{needed} * kBlockSize, 0);
    std::memcpy(data.data(), text.data(), text.size());
    data[text.size()] = kEnd;
    data[text.size() + 1] = kEnd;
    Write(data.data(), data.size(), uint64_t{block} * kBlockSize);
  }
  unlock.Run();
  // Empty text over an old memo still writes the end bytes there, but the field gets 0.
  return text.empty() ? 0 : block;
}

void TMemoFile::Reset() {
  if (!read_write() || !HasFullAccess())
    throw EXbError(XbErrorKind::kAccessDenied,
                   fmt::sprintf("%s requires full access to file %s", "Truncate", path()));
  // The header is reset before the cut, so the file keeps block 0 alone.
  WriteNextFree(1);
  Truncate(kBlockSize);
}

void TMemoFile::Rename(const std::string& new_name) {
  TDiskFile::Rename(new_name);
  if (!is_open() || !read_write()) return;
  // Zero padding clears any longer old name in the 8 bytes.
  char name[8] = {};
  const std::string base = FileBaseName(path());
  std::memcpy(name, base.data(), std::min<size_t>(base.size(), sizeof name));
  Write(name, sizeof name, 8);
}

}  // namespace fidora
