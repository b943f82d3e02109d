/*
 * Write appends at the write position and grows the memory by doubling; Read consumes from the
 * read position, gives the memory back once nothing is unread, and otherwise moves unread bytes to
 * the front after more than kCompactAbove consumed ones. Peek, PeekView and ScanFor only look at
 * unread bytes.
 */
#include "net/fifo.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "protocol/application_errors.h"

namespace fidora {

void TFifo::CheckInvariants() const {
  if (read_pos_ < 0) throw EAssertionFailed("Assertion failed: ReadPos >= 0");
  if (write_pos_ > size_) throw EAssertionFailed("Assertion failed: WritePos <= Size");
  if (read_pos_ > write_pos_) throw EAssertionFailed("Assertion failed: ReadPos <= WritePos");
}

void TFifo::Write(const char* bytes, int n) {
  if (n <= 0) return;
  // Stops a write whose end would overflow int before any growing happens.
  if (n > INT_MAX - write_pos_) throw EAssertionFailed("Assertion failed: receive buffer full");
  if (write_pos_ + n > size_) Grow(write_pos_ + n);
  std::memcpy(memory_.get() + write_pos_, bytes, static_cast<size_t>(n));
  write_pos_ += n;
}

void TFifo::Grow(int at_least) {
  // Doubles, or takes the exact need when that is larger: size 100 needing 150 gives 200, size 0
  // needing 10 gives 10. Past INT_MAX / 2 it jumps to INT_MAX.
  const int size = size_ > INT_MAX / 2 ? INT_MAX : std::max(at_least, size_ * 2);
  auto bigger = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size));
  // Consumed bytes before the read position are copied too, so both positions stay valid in the
  // new memory.
  if (write_pos_ > 0) std::memcpy(bigger.get(), memory_.get(), static_cast<size_t>(write_pos_));
  memory_ = std::move(bigger);
  size_ = size;
}

void TFifo::GiveBack() {
  read_pos_ = 0;
  write_pos_ = 0;
  memory_.reset();
  size_ = 0;
}

int TFifo::Read(char* dest, int n) {
  const int count = std::clamp(n, 0, write_pos_ - read_pos_);
  if (dest && count > 0) std::memcpy(dest, memory_.get() + read_pos_, static_cast<size_t>(count));
  read_pos_ += count;
  if (count == 0 || read_pos_ == write_pos_) {
    GiveBack();
  } else if (read_pos_ > kCompactAbove) {
    CheckInvariants();
    // With read 1500 and write 2000, the 500 unread bytes move to offset 0 and the positions
    // become 0 and 500.
    std::memmove(memory_.get(), memory_.get() + read_pos_,
                 static_cast<size_t>(write_pos_ - read_pos_));
    write_pos_ -= read_pos_;
    read_pos_ = 0;
  }
  return count;
}

int TFifo::Peek(char* dest, int n) const {
  const int count = std::clamp(n, 0, write_pos_ - read_pos_);
  if (count > 0) std::memcpy(dest, memory_.get() + read_pos_, static_cast<size_t>(count));
  return count;
}

std::string_view TFifo::PeekView(int n) const {
  const int count = std::clamp(n, 0, write_pos_ - read_pos_);
  // memory_ is null after GiveBack, so an empty view is returned without touching it.
  if (count == 0) return {};
  return std::string_view(memory_.get() + read_pos_, static_cast<size_t>(count));
}

int TFifo::Available() const {
  return write_pos_ - read_pos_;
}

int TFifo::ScanFor(char byte, int skip) const {
  CheckInvariants();
  const int unread = write_pos_ - read_pos_;
  if (skip < 0) skip = 0;
  // A skip at or past the unread bytes reports the byte as absent.
  if (skip >= unread) return 0;
  const char* first = memory_.get() + read_pos_;
  const void* found = std::memchr(first + skip, static_cast<unsigned char>(byte),
                                  static_cast<size_t>(unread - skip));
  if (!found) return 0;
  // Counted from the first unread byte, not from skip: a match at offset 4 gives 5.
  return static_cast<int>(static_cast<const char*>(found) - first) + 1;
}

void TFifo::Clear() {
  GiveBack();
}

int TFifo::ReadPos() const {
  return read_pos_;
}

int TFifo::WritePos() const {
  return write_pos_;
}

int TFifo::Capacity() const {
  return size_;
}

}  // namespace fidora
