// ActivityRecord: what the server has been doing since it started, for the operator's activity
// view and the status page: counts (requests, error replies, connections, refused
// connections), the connections open now with what each did last, and a history of the last
// 1 000 log lines with their times that no reply wipes. Fed on the UI thread by the connection
// events, the dispatcher and the operator view; read by whoever shows it. Its times of day
// come from the FileIo it was built with.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

namespace fidora {

class FileIo;

struct ConnectionActivity {
  std::string peer;  // dotted address
  uint16_t peer_port = 0;
  uint16_t local_port = 0;  // the listener it came in on
  std::time_t since = 0;
  uint64_t requests = 0;
  std::string last_word;    // the command word of the last request
  std::string last_status;  // "OK", or the text after "STAT¦" of its last reply line
  std::chrono::steady_clock::time_point last_at;
};

// Requests and error replies of one command family (the first word: NOW, SHOPPER, DBF, ...;
// words no command has count as "other").
struct FamilyCounts {
  uint64_t requests = 0;
  uint64_t errors = 0;
};

// How long requests took, in buckets of at most kLatencyBounds[i] seconds (the last bucket is
// everything slower), with the sum for the mean.
inline constexpr double kLatencyBounds[] = {0.001, 0.005, 0.01, 0.05, 0.1, 0.5, 1, 5};
struct LatencyCounts {
  uint64_t buckets[std::size(kLatencyBounds) + 1] = {};
  double sum_seconds = 0;
};

struct HistoryLine {
  std::time_t when = 0;
  std::string text;
};

class ActivityRecord {
 public:
  static constexpr size_t kHistoryLines = 1000;

  // `io` gives the times of day and must outlive the record.
  explicit ActivityRecord(FileIo& io);
  ActivityRecord(const ActivityRecord&) = delete;
  ActivityRecord& operator=(const ActivityRecord&) = delete;

  void ConnectionOpened(int handle, std::string peer, uint16_t peer_port, uint16_t local_port);
  void ConnectionClosed(int handle);
  void ConnectionRefused() { ++refused_; }
  // A request of `handle` with command word `word` (`known_word`: one the command table has)
  // was answered with `last_line` (the reply's last line; empty when nothing was sent) after
  // `took`. An error reply is one whose status is not OK.
  void RequestAnswered(int handle, std::string_view word, bool known_word,
                       std::string_view last_line, std::chrono::steady_clock::duration took);
  // A general reindex ended (successfully or not) after `took`.
  void ReindexDone(std::chrono::steady_clock::duration took);
  void AddHistory(std::string_view text);

  uint64_t Requests() const { return requests_; }
  uint64_t ErrorReplies() const { return errors_; }
  uint64_t Connections() const { return connections_; }
  uint64_t Refused() const { return refused_; }
  std::chrono::seconds Uptime() const;
  std::time_t StartedAt() const { return started_at_; }
  const std::map<int, ConnectionActivity>& Open() const { return open_; }
  const std::map<std::string, FamilyCounts>& Families() const { return families_; }
  const LatencyCounts& Latency() const { return latency_; }
  // When the last general reindex ended (0: none since the start) and how long it took.
  std::time_t LastReindexAt() const { return last_reindex_at_; }
  double LastReindexSeconds() const { return last_reindex_seconds_; }
  const std::deque<HistoryLine>& History() const { return history_; }
  // Lines added to the history since the start (those beyond the last 1 000 are gone).
  uint64_t HistoryAdded() const { return history_added_; }
  // Changes with every update: a view redraws only what moved.
  uint64_t Version() const { return version_; }

 private:
  std::time_t WallNow() const;

  FileIo& io_;
  std::chrono::steady_clock::time_point started_;
  std::time_t started_at_;
  uint64_t requests_ = 0, errors_ = 0, connections_ = 0, refused_ = 0, version_ = 0;
  uint64_t history_added_ = 0;
  std::map<int, ConnectionActivity> open_;
  std::map<std::string, FamilyCounts> families_;
  LatencyCounts latency_;
  std::time_t last_reindex_at_ = 0;
  double last_reindex_seconds_ = 0;
  std::deque<HistoryLine> history_;
};

// "3d 04:05:06" / "04:05:06".
std::string UptimeText(std::chrono::seconds uptime);

}  // namespace fidora
