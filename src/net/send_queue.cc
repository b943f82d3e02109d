/*
 * Keeps the bytes waiting to leave one connection as a deque of items. Add copies texts in,
 * joining short ones, or queues a source. SendTo loops Gather, the writer and Consume until the
 * writer falls short; a caller sending by itself calls Gather and then Consume with the count that
 * went. unsent_ and buffered_ are updated on every add, refill and consume, so the limits read
 * them without walking the queue. PopFront keeps one small text buffer in spare_ for the next Add
 * to reuse.
 */
#include "net/send_queue.h"

#include <algorithm>

namespace fidora {

void SendQueue::Add(std::string_view bytes) {
  // An empty text is dropped here, so every text item holds at least one byte.
  if (bytes.empty()) return;
  unsent_ += static_cast<int64_t>(bytes.size());
  buffered_ += static_cast<int64_t>(bytes.size());
  // Short texts in a row (replies of pipelined requests) share one piece.
  if (!items_.empty() && !items_.back().source &&
      items_.back().bytes.size() + bytes.size() <= kJoinUpTo) {
    // Three 200-byte replies in a row become one 600-byte piece, while a 10 KiB text after an 8
    // KiB one starts a new item because 18 KiB exceeds kJoinUpTo.
    items_.back().bytes.append(bytes);
    return;
  }
  QueuedItem item;
  // Taking spare_ reuses the memory of a short text already sent; assign then overwrites whatever
  // it held.
  item.bytes.swap(spare_);
  item.bytes.assign(bytes);
  items_.push_back(std::move(item));
}

void SendQueue::Add(std::unique_ptr<ByteSource> source) {
  if (!source) return;
  // A source that only wraps memory is taken out as text, so it can join other texts and counts as
  // buffered at once.
  if (auto* memory = dynamic_cast<MemorySource*>(source.get())) {
    Add(std::string_view(memory->Release()));
    return;
  }
  // A negative Remaining counts as 0; the file's bytes count as unsent but not as buffered until
  // Refill reads them.
  const int64_t left = std::max<int64_t>(source->Remaining(), 0);
  unsent_ += left;
  items_.push_back({{}, 0, std::move(source), left});
}

bool SendQueue::Refill(QueuedItem& item) {
  // The item's own string is reused for each piece, at most kFilePiece bytes.
  item.bytes.resize(kFilePiece);
  const size_t got = item.source->Read(item.bytes.data(), kFilePiece);
  item.bytes.resize(got);
  item.offset = 0;
  const auto n = static_cast<int64_t>(got);
  if (got == 0) {
    // On exhaustion, whatever the source promised but never gave is taken back out of unsent_, and
    // the string's memory is freed.
    unsent_ -= item.source_left;
    item.source_left = 0;
    std::string().swap(item.bytes);
    return false;
  }
  // A source that had more than it said adds the difference.
  if (n > item.source_left) unsent_ += n - item.source_left;
  // Example: the source said 100 KiB; the first read of 64 KiB leaves 36 KiB; a second read of 40
  // KiB adds 4 KiB to unsent_, and source_left stops at 0.
  item.source_left = std::max<int64_t>(item.source_left - n, 0);
  buffered_ += n;
  return true;
}

void SendQueue::PopFront() {
  std::string& bytes = items_.front().bytes;
  // Only a text whose capacity is at most kKeepUpTo and larger than spare_'s is kept, so spare_
  // holds the biggest small buffer seen.
  if (!items_.front().source && bytes.capacity() <= kKeepUpTo &&
      bytes.capacity() > spare_.capacity()) {
    bytes.clear();
    spare_.swap(bytes);
  }
  items_.pop_front();
}

int SendQueue::Gather(iovec* pieces, int room) {
  int count = 0;
  auto it = items_.begin();
  while (it != items_.end() && count < room) {
    if (it->offset == it->bytes.size() && !(it->source && Refill(*it))) {
      // Only the front item may go here: removing one further back would move the bytes of
      // the items already gathered.
      if (it != items_.begin()) break;
      PopFront();
      it = items_.begin();
      continue;
    }
    pieces[count++] = {it->bytes.data() + it->offset, it->bytes.size() - it->offset};
    if (it->source) break;  // its next piece is read once this one has gone
    ++it;
  }
  return count;
}

// Both counters drop by the whole count first, and the loop then spreads it over the items from
// the front. A source item is not popped here even when its piece has gone: Gather refills it or
// drops it next time.
void SendQueue::Consume(size_t count) {
  unsent_ -= static_cast<int64_t>(count);
  buffered_ -= static_cast<int64_t>(count);
  while (count > 0 && !items_.empty()) {
    QueuedItem& front = items_.front();
    const size_t take = std::min(count, front.bytes.size() - front.offset);
    front.offset += take;
    count -= take;
    if (front.offset == front.bytes.size() && !front.source) PopFront();
  }
}

int64_t SendQueue::SendTo(const WriteFunction& write) {
  int64_t total = 0;
  iovec pieces[kMaxPieces];
  for (;;) {
    const int count = Gather(pieces);
    if (count == 0) break;
    size_t offered = 0;
    for (int i = 0; i < count; ++i) offered += pieces[i].iov_len;
    const int64_t sent = write(pieces, count);
    if (sent < 0) return -1;
    Consume(static_cast<size_t>(sent));
    total += sent;
    // A short write means the socket is full, and the rest waits for the next call.
    if (static_cast<size_t>(sent) < offered) break;
  }
  return total;
}

void SendQueue::Clear() {
  items_.clear();
  // Swapping with a fresh string frees spare_'s memory, which clear would keep.
  std::string().swap(spare_);
  unsent_ = 0;
  buffered_ = 0;
}

}  // namespace fidora
