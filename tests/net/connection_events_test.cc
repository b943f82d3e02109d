/*
 * Tests ConnectionEvents, which turns connect, read, disconnect and error events into work on one
 * shared TSocketList through one ConnectionWatch. The fixture's two instances share the list, the
 * watch and the dispatch function. Only the listed one also keeps a ClientList that shows one line
 * per connection in the operator view. The tests cover slots taken and freed, refusal when every
 * slot or one machine's share is used, eviction of the longest idle connection, and which socket
 * errors are silenced.
 */
#include "net/connection_events.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "fake_connection.h"
#include "net/socket_error.h"
#include "protocol/application_errors.h"
#include "protocol/operator_view.h"
#include "support/log_objects.h"

namespace fidora {
namespace {

// Keeps the last client list the view was given, so a test reads what the operator would see.
class ClientsRecorder : public OperatorView {
 public:
  void ShowClients(const std::vector<std::string>& clients) override { shown = clients; }
  std::vector<std::string> shown;
};

class ConnectionEventsTest : public ::testing::Test {
 protected:
  // Routes the view of the log objects to the recorder, so ClientList updates land in shown.
  ConnectionEventsTest() { objects_.view.Route(&view_); }

  // Fills every slot with connections from this machine, a second apart.
  std::vector<std::shared_ptr<test::FakeConnection>> FillSlots() {
    std::vector<std::shared_ptr<test::FakeConnection>> held;
    for (int handle = 1; handle <= TSocketList::kSlotCount; ++handle) {
      held.push_back(std::make_shared<test::FakeConnection>(handle, "127.0.0.1"));
      EXPECT_TRUE(unlisted_.OnConnect(held.back()));
      // Each connection opens one second after the one before, so connection 1 has been idle
      // longest.
      now_ += std::chrono::seconds(1);
    }
    return held;
  }

  test::LogObjects objects_;
  std::unique_ptr<TSocketList> list_ = std::make_unique<TSocketList>(objects_.log, objects_.errors);
  ClockTime now_{};
  // The watch reads the fixture's clock through this lambda, so a test moves time by changing
  // now_.
  ConnectionWatch watch_{*list_, ConnectionLimits{}, [this] { return now_; }};
  ClientsRecorder view_;
  ClientList clients_{objects_.view};
  DispatchFunction dispatch_ = [](TRxTx& rx) { AddReply(rx, "ANSWER"); };
  ConnectionEvents listed_{watch_, &clients_, dispatch_, objects_.activity};
  // Without a client list, this port's connections are served but never shown.
  ConnectionEvents unlisted_{watch_, nullptr, dispatch_, objects_.activity};
};

TEST_F(ConnectionEventsTest, TheListedPortKeepsOneLinePerConnection) {
  auto first = std::make_shared<test::FakeConnection>(11, "10.0.0.5");
  auto second = std::make_shared<test::FakeConnection>(12, "10.0.0.5");
  auto other_port = std::make_shared<test::FakeConnection>(13, "10.0.0.9");
  listed_.OnConnect(first);
  listed_.OnConnect(second);
  unlisted_.OnConnect(other_port);
  // Two connections from one address get two lines; the unlisted port's connection holds a slot
  // but is not shown.
  EXPECT_EQ(view_.shown, (std::vector<std::string>{"10.0.0.5", "10.0.0.5"}));
  EXPECT_EQ(list_->SlotsInUse(), 3);

  listed_.OnDisconnect(first);
  // Closing one of two same-address connections removes one line, not both.
  EXPECT_EQ(view_.shown, std::vector<std::string>{"10.0.0.5"});
  unlisted_.OnDisconnect(other_port);
  EXPECT_EQ(clients_.Lines(), std::vector<std::string>{"10.0.0.5"});
  EXPECT_EQ(list_->SlotsInUse(), 1);
}

TEST_F(ConnectionEventsTest, ConnectionsOfBothPortsAreServedAlike) {
  auto listed = std::make_shared<test::FakeConnection>(21);
  auto unlisted = std::make_shared<test::FakeConnection>(22);
  listed_.OnConnect(listed);
  unlisted_.OnConnect(unlisted);
  listed->incoming = "X\r\n";
  unlisted->incoming = "X\r\n";
  listed_.OnRead(listed);
  unlisted_.OnRead(unlisted);
  EXPECT_EQ(listed->sent, "");  // the dispatch function given here only collects the reply
  EXPECT_EQ(list_->FindSlot(21)->RxTx.Reply(), TextLines{"ANSWER"});
  EXPECT_EQ(list_->FindSlot(22)->RxTx.Reply(), TextLines{"ANSWER"});
}

TEST_F(ConnectionEventsTest, TheConnectionPastTheLastSlotIsRefusedAndNotListed) {
  // Two hundred local connections take every slot.
  for (int handle = 1; handle <= 200; ++handle)
    EXPECT_TRUE(unlisted_.OnConnect(std::make_shared<test::FakeConnection>(handle, "127.0.0.1")));
  auto extra = std::make_shared<test::FakeConnection>(500, "10.0.0.7");
  // Past the last slot, the connection is refused and counted, and it gets neither a slot nor a
  // line.
  EXPECT_FALSE(listed_.OnConnect(extra));
  EXPECT_TRUE(clients_.Lines().empty());
  EXPECT_EQ(watch_.RefusedCount(), 1u);
  EXPECT_EQ(list_->FindSlot(500), nullptr);
}

TEST_F(ConnectionEventsTest, WhenAllSlotsAreTakenTheLongestIdleMakesRoomUnlessBusyOrNew) {
  auto held = FillSlots();
  // Connection 1 is the oldest but takes a request now; connection 2 is busy with one.
  held[0]->incoming = "NOW\r\n";
  unlisted_.OnRead(held[0]);
  list_->FindSlot(2)->Busy = true;

  auto fresh = std::make_shared<test::FakeConnection>(501, "10.0.0.7");
  // Ten milliseconds after the last fill, connection 1 has just taken a request and connection 2
  // is busy, so connection 3 is the oldest idle one left.
  now_ += std::chrono::milliseconds(10);
  ASSERT_TRUE(listed_.OnConnect(fresh));
  EXPECT_TRUE(held[2]->closed);  // connection 3: idle longest and not busy
  EXPECT_FALSE(held[0]->closed);
  EXPECT_FALSE(held[1]->closed);
  EXPECT_NE(list_->FindSlot(501), nullptr);
  EXPECT_EQ(list_->FindSlot(3), nullptr);
  EXPECT_EQ(watch_.EvictedCount(), 1u);
  unlisted_.OnDisconnect(held[2]);  // the evicted connection's own event finds no slot
  EXPECT_EQ(list_->SlotsInUse(), 200);

  // Every connection has just taken a request: nothing may be evicted, the next is refused.
  for (int handle = 1; handle <= 200; ++handle) {
    // Connection 2 is still busy and connection 3 was evicted.
    if (handle == 2 || handle == 3) continue;
    auto& connection = handle == 501 ? fresh : held[static_cast<size_t>(handle - 1)];
    connection->incoming = "NOW\r\n";
    unlisted_.OnRead(connection);
  }
  auto again = std::make_shared<test::FakeConnection>(502, "10.0.0.8");
  list_->FindSlot(2)->Busy = false;
  list_->FindSlot(2)->RequestsTaken++;  // connection 2 finished its request
  // No slot may be evicted yet, so the connection is refused. This is the test's first refusal,
  // making the count 1; the earlier eviction did not count as one.
  EXPECT_FALSE(listed_.OnConnect(again));
  EXPECT_EQ(watch_.RefusedCount(), 1u);
  now_ += std::chrono::seconds(2);
  // Two seconds later the recent requests no longer protect their connections, so one is evicted
  // and the new connection takes its slot.
  EXPECT_TRUE(listed_.OnConnect(again));
  EXPECT_EQ(watch_.EvictedCount(), 2u);
}

TEST_F(ConnectionEventsTest, OneMachineHoldsAtMostItsShareThisMachineIsNotCounted) {
  std::vector<std::shared_ptr<test::FakeConnection>> held;
  for (int handle = 1; handle <= 40; ++handle) {
    held.push_back(std::make_shared<test::FakeConnection>(handle, "10.0.0.9"));
    // With default limits one address holds at most 32 connections. The 8 beyond are refused
    // without raising RefusedCount.
    EXPECT_EQ(listed_.OnConnect(held.back()), handle <= 32) << handle;
  }
  EXPECT_EQ(watch_.RefusedCount(), 0u);
  // Another address is unaffected by the first one's share.
  EXPECT_TRUE(listed_.OnConnect(std::make_shared<test::FakeConnection>(41, "10.0.0.10")));
  listed_.OnDisconnect(held[0]);
  EXPECT_TRUE(listed_.OnConnect(std::make_shared<test::FakeConnection>(42, "10.0.0.9")));
  // 108 local connections are all accepted though far above 32, and the 141 slots in use stay
  // under 200.
  for (int handle = 43; handle <= 150; ++handle)
    EXPECT_TRUE(listed_.OnConnect(std::make_shared<test::FakeConnection>(handle, "127.0.0.1")));
}

TEST_F(ConnectionEventsTest, ResetsAndAbortsAreSilencedOtherErrorsAreNot) {
  auto connection = std::make_shared<test::FakeConnection>(31);
  // OnError takes the code by reference and silences an error by setting it to 0.
  for (int code : {ECONNRESET, ECONNABORTED}) {
    int filtered = code;
    listed_.OnError(connection, SocketErrorKind::Receive, filtered);
    EXPECT_EQ(filtered, 0) << code;
  }
  for (int code : {EPIPE, ETIMEDOUT, ENETDOWN}) {
    int filtered = code;
    unlisted_.OnError(connection, SocketErrorKind::Send, filtered);
    EXPECT_EQ(filtered, code);
  }
}

TEST(SocketErrorTest, MessageNamesTheErrorAndTheCall) {
  // The message carries strerror's text, the number (111 is ECONNREFUSED on Linux) and the call's
  // name.
  EXPECT_STREQ(ESocketError(ECONNREFUSED, "recv").what(),
               "Windows socket error: Connection refused (111), on API 'recv'");
}

}  // namespace
}  // namespace fidora
