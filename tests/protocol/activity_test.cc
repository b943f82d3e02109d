// The activity record: counts by command family, a connection's row, and the history's bound.
#include "protocol/activity.h"

#include <gtest/gtest.h>

#include "engine/base/file_io.h"

namespace fidora {
namespace {

using std::chrono::milliseconds;

TEST(ActivityTest, CountsRequestsErrorsAndLatencyByFamilyAndKeepsEachConnectionsLastCommand) {
  ActivityRecord activity(SystemFileIo());
  activity.ConnectionOpened(7, "192.168.1.21", 50123, 7522);
  activity.RequestAnswered(7, "NOW", true,
                           "STAT\xA6OK\xA6"
                           "0",
                           milliseconds(2));
  activity.RequestAnswered(7, "SHOPPER", true, "STAT\xA6TSDM.SHOPPER_Dollars - Locked",
                           milliseconds(700));
  activity.RequestAnswered(7, "FOO", false, "STAT\xA6Unknown Command - \"FOO\"", milliseconds(0));
  // Handle 9 was never opened: its request still counts toward the totals and NOW, but no row is
  // made for it.
  activity.RequestAnswered(9, "NOW", true, "", milliseconds(20));  // a connection gone meanwhile
  activity.ConnectionRefused();

  EXPECT_EQ(activity.Requests(), 4u);
  // The two error replies are the SHOPPER lock status and the unknown FOO; the empty status and
  // the OK status count as successes.
  EXPECT_EQ(activity.ErrorReplies(), 2u);
  EXPECT_EQ(activity.Connections(), 1u);
  EXPECT_EQ(activity.Refused(), 1u);
  EXPECT_EQ(activity.Families().at("NOW").requests, 2u);
  EXPECT_EQ(activity.Families().at("NOW").errors, 0u);
  EXPECT_EQ(activity.Families().at("SHOPPER").errors, 1u);
  // FOO is passed as not known, so it is counted under "other" and gets no family of its own.
  EXPECT_EQ(activity.Families().at("other").requests, 1u);
  EXPECT_EQ(activity.Families().count("FOO"), 0u);
  // Buckets up to 1 ms, 5 ms, 10 ms, 50 ms, 0.1 s, 0.5 s, 1 s, 5 s, beyond.
  const LatencyCounts& latency = activity.Latency();
  // Latencies of 0, 2, 20 and 700 ms fall into buckets 0, 1, 3 and 6, and the sum is 0.722 s.
  EXPECT_EQ(latency.buckets[0], 1u);
  EXPECT_EQ(latency.buckets[1], 1u);
  EXPECT_EQ(latency.buckets[3], 1u);
  EXPECT_EQ(latency.buckets[6], 1u);
  EXPECT_NEAR(latency.sum_seconds, 0.722, 1e-9);

  const ConnectionActivity& row = activity.Open().at(7);
  EXPECT_EQ(row.peer, "192.168.1.21");
  EXPECT_EQ(row.peer_port, 50123);
  EXPECT_EQ(row.requests, 3u);
  EXPECT_EQ(row.last_word, "FOO");
  // last_status keeps the text after STAT and its separator.
  EXPECT_EQ(row.last_status, "Unknown Command - \"FOO\"");
  activity.ConnectionClosed(7);
  EXPECT_TRUE(activity.Open().empty());
}

TEST(ActivityTest, TheHistoryKeepsTheLastThousandLines) {
  ActivityRecord activity(SystemFileIo());
  for (int i = 0; i < 1005; ++i) activity.AddHistory("line " + std::to_string(i));
  EXPECT_EQ(activity.History().size(), ActivityRecord::kHistoryLines);
  EXPECT_EQ(activity.History().front().text, "line 5");
  EXPECT_EQ(activity.History().back().text, "line 1004");
  EXPECT_EQ(activity.HistoryAdded(), 1005u);
}

TEST(ActivityTest, UptimeIsClockTimeWithDaysInFront) {
  // 3725 s is 1 h 2 min 5 s; whole days go before the clock, here 2 days and 59 s.
  EXPECT_EQ(UptimeText(std::chrono::seconds(3725)), "01:02:05");
  EXPECT_EQ(UptimeText(std::chrono::seconds(2 * 86400 + 59)), "2d 00:00:59");
}

}  // namespace
}  // namespace fidora
