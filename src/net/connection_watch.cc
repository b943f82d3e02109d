/*
 * Keeps the shared slots within ConnectionLimits: it applies the per-machine cap, evicts the
 * longest idle connection, closes stalled connections in sweeps, and closes the biggest holders
 * when memory passes the budget. Refusals and closings are counted per kind and logged at most
 * once per report interval, as a summary when several have piled up. Idle and stall state per slot
 * sits in activity_ and marks_, indexed by slot number minus one.
 */
#include "net/connection_watch.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "protocol/status_log.h"

namespace fidora {

ConnectionWatch::ConnectionWatch(TSocketList& slot_list, ConnectionLimits limits, ClockSource clock)
    : slots_(slot_list),
      limits_(std::move(limits)),
      clock_(std::move(clock)),
      slots_full_("refused",
                  fmt::format("all {} connection slots are in use", TSocketList::kSlotCount)),
      not_allowed_("refused", "not an allowed terminal address"),
      address_full_("refused",
                    fmt::format("the machine already holds {} connections", limits_.per_address)),
      evicted_("closed",
               "it was the longest idle while every slot was in use, to make room "
               "for a new connection") {}

void ConnectionWatch::Refused(const std::string& peer) {
  Count(slots_full_, peer, clock_());
}

void ConnectionWatch::NotAllowed(const std::string& peer) {
  Count(not_allowed_, peer, clock_());
}

bool ConnectionWatch::AddressFull(const std::string& peer) {
  // A cap of 0 or less and loopback peers are never limited.
  if (limits_.per_address <= 0 || IsLoopbackPeer(peer)) return false;
  int held = 0;
  for (int n = 1; n <= TSocketList::kSlotCount; ++n) {
    const TSocketFifo& slot = slots_.Slot(n);
    if (slot.InUse && slot.Connection && slot.Connection->ConnPeerAddress() == peer) ++held;
  }
  // With per_address 32, a peer already holding 32 connections is refused the 33rd.
  if (held < limits_.per_address) return false;
  Count(address_full_, peer, clock_());
  return true;
}

std::chrono::nanoseconds ConnectionWatch::IdleFor(int n, ClockTime now) {
  const TSocketFifo& slot = slots_.Slot(n);
  ActivityRecord& activity = activity_[static_cast<size_t>(n - 1)];
  // A reused slot (new Generation) or a new request restarts the idle clock, so idle time counts
  // from the last change this method observed.
  if (activity.generation != slot.Generation || activity.requests != slot.RequestsTaken)
    activity = {slot.Generation, slot.RequestsTaken, now};
  return now - activity.since;
}

void ConnectionWatch::Taken(const TSocketFifo& slot) {
  // The slot's index comes from its distance to slot 1; the size check ignores anything outside
  // activity_.
  const auto n = static_cast<size_t>(&slot - &slots_.Slot(1));
  if (n < activity_.size()) activity_[n] = {slot.Generation, slot.RequestsTaken, clock_()};
}

bool ConnectionWatch::MakeRoom() {
  const ClockTime now = clock_();
  TSocketFifo* idlest = nullptr;
  std::chrono::nanoseconds longest{};
  for (int n = 1; n <= TSocketList::kSlotCount; ++n) {
    TSocketFifo& slot = slots_.Slot(n);
    if (!slot.InUse && !slot.Busy) return false;  // a slot is free after all
    if (!slot.InUse || !slot.Connection) continue;
    const std::chrono::nanoseconds idle = IdleFor(n, now);
    // Busy, parked and recently active connections are skipped; the strict comparison keeps the
    // first of equally idle slots.
    if (slot.Busy || slot.Parked || idle < limits_.evict_after || idle <= longest) continue;
    idlest = &slot;
    longest = idle;
  }
  if (!idlest) return false;
  const std::shared_ptr<NetConnection> connection = idlest->Connection;
  Count(evicted_, connection->ConnPeerAddress(), now);
  idlest->DropUnread();
  connection->CloseConnection();
  slots_.ReleaseSlot(idlest->OwnerHandle);
  return true;
}

void ConnectionWatch::Count(Refusals& refusals, const std::string& peer, ClockTime now) {
  ++refusals.total;
  ++refusals.unreported;
  refusals.last_peer = peer;
  Report(refusals, now);
}

void ConnectionWatch::Report(Refusals& refusals, ClockTime now) {
  if (refusals.unreported == 0) return;
  // The first refusal of a kind is logged at once; later ones within kRefusalReportInterval build
  // up in unreported and come out as one summary line.
  if (refusals.reported_once && now - refusals.last_report < kRefusalReportInterval) return;
  if (refusals.unreported == 1) {
    slots_.Log().Write(fmt::format("Connection from {} {}: {}", refusals.last_peer, refusals.verb,
                                   refusals.reason));
  } else {
    slots_.Log().Write(fmt::format("{} connections {}, the last from {}: {}", refusals.unreported,
                                   refusals.verb, refusals.last_peer, refusals.reason));
  }
  refusals.unreported = 0;
  refusals.reported_once = true;
  refusals.last_report = now;
}

std::chrono::milliseconds ConnectionWatch::SweepInterval() const {
  // A quarter of the stall timeout, held to 50–1000 ms: the default 60 s gives 1000 ms, and a 100
  // ms timeout gives 50 ms.
  return std::clamp(limits_.stall_timeout / 4, std::chrono::milliseconds(50),
                    std::chrono::milliseconds(1000));
}

bool ConnectionWatch::Stalled(TSocketFifo& slot, Mark& mark, ClockTime now) const {
  const NetConnection& connection = *slot.Connection;
  const bool pending = !slot.Busy && (slot.Unread() > 0 || connection.UnsentBytes() > 0);
  const bool progress = mark.generation != slot.Generation || slot.RequestsTaken != mark.requests ||
                        slot.ReceivedBytes - mark.received >= uint64_t(limits_.progress_bytes) ||
                        connection.BytesSent() - mark.sent >= uint64_t(limits_.progress_bytes);
  // The mark restarts when nothing is pending now or at the last look, or on progress (new
  // generation, new request, or progress_bytes received or sent); only an unbroken pending stretch
  // counts toward stall_timeout.
  if (!pending || !mark.pending || progress) {
    mark = {slot.Generation,       pending, now, slot.ReceivedBytes, slot.RequestsTaken,
            connection.BytesSent()};
    return false;
  }
  return now - mark.since >= limits_.stall_timeout;
}

void ConnectionWatch::Sweep() {
  const ClockTime now = clock_();
  for (int n = 1; n <= TSocketList::kSlotCount; ++n) {
    TSocketFifo& slot = slots_.Slot(n);
    if (!slot.InUse || !slot.Connection) continue;
    IdleFor(n, now);
    Mark& mark = marks_[static_cast<size_t>(n - 1)];
    if (!Stalled(slot, mark, now)) continue;
    const int64_t unread = slot.Unread();
    const int64_t unsent = slot.Connection->UnsentBytes();
    slot.Disconnect(fmt::format("no progress for {} s ({} bytes unread, {} bytes unsent)",
                                limits_.stall_timeout.count() / 1000, unread, unsent),
                    slots_.Log());
    mark = {};
  }
  // Flushes refusals held back by the interval, so a burst is reported even if no further refusal
  // comes.
  for (Refusals* refusals : {&slots_full_, &not_allowed_, &address_full_, &evicted_})
    Report(*refusals, now);
}

int64_t ConnectionWatch::Holding(const TSocketFifo& slot) {
  return slot.Unread() + slot.RecordBytes() +
         (slot.Connection ? slot.Connection->BufferedBytes() : 0);
}

void ConnectionWatch::EnforceBudget(const TSocketFifo& slot) {
  // When the connection that triggered the check holds nothing, the total is not recomputed.
  if (Holding(slot) == 0) return;
  int64_t total = 0;
  for (int n = 1; n <= TSocketList::kSlotCount; ++n) {
    const TSocketFifo& each = slots_.Slot(n);
    if (each.InUse) total += Holding(each);
  }
  std::vector<TSocketFifo*> closed;
  while (total > limits_.memory_budget) {
    TSocketFifo* largest = nullptr;
    int64_t most = 0;
    for (int n = 1; n <= TSocketList::kSlotCount; ++n) {
      TSocketFifo& each = slots_.Slot(n);
      if (!each.InUse || !each.Connection) continue;
      if (std::find(closed.begin(), closed.end(), &each) != closed.end()) continue;
      if (Holding(each) > most) {
        most = Holding(each);
        largest = &each;
      }
    }
    // When no connection is left to close, the loop ends even above the budget.
    if (!largest) break;
    largest->Disconnect(
        fmt::format(
            "it held {} bytes while all connections held {}, more than the memory budget of {}",
            most, total, limits_.memory_budget),
        slots_.Log());
    closed.push_back(largest);
    // The closed share is subtracted instead of summing again, and `closed` keeps a slot from
    // being picked twice: with a 256 MiB budget, 300 MiB held and 50 MiB in the largest, one close
    // leaves 250 MiB.
    total -= most;
  }
}

}  // namespace fidora
