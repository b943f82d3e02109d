/*
 * Writes sorted fixed-width rows to scratch files as runs, and merges runs back into one ordered
 * stream. RunWriter fills a buffer of whole rows and writes it at the next file offset when the
 * buffer is full and at Finish, which returns the run with its file and row count. RunMerge gives
 * each run a reader with a block of whole rows, refilled from the run's file as it is used up, and
 * keeps reader indices in a heap ordered by their current rows. Next returns the rows in merged
 * order, then nullptr once every run is used up.
 */
#include "engine/index/tx_sort_runs.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cstring>

#include "engine/base/xb_error.h"

namespace fidora {

namespace {
// At least one row, even when the budget is smaller than a row: 100 bytes of 30-byte rows make 3
// rows, or 90 bytes.
size_t WholeRows(size_t bytes, size_t width) {
  return std::max<size_t>(1, bytes / width);
}
}  // namespace

RunWriter::RunWriter(std::unique_ptr<ScratchFile> file, size_t width, size_t buffer_bytes)
    : width_(width), buffer_(WholeRows(buffer_bytes, width) * width) {
  run_.file = std::move(file);
}

void RunWriter::Add(const uint8_t* row) {
  if (used_ == buffer_.size()) Flush();
  std::memcpy(buffer_.data() + used_, row, width_);
  used_ += width_;
  ++run_.rows;
}

void RunWriter::Flush() {
  run_.file->Write(buffer_.data(), used_, written_);
  written_ += used_;
  used_ = 0;
}

SortRun RunWriter::Finish() {
  if (used_ > 0) Flush();
  return std::move(run_);
}

RunMerge::RunMerge(std::vector<SortRun> runs, size_t width, bool ascending, size_t buffer_bytes)
    : width_(width), ascending_(ascending) {
  readers_.resize(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    Reader& r = readers_[i];
    r.run = std::move(runs[i]);
    r.width = width;
    r.block.resize(WholeRows(buffer_bytes, width) * width);
  }
}

bool RunMerge::Fill(Reader& r) {
  const uint64_t left = r.run.rows - r.next_row;
  if (left == 0) return false;
  // Reading starts just after the rows already read. With 10 rows left and a block of 4, this call
  // reads 4.
  const size_t rows = static_cast<size_t>(std::min<uint64_t>(left, r.block.size() / width_));
  const size_t bytes = rows * width_;
  if (r.run.file->Read(r.block.data(), bytes, r.next_row * width_) != bytes)
    throw EXbError(XbErrorKind::kIO, fmt::sprintf("Error on Read of file %s", r.run.file->path()));
  r.next_row += rows;
  r.rows_in_block = rows;
  r.at = 0;
  return true;
}

bool RunMerge::Advance(Reader& r) {
  if (++r.at < r.rows_in_block) return true;
  return Fill(r);
}

bool RunMerge::Before(size_t a, size_t b) const {
  const int c = std::memcmp(readers_[a].Current(), readers_[b].Current(), width_);
  return ascending_ ? c < 0 : c > 0;
}

// std's heaps keep the greatest on top: "greater" is "taken out earlier".
auto RunMerge::TakenLater() const {
  return [this](size_t a, size_t b) { return Before(b, a); };
}

void RunMerge::PushHeap(size_t reader) {
  heap_.push_back(reader);
  std::push_heap(heap_.begin(), heap_.end(), TakenLater());
}

const uint8_t* RunMerge::Next() {
  if (!started_) {
    started_ = true;
    for (size_t i = 0; i < readers_.size(); ++i)
      if (Fill(readers_[i])) PushHeap(i);
  } else if (Advance(readers_[taken_])) {
    PushHeap(taken_);
  }
  if (heap_.empty()) return nullptr;
  std::pop_heap(heap_.begin(), heap_.end(), TakenLater());
  taken_ = heap_.back();
  heap_.pop_back();
  return readers_[taken_].Current();
}

}  // namespace fidora
