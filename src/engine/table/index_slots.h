// The index files open on one table: 63 slots, each empty or owning one open NTX file, in the
// order the files were opened (a new file takes the lowest empty slot). Tags are numbered
// across the files in slot order; an NTX file has one tag, named after the file. Operations
// on every file (lock protocol, flush, marks of a change) run in slot order.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/lock_protocol.h"
#include "engine/index/ntx_file.h"

namespace fidora {

class IndexSlots {
 public:
  static constexpr int kCount = 63;
  using Slots = std::array<std::unique_ptr<TNtxFile>, kCount>;

  // Whether a file of that path (compared case-insensitively) is open.
  bool Holds(const std::string& path) const;
  bool Full() const;
  // Puts the file into the lowest empty slot; the caller checked Full first.
  void Add(std::unique_ptr<TNtxFile> file);
  void Clear();
  bool FirstSlotUsed() const { return slots_[0] != nullptr; }
  int Count() const;
  // Tag number n (1-based, across the files in slot order), nullptr when none.
  TNtxTag* TagByNumber(int n);
  // The file whose tag has the name (upper case, trimmed) and its slot (1-based); nullptr and
  // 0 when none.
  TNtxFile* FileOfTag(const std::string& upper_name, int* slot = nullptr);
  std::vector<TNtxFile*> Files();
  std::vector<std::string> Paths();
  // Each open file, in slot order, for steps that may replace the file in its slot.
  Slots& slot_array() { return slots_; }

  void SetLockProtocol(TxLokProtocol protocol);
  void Flush();
  void MarkInvalid();
  // Marks, before record n is written, the files whose entry the write changes.
  void BeginChangeOfEntries();
  void AbandonChange(bool record_written);

  // Every open file locked for the guard's life when on (the Clipper protocol locks them
  // around each read and write); a lock that fails releases those already taken.
  class Lock {
   public:
    Lock(IndexSlots& indexes, bool on);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    void Release();
    IndexSlots& slots_;
    size_t locked_ = 0;
  };

 private:
  Slots slots_;
};

}  // namespace fidora
