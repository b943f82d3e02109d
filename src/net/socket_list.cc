/*
 * Manages a fixed array of slots, each one a receive buffer with a request record, lent to
 * connections by socket handle. TryAllocateSlot resets the first slot that is neither in use nor
 * busy and marks it as the handle's. ReleaseSlot frees a slot, keeping its record while a dispatch
 * on it is still running. FindSlot looks a handle up. A per-handle byte remembers the slot number
 * plus one that the handle last used, so lookups usually skip the scan. The byte is checked
 * against InUse and OwnerHandle before it is used.
 */
#include "net/socket_list.h"

#include <fmt/format.h>

#include "protocol/application_errors.h"
#include "protocol/status_log.h"

namespace fidora {

void TSocketFifo::DropUnread() {
  Clear();
  // Releasing the block frees the payload of a block request that was only partly received.
  Block.Release();
  ScannedWithoutLf = 0;
}

void TSocketFifo::Disconnect(std::string_view reason, StatusLogFile& log) {
  DropUnread();
  if (!Connection) return;
  Connection->CloseConnection();
  log.Write(fmt::format("Connection from {} closed: {}", Connection->ConnPeerAddress(), reason));
}

int64_t TSocketFifo::RecordBytes() const {
  // Reply lines count only as string objects, capacity times their size, not by their text.
  return static_cast<int64_t>(RxTx.Request().MemoryBytes() + RxTx.Parser().MemoryBytes() +
                              RxTx.Reply().capacity() * sizeof(std::string));
}

void TSocketFifo::ReleaseRecord() {
  RxTx.Request().Release();
  RxTx.Parser().Release();
  // Swapping with an empty list frees its capacity, which clear would keep.
  TextLines().swap(RxTx.Reply());
}

TSocketFifo& TSocketList::AllocateSlot(int32_t handle) {
  if (TSocketFifo* slot = TryAllocateSlot(handle)) return *slot;
  throw EAssertionFailed("Out of memory when allocating sockets");
}

TSocketFifo* TSocketList::TryAllocateSlot(int32_t handle) {
  for (TSocketFifo& slot : slots_) {
    // A busy slot is skipped even when it is free, since its running handler would otherwise see
    // the new connection's data.
    if (slot.InUse || slot.Busy) continue;
    // No byte or reply of an earlier connection reaches this one.
    slot.DropUnread();
    TRxTx& rx = slot.RxTx;
    rx.Socket.reset();
    rx.PeerAddress.clear();
    rx.LineIndex = 0;
    rx.SendFileName.clear();
    rx.Request().clear();
    rx.Reply().clear();
    rx.StopWatch().Reset();
    rx.Parser().SetLine({});
    slot.Connection.reset();
    slot.ReceivedBytes = 0;
    slot.RequestsTaken = 0;
    slot.Parked = false;
    slot.OwnerHandle = handle;
    slot.InUse = true;
    // The new generation lets a dispatch that started earlier see that its connection has gone.
    ++slot.Generation;
    // The remembered entry is replaced only when it does not already point at a live slot of this
    // handle.
    uint8_t& remembered = Remembered(handle);
    if (remembered == 0 || !slots_[remembered - 1u].InUse ||
        slots_[remembered - 1u].OwnerHandle != handle)
      remembered = static_cast<uint8_t>(&slot - slots_.data() + 1);
    return &slot;
  }
  return nullptr;
}

void TSocketList::ReleaseSlot(int32_t handle) {
  for (TSocketFifo& slot : slots_) {
    if (slot.InUse && slot.OwnerHandle == handle) {
      slot.InUse = false;
      // Cleared so that FindSlot does not start from a freed slot.
      Remembered(handle) = 0;
      slot.DropUnread();
      slot.Connection.reset();
      // A handler of this connection still running keeps its record; the dispatch loop gives
      // it back when that handler returns.
      if (!slot.Busy) {
        slot.RxTx.Socket.reset();
        slot.ReleaseRecord();
      }
      return;
    }
  }
  throw EAssertionFailed("Trying to deallocate a socket that does not exist.");
}

uint8_t& TSocketList::Remembered(int32_t handle) {
  // Handles outside 0 to 65535 get a scratch byte that is reset to 0 on each call, so nothing is
  // remembered for them and FindSlot scans.
  if (handle < 0 || handle >= kRememberedHandles) return no_memory_ = 0;
  if (static_cast<size_t>(handle) >= remembered_.size())
    remembered_.resize(static_cast<size_t>(handle) + 1);
  return remembered_[static_cast<size_t>(handle)];
}

TSocketFifo* TSocketList::FindSlot(int32_t handle) {
  uint8_t& remembered = Remembered(handle);
  if (remembered != 0) {
    TSocketFifo& slot = slots_[remembered - 1u];
    if (slot.InUse && slot.OwnerHandle == handle) return &slot;
  }
  for (TSocketFifo& slot : slots_) {
    if (slot.InUse && slot.OwnerHandle == handle) {
      remembered = static_cast<uint8_t>(&slot - slots_.data() + 1);
      return &slot;
    }
  }
  return nullptr;
}

int TSocketList::SlotsInUse() {
  int count = 0;
  for (const TSocketFifo& slot : slots_) count += slot.InUse ? 1 : 0;
  return count;
}

}  // namespace fidora
