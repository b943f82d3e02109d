/*
 * Serves fixed-length records from a cached run of consecutive whole records. On a miss it refills
 * the run, starting at the requested record. Writes reported through Written patch the cached
 * copy.
 */
#include "engine/dbf/record_read_ahead.h"

#include <algorithm>
#include <cstring>

namespace fidora {

void ReadAheadBuffer::SetOn(bool on, size_t block_bytes) {
  on_ = on;
  Drop();
  // A block of another size is made anew (a pass's large block is not kept afterwards).
  if (block_bytes != block_bytes_) std::vector<char>().swap(block_);
  block_bytes_ = block_bytes;
}

size_t ReadAheadBuffer::ReadRecord(void* buffer, uint32_t length, uint64_t offset,
                                   const FileRead& read) {
  if (!on_ || length == 0) return read(buffer, length, offset);
  // A miss is any record not wholly inside the cached range.
  if (offset < start_ || offset + length > start_ + size_) {
    // Example: 32768 / 300 = 109 records, so 32700 bytes; a record longer than the block still
    // gets room for one.
    block_.resize(std::max<size_t>(1, block_bytes_ / length) * length);
    start_ = offset;
    size_ = read(block_.data(), block_.size(), offset);
    // A partial trailing record, as at end of file, is dropped.
    size_ -= size_ % length;
    // If not even one whole record came back, the cache stays empty and the direct read returns
    // its own count.
    if (length > size_) {
      size_ = 0;
      return read(buffer, length, offset);
    }
  }
  std::memcpy(buffer, block_.data() + (offset - start_), length);
  return length;
}

void ReadAheadBuffer::Written(const void* buffer, size_t count, uint64_t offset) {
  if (size_ == 0) return;
  // Only the overlap of the write with the cached range is copied.
  const uint64_t begin = std::max(offset, start_);
  const uint64_t end = std::min(offset + count, start_ + size_);
  if (begin < end)
    std::memcpy(block_.data() + (begin - start_),
                static_cast<const char*>(buffer) + (begin - offset), end - begin);
}

}  // namespace fidora
