// ConnectionWatch: keeps the connections of both listeners within the server's bounds, beside
// the per-connection ones of the receive handler:
// - connections turned away because all slots are taken, or because they come from a machine
//   that is not an allowed terminal, are counted and reported with at most one status-log line
//   a minute for each reason;
// - a connection with an unfinished request or unsent replies that makes no progress for the
//   stall timeout is closed (progress: a request completed, or `progress_bytes` more of a long
//   request received or of its replies sent);
// - when the memory of all connections together passes the memory budget, the connections
//   holding the most are closed until the rest fits: bytes unread and queued, and the request
//   being served or waiting for a lock (its lines and split fields);
// - idle connections cannot shut a new terminal out: when every slot is taken, the connection
//   that has gone longest without a request (at least `evict_after`, none being handled) makes
//   room, and one machine other than this one may hold at most `per_address` connections.
// Each closing for stall or budget writes a status-log line; evictions and refusals are
// reported at most once a minute for each reason. The clock is handed in, so tests can move it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "net/connection_limits.h"
#include "net/socket_list.h"

namespace fidora {

using ClockTime = std::chrono::steady_clock::time_point;
using ClockSource = std::function<ClockTime()>;

class ConnectionWatch {
 public:
  static constexpr std::chrono::seconds kRefusalReportInterval{60};

  explicit ConnectionWatch(
      TSocketList& slot_list, ConnectionLimits limits = {},
      ClockSource clock = [] { return std::chrono::steady_clock::now(); });

  TSocketList& Slots() { return slots_; }
  const ConnectionLimits& Limits() const { return limits_; }

  // A connection from `peer` was closed at once because every slot was taken.
  void Refused(const std::string& peer);
  // A connection from `peer` was closed at once because `peer` is not an allowed terminal.
  void NotAllowed(const std::string& peer);
  // Whether `peer` already holds as many connections as one machine may (counted and reported
  // as a refusal when it does).
  bool AddressFull(const std::string& peer);
  // The slot was just given to a new connection: its idle time starts now.
  void Taken(const TSocketFifo& slot);
  // When every slot is taken, closes the connection that has gone longest without a request,
  // if one may be evicted, and frees its slot at once (its disconnect event follows). True when
  // a slot was freed.
  bool MakeRoom();
  // Closes the connections that made no progress for the stall timeout and reports refusals
  // whose minute is over. Called regularly (SweepInterval).
  void Sweep();
  // How often Sweep should run: once a second, or more often for a short stall timeout.
  std::chrono::milliseconds SweepInterval() const;
  // Closes the connections holding the most until all connections together hold no more than
  // the budget. Cheap when `slot` (the connection just served) holds nothing.
  void EnforceBudget(const TSocketFifo& slot);

  uint64_t RefusedCount() const { return slots_full_.total; }
  uint64_t NotAllowedCount() const { return not_allowed_.total; }
  uint64_t EvictedCount() const { return evicted_.total; }

 private:
  struct Mark {
    uint64_t generation = 0;
    bool pending = false;
    ClockTime since{};
    uint64_t received = 0;
    uint64_t requests = 0;
    uint64_t sent = 0;
  };
  // When a slot last took a request (or its connection arrived).
  struct ActivityRecord {
    uint64_t generation = 0;
    uint64_t requests = 0;
    ClockTime since{};
  };
  // Connections refused (or closed) for one reason, reported at most once a minute.
  struct Refusals {
    Refusals(std::string done, std::string why) : verb(std::move(done)), reason(std::move(why)) {}
    std::string verb;
    std::string reason;
    uint64_t total = 0;
    uint64_t unreported = 0;
    std::string last_peer;
    bool reported_once = false;
    ClockTime last_report{};
  };
  void Count(Refusals& refusals, const std::string& peer, ClockTime now);
  void Report(Refusals& refusals, ClockTime now);
  bool Stalled(TSocketFifo& slot, Mark& mark, ClockTime now) const;
  static int64_t Holding(const TSocketFifo& slot);
  // Brings the slot's activity up to date; how long it has gone without a request.
  std::chrono::nanoseconds IdleFor(int n, ClockTime now);

  TSocketList& slots_;
  ConnectionLimits limits_;
  ClockSource clock_;
  std::array<Mark, TSocketList::kSlotCount> marks_{};
  std::array<ActivityRecord, TSocketList::kSlotCount> activity_{};
  Refusals slots_full_;
  Refusals not_allowed_;
  Refusals address_full_;
  Refusals evicted_;
};

}  // namespace fidora
