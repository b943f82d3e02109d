/*
 * Keeps the counters, the open-connection rows, the latency histogram and the history behind
 * ActivityRecord. Every update except a refusal bumps version_ so that views can see a change.
 * RequestAnswered updates the global, family and latency counts first and the connection's row
 * last, only if that handle is still open.
 */
#include "protocol/activity.h"

#include <fmt/format.h>

#include "engine/base/file_io.h"

namespace fidora {

namespace {
constexpr std::string_view kStatPrefix = "STAT\xA6";
}  // namespace

ActivityRecord::ActivityRecord(FileIo& io)
    : io_(io), started_(std::chrono::steady_clock::now()), started_at_(WallNow()) {}

std::time_t ActivityRecord::WallNow() const {
  return std::chrono::system_clock::to_time_t(io_.Now());
}

void ActivityRecord::ConnectionOpened(int handle, std::string peer, uint16_t peer_port,
                                      uint16_t local_port) {
  ++connections_;
  ++version_;
  ConnectionActivity& row = open_[handle];
  // Resetting the row clears anything left behind by an earlier connection that had the same
  // handle.
  row = ConnectionActivity{};
  row.peer = std::move(peer);
  row.peer_port = peer_port;
  row.local_port = local_port;
  row.since = WallNow();
  row.last_at = std::chrono::steady_clock::now();
}

void ActivityRecord::ConnectionClosed(int handle) {
  ++version_;
  open_.erase(handle);
}

void ActivityRecord::RequestAnswered(int handle, std::string_view word, bool known_word,
                                     std::string_view last_line,
                                     std::chrono::steady_clock::duration took) {
  ++requests_;
  ++version_;
  std::string status;
  // substr clamps when the line is shorter than the prefix, so a short or empty line gives no
  // status.
  if (last_line.substr(0, kStatPrefix.size()) == kStatPrefix) {
    status = last_line.substr(kStatPrefix.size());
    // A status of OK followed by a separator and more fields collapses to OK, so it is not counted
    // as an error.
    if (status.rfind("OK\xA6", 0) == 0) status = "OK";
  }
  // An empty status (no status line, or nothing sent) is not counted as an error.
  const bool error = !status.empty() && status != "OK";
  if (error) ++errors_;
  // Unknown words are pooled under "other", so junk words cannot add a map entry each.
  FamilyCounts& family = families_[known_word ? std::string(word) : "other"];
  ++family.requests;
  if (error) ++family.errors;
  const double seconds = std::chrono::duration<double>(took).count();
  size_t bucket = 0;
  while (bucket < std::size(kLatencyBounds) && seconds > kLatencyBounds[bucket]) ++bucket;
  ++latency_.buckets[bucket];
  latency_.sum_seconds += seconds;
  const auto row = open_.find(handle);
  // The global counts above already include requests from connections that have since closed.
  if (row == open_.end()) return;
  ++row->second.requests;
  row->second.last_word = word;
  row->second.last_status = std::move(status);
  row->second.last_at = std::chrono::steady_clock::now();
}

void ActivityRecord::ReindexDone(std::chrono::steady_clock::duration took) {
  ++version_;
  last_reindex_at_ = WallNow();
  last_reindex_seconds_ = std::chrono::duration<double>(took).count();
}

void ActivityRecord::AddHistory(std::string_view text) {
  ++version_;
  ++history_added_;
  history_.push_back({WallNow(), std::string(text)});
  // Only the newest kHistoryLines lines are kept, while history_added_ goes on counting.
  if (history_.size() > kHistoryLines) history_.pop_front();
}

std::chrono::seconds ActivityRecord::Uptime() const {
  // The steady clock keeps uptime unaffected when the wall clock is changed.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                          started_);
}

std::string UptimeText(std::chrono::seconds uptime) {
  const auto total = uptime.count();
  // 273906 s gives 3 days, and the remainder 14706 prints as "3d 04:05:06".
  const auto days = total / 86400;
  const std::string clock =
      fmt::format("{:02}:{:02}:{:02}", total % 86400 / 3600, total % 3600 / 60, total % 60);
  return days ? fmt::format("{}d {}", days, clock) : clock;
}

}  // namespace fidora
