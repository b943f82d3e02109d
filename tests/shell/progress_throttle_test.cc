// Which progress lines of a long job reach standard error and the journal.
#include "shell/progress_throttle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fidora {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Clock = ProgressThrottle::ClockSource;

TEST(ProgressThrottleTest, PercentagesPassAtMostEveryTenPointsOrTenSecondsWhicheverIsRarer) {
  ProgressThrottle throttle;
  const Clock::time_point t0{};
  auto at = [&](int seconds) { return t0 + std::chrono::seconds(seconds); };
  EXPECT_THAT(throttle.Take("\tTRACKLOG.DBF", at(0)), ElementsAre("\tTRACKLOG.DBF"));
  EXPECT_THAT(throttle.Take("+\tTRACKLOG.DBF - 1%", at(1)), IsEmpty());
  EXPECT_THAT(throttle.Take("+\tTRACKLOG.DBF - 30%", at(5)), IsEmpty());  // 10 s not yet
  EXPECT_THAT(throttle.Take("+\tTRACKLOG.DBF - 31%", at(10)), ElementsAre("+\tTRACKLOG.DBF - 31%"));
  EXPECT_THAT(throttle.Take("+\tTRACKLOG.DBF - 35%", at(40)), IsEmpty());  // 4 points only
  EXPECT_THAT(throttle.Take("+\tTRACKLOG.DBF - 41%", at(41)), ElementsAre("+\tTRACKLOG.DBF - 41%"));
  EXPECT_THAT(throttle.Take("+\tTRACKLOG.DBF - 99%", at(42)), IsEmpty());
  // The next index file of the table starts a new phase from 0.
  EXPECT_THAT(throttle.Take("+\tTRACKLOG.DBF - 2%", at(43)), IsEmpty());
  EXPECT_THAT(throttle.Take("+\tTRACKLOG.DBF - 12%", at(52)), ElementsAre("+\tTRACKLOG.DBF - 12%"));
  EXPECT_THAT(throttle.Take("+\tTRACKLOG.DBF - 100%", at(53)),
              ElementsAre("+\tTRACKLOG.DBF - 100%"));
  // The end of a job: the last percentage held back comes before the next line.
  EXPECT_THAT(throttle.Take("+\tTRACKER.DBF - 7%", at(54)), IsEmpty());
  EXPECT_THAT(throttle.Take("+\tTRACKER.DBF - 8%", at(55)), IsEmpty());
  EXPECT_THAT(throttle.Take("All done.", at(56)), ElementsAre("+\tTRACKER.DBF - 8%", "All done."));
  EXPECT_THAT(throttle.Take("Reindexing...", at(57)), ElementsAre("Reindexing..."));
}

TEST(ProgressThrottleTest, AMillionRowReindexWritesAFewLinesNotAThousand) {
  ProgressThrottle throttle;
  Clock::time_point now{};
  size_t written = throttle.Take("\tTRACKLOG.DBF", now).size();
  for (int step = 0; step < 1000; ++step) {  // one line a tenth of a percent, 0.2 s apart
    now += std::chrono::milliseconds(200);
    written += throttle.Take("+\tTRACKLOG.DBF - " + std::to_string(step / 10) + "%", now).size();
  }
  written += throttle.Take("End Reindex", now).size();
  EXPECT_LE(written, 13u);
  EXPECT_GE(written, 10u);
}

TEST(ProgressThrottleTest, OnlyATrailingNumberWithAPercentSignAfterAPlusIsAPercentage) {
  EXPECT_EQ(ProgressThrottle::Percentage("+\tCLUB.DBF - 40%"), 40);
  EXPECT_EQ(ProgressThrottle::Percentage("+\t1%"), 1);
  EXPECT_EQ(ProgressThrottle::Percentage("\tCLUB.DBF - 40%"), std::nullopt);
  EXPECT_EQ(ProgressThrottle::Percentage("+\tCLUB.DBF"), std::nullopt);
  EXPECT_EQ(ProgressThrottle::Percentage("+%"), std::nullopt);
}

}  // namespace
}  // namespace fidora
