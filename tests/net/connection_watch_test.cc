/*
 * Tests ConnectionWatch, whose Sweep closes connections that made no progress for 60 s and reports
 * refusals, batching those within a minute. Its EnforceBudget closes the connections holding the
 * most memory once their total passes the budget. Bytes reach slots through ReceiveEvent with a
 * dispatch that only adds a reply, and the watch reads a clock the test moves. The status log is
 * read back from Debug/STATUS.TXT in a temporary directory.
 */
#include "net/connection_watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "fake_connection.h"
#include "net/framing.h"
#include "protocol/lock_wait.h"
#include "protocol/server_settings.h"
#include "support/log_objects.h"
#include "support/temp_dir.h"

namespace fidora {
namespace {

using std::chrono::seconds;
using testing::HasSubstr;
using testing::Not;

// Slots fed through the receive handler, a clock moved by the test and a status log to read.
class ConnectionWatchTest : public ::testing::Test {
 protected:
  ConnectionWatchTest() {
    // The status log is written under Debug, so the directory is made first.
    std::filesystem::create_directory(dir_ / "Debug");
    // With progress_bytes at 100, these tests see 100 bytes a second as progress and 1 byte a
    // second as none.
    limits_.progress_bytes = 100;
  }

  ConnectionWatch& Watch() {
    // The watch is made on first use, so a test can still change limits_ before it is built with
    // them.
    if (!watch_)
      watch_ = std::make_unique<ConnectionWatch>(*list_, limits_, [this] { return now_; });
    return *watch_;
  }
  std::shared_ptr<test::FakeConnection> Connect(int handle, const std::string& peer) {
    auto connection = std::make_shared<test::FakeConnection>(handle, peer);
    // Allocates the slot and attaches the connection directly, without ConnectionEvents.
    list_->AllocateSlot(handle).Connection = connection;
    return connection;
  }
  void Arrive(const std::shared_ptr<test::FakeConnection>& connection, const std::string& bytes) {
    connection->incoming += bytes;
    ReceiveEvent(
        *list_, connection, [](TRxTx& rx) { AddReply(rx, "ANSWER"); }, limits_);
  }
  // Sweeps after `later` more seconds.
  void SweepAfter(int later) {
    now_ += seconds(later);
    Watch().Sweep();
  }
  std::string StatusLog() const {
    std::ifstream in(dir_ / "Debug" / "STATUS.TXT", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  test::TempDir dir_;
  test::LogObjects objects_{dir_.dir()};
  std::unique_ptr<TSocketList> list_ = std::make_unique<TSocketList>(objects_.log, objects_.errors);
  ConnectionLimits limits_;
  ClockTime now_{};
  std::unique_ptr<ConnectionWatch> watch_;
};

TEST_F(ConnectionWatchTest, AnUnfinishedRequestWithoutProgressIsClosedAfterTheTimeout) {
  auto stalled = Connect(1, "10.0.0.5");
  auto trickle = Connect(2, "10.0.0.6");
  auto idle = Connect(3, "10.0.0.7");
  auto answered = Connect(4, "10.0.0.8");
  SweepAfter(0);
  Arrive(stalled, "NO");
  for (int second = 1; second <= 59; ++second) {
    Arrive(trickle, "x");                                 // a byte a second is not progress
    if (second % 20 == 0) Arrive(answered, "NOW\r\nNO");  // a finished request is
    SweepAfter(1);
  }
  EXPECT_FALSE(stalled->closed);
  // Time is 59 s after the "NO" bytes arrived; the two further sweeps bring it to 61 s, past the
  // 60 s timeout.
  SweepAfter(1);
  SweepAfter(1);
  EXPECT_TRUE(stalled->closed);
  EXPECT_TRUE(trickle->closed);
  // Nothing unread or unsent means no request is pending, so no timeout applies.
  EXPECT_FALSE(idle->closed);
  EXPECT_FALSE(answered->closed);
  // Closing drops the 2 unread bytes from the slot.
  EXPECT_EQ(list_->FindSlot(1)->Unread(), 0);
  EXPECT_THAT(StatusLog(), HasSubstr("FS Server - Connection from 10.0.0.5 closed: no progress "
                                     "for 60 s (2 bytes unread, 0 bytes unsent)\r\n"));
}

TEST_F(ConnectionWatchTest, ALongRequestOrReplyThatKeepsMovingIsLeftAlone) {
  auto upload = Connect(1, "10.0.0.5");
  auto reader = Connect(2, "10.0.0.6");
  auto never_reads = Connect(3, "10.0.0.7");
  auto busy = Connect(4, "10.0.0.8");
  // A block header declaring 100,000 payload bytes, which the loop then sends at 100 a second.
  Arrive(upload,
         "B\xA6"
         "100000\xA6"
         "C\r\n");
  reader->unsent = 1'000'000;
  never_reads->unsent = 1'000'000;
  Arrive(busy, "NO");
  list_->FindSlot(4)->Busy = true;  // its handler lets events run: not stalled
  // The loop runs 121 seconds, more than twice the timeout.
  for (int second = 0; second <= 120; ++second) {
    Arrive(upload, std::string(100, 'a'));
    reader->sent.append(100, 'r');  // the peer takes 100 bytes a second
    SweepAfter(1);
  }
  EXPECT_FALSE(upload->closed);
  EXPECT_FALSE(reader->closed);
  EXPECT_FALSE(busy->closed);
  // Its 1,000,000 bytes stay unsent while its sent bytes never grow, so it stalls.
  EXPECT_TRUE(never_reads->closed);
  EXPECT_THAT(StatusLog(), HasSubstr("Connection from 10.0.0.7 closed: no progress for 60 s (0 "
                                     "bytes unread, 1000000 bytes unsent)"));
}

TEST_F(ConnectionWatchTest, RefusalsAreReportedAtMostOnceAMinute) {
  Watch().Refused("10.0.0.1");
  now_ += seconds(10);
  Watch().Refused("10.0.0.2");
  Watch().Refused("10.0.0.3");
  // The first refusal is written at once and the next two are held. At 10 + 49 = 59 s since the
  // first, the summary is not yet due.
  SweepAfter(49);
  EXPECT_THAT(StatusLog(), HasSubstr("Connection from 10.0.0.1 refused: all 200 connection slots "
                                     "are in use\r\n"));
  EXPECT_THAT(StatusLog(), Not(HasSubstr("10.0.0.3")));
  SweepAfter(1);
  // At 60 s the two held refusals are reported together, naming the last address.
  EXPECT_THAT(StatusLog(), HasSubstr("2 connections refused, the last from 10.0.0.3: all 200 "
                                     "connection slots are in use\r\n"));
  SweepAfter(600);
  const std::string log = StatusLog();
  // With nothing new to report, 600 more seconds add no line.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  // The count includes every refusal, whether written alone or in a summary.
  EXPECT_EQ(Watch().RefusedCount(), 3u);
}

TEST_F(ConnectionWatchTest, OverTheBudgetTheConnectionsHoldingTheMostAreClosed) {
  // Each slot's empty request record holds a few dozen bytes of its own; the budget leaves
  // room for them.
  limits_.memory_budget = 10'000;
  auto small = Connect(1, "10.0.0.1");
  auto large = Connect(2, "10.0.0.2");
  auto replies = Connect(3, "10.0.0.3");
  Arrive(small, std::string(3000, 's'));
  Arrive(large, std::string(5000, 'l'));
  replies->unsent = 1500;
  // 3000 + 5000 + 1500 = 9500 bytes, plus each record's own bytes, is still within 10,000.
  Watch().EnforceBudget(*list_->FindSlot(1));
  EXPECT_FALSE(large->closed);
  Arrive(small, std::string(1000, 's'));  // 4000 + 5000 + 1500
  Watch().EnforceBudget(*list_->FindSlot(1));
  // The largest holder is closed, though the check was called for slot 1.
  EXPECT_TRUE(large->closed);
  EXPECT_FALSE(small->closed);
  EXPECT_FALSE(replies->closed);
  EXPECT_EQ(list_->FindSlot(2)->Unread(), 0);
  EXPECT_THAT(StatusLog(), HasSubstr("Connection from 10.0.0.2 closed: it held 50"));
  EXPECT_THAT(StatusLog(), HasSubstr("more than the memory budget of 10000"));
}

// A request waiting for a lock keeps its lines in the slot's record: they count like unread bytes.
TEST_F(ConnectionWatchTest, ARequestWaitingForALockCountsInTheBudget) {
  limits_.memory_budget = 1000;
  auto waiting = Connect(1, "10.0.0.1");
  auto other = Connect(2, "10.0.0.2");
  waiting->incoming = "DBF\xA6READ\xA6" + std::string(600, 'x') + "\r\n";
  // The dispatch parks the request, so its lines stay in the record while the unread bytes are
  // taken.
  ReceiveEvent(
      *list_, waiting, [](TRxTx&) { throw RequestParked(); }, limits_);
  ASSERT_TRUE(list_->FindSlot(1)->Parked);
  EXPECT_EQ(list_->FindSlot(1)->Unread(), 0);
  EXPECT_GE(list_->FindSlot(1)->RecordBytes(), 600);
  Arrive(other, std::string(300, 'o'));
  // At least 600 record bytes plus 300 unread stays within 1000 here; after 200 more it does not.
  Watch().EnforceBudget(*list_->FindSlot(2));
  EXPECT_FALSE(waiting->closed);
  Arrive(other, std::string(200, 'o'));
  Watch().EnforceBudget(*list_->FindSlot(2));
  // The parked request holds the most, so its connection is closed rather than the one that just
  // received bytes.
  EXPECT_TRUE(waiting->closed);
  EXPECT_FALSE(other->closed);
  EXPECT_THAT(StatusLog(), HasSubstr("Connection from 10.0.0.1 closed: it held "));
}

}  // namespace
}  // namespace fidora
