// A copy of a table's record buffer, put back when the guard ends (or at Restore): for work
// that borrows the buffer (a key computed from other values, a record read for a check) and
// must leave the current record as it found it.
#pragma once

#include <algorithm>
#include <vector>

#include "engine/dbf/dbf_file.h"

namespace fidora {

class SavedRecord {
 public:
  explicit SavedRecord(TDbfFile& table)
      : table_(table),
        saved_(table.record_buffer(), table.record_buffer() + table.record_length()) {}
  ~SavedRecord() {
    if (armed_) Put();
  }
  SavedRecord(const SavedRecord&) = delete;
  SavedRecord& operator=(const SavedRecord&) = delete;

  // Puts the copy back now; the buffer is the caller's again afterwards.
  void Restore() {
    armed_ = false;
    Put();
  }

 private:
  void Put() { std::copy(saved_.begin(), saved_.end(), table_.record_buffer()); }

  TDbfFile& table_;
  std::vector<char> saved_;
  bool armed_ = true;
};

}  // namespace fidora
