/*
 * Keeps the open NTX files of one table in a fixed array of slots, and runs per-file operations
 * over the occupied ones in slot order. Lookups go by each file's path, taken from its disk
 * storage, or by its tag's name in upper case. Add relies on the caller having checked Full. Lock
 * locks each occupied file in turn and counts how many it took, so a failing lock, or the guard's
 * end, unlocks that many from the lowest slot up.
 */
#include "engine/table/index_slots.h"

#include <algorithm>

#include "engine/base/ansi_case.h"
#include "engine/base/scope_guard.h"
#include "engine/index/index_disk_storage.h"

namespace fidora {

namespace {
// The path of the disk file behind an open index; the static_cast relies on the file's storage
// being an IndexDiskStorage.
const std::string& PathOf(TNtxFile& file) {
  return static_cast<IndexDiskStorage&>(file.Storage()).file().path();
}
}  // namespace

bool IndexSlots::Holds(const std::string& path) const {
  return std::any_of(slots_.begin(), slots_.end(),
                     [&](const auto& slot) { return slot && AnsiSameText(PathOf(*slot), path); });
}

bool IndexSlots::Full() const {
  return std::find(slots_.begin(), slots_.end(), nullptr) == slots_.end();
}

// Dereferences the first empty slot that find returns, so Full must have been false beforehand.
void IndexSlots::Add(std::unique_ptr<TNtxFile> file) {
  *std::find(slots_.begin(), slots_.end(), nullptr) = std::move(file);
}

void IndexSlots::Clear() {
  for (auto& slot : slots_) slot.reset();
}

int IndexSlots::Count() const {
  return static_cast<int>(
      std::count_if(slots_.begin(), slots_.end(), [](const auto& s) { return s != nullptr; }));
}

// Counts n down across occupied slots only: with slots 0 and 3 filled, n=2 returns slot 3's tag.
// An n of 0 or less, or above the count, never reaches zero and gives nullptr.
TNtxTag* IndexSlots::TagByNumber(int n) {
  for (auto& slot : slots_)
    if (slot && --n == 0) return &slot->Tag();
  return nullptr;
}

// Each tag name is upper-cased before comparing, so upper_name must already be upper case to
// match. The slot given out is 1-based: a match in slots_[2] yields 3.
TNtxFile* IndexSlots::FileOfTag(const std::string& upper_name, int* slot) {
  for (int i = 0; i < kCount; ++i)
    if (slots_[i] && AnsiUpperCase(slots_[i]->Tag().TagName()) == upper_name) {
      if (slot) *slot = i + 1;
      return slots_[i].get();
    }
  if (slot) *slot = 0;
  return nullptr;
}

std::vector<TNtxFile*> IndexSlots::Files() {
  std::vector<TNtxFile*> files;
  for (auto& slot : slots_)
    if (slot) files.push_back(slot.get());
  return files;
}

std::vector<std::string> IndexSlots::Paths() {
  std::vector<std::string> paths;
  for (auto& slot : slots_)
    if (slot) paths.push_back(PathOf(*slot));
  return paths;
}

void IndexSlots::SetLockProtocol(TxLokProtocol protocol) {
  for (auto& slot : slots_)
    if (slot) slot->SetLockProtocol(protocol);
}

void IndexSlots::Flush() {
  for (auto& slot : slots_)
    if (slot) slot->Flush();
}

void IndexSlots::MarkInvalid() {
  for (auto& slot : slots_)
    if (slot) slot->MarkInvalid();
}

// Only files whose tag reports that the write changes their entry are marked; the rest stay
// unmarked.
void IndexSlots::BeginChangeOfEntries() {
  for (auto& slot : slots_)
    if (slot && slot->Tag().WriteChangesEntry()) slot->BeginChange();
}

void IndexSlots::AbandonChange(bool record_written) {
  for (auto& slot : slots_)
    if (slot) slot->AbandonChange(record_written);
}

// When off, locked_ stays 0 and the destructor releases nothing. If the third LockIndex throws,
// the guard runs Release with locked_ at 2, which unlocks the first two occupied slots.
IndexSlots::Lock::Lock(IndexSlots& indexes, bool on) : slots_(indexes) {
  if (!on) return;
  FailureGuard release([this] { Release(); });
  for (auto& slot : slots_.slots_)
    if (slot) {
      slot->LockIndex();
      ++locked_;
    }
  release.Dismiss();
}

IndexSlots::Lock::~Lock() {
  Release();
}

// Walks from the lowest slot, unlocking occupied ones until locked_ reaches 0; locking also went
// from the lowest slot, so this undoes the locks taken as long as the slots have not changed
// meanwhile.
void IndexSlots::Lock::Release() {
  for (auto& slot : slots_.slots_) {
    if (locked_ == 0) break;
    if (slot) {
      slot->UnlockIndex();
      --locked_;
    }
  }
}

}  // namespace fidora
