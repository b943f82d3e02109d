/*
 * Tests ReceiveEvent, which reads at most 32767 bytes per call from a connection into its slot,
 * cuts requests out of the stream and hands each to the dispatch function in order. A request is
 * either a text line or a block whose B header states the payload length. The fixture feeds chunks
 * to one fake connection whose slot is allocated up front, records every dispatched request, and
 * keeps the messages that reach the error handler. The tests also cover each ReceiveResult, the
 * unread and unsent limits, flushing, and memory given back after large requests.
 */
#include "net/framing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

using namespace std::string_literals;

#include "engine/table/alias_table.h"
#include "fake_connection.h"
#include "protocol/application_errors.h"
#include "protocol/lock_wait.h"
#include "protocol/server_settings.h"
#include "server/dispatcher.h"
#include "server/server_commands.h"
#include "server/transaction_log.h"
#include "support/log_objects.h"
#include "support/temp_dir.h"
#include "tables/data_module.h"

namespace fidora {
namespace {

using Requests = std::vector<RequestLines>;

// Feeds chunks to one connection, one receive event per chunk, and records every dispatch.
class FramingTest : public ::testing::Test {
 protected:
  // The last argument receives error reports; only the message is kept.
  FramingTest()
      : objects_(dir_.dir(), SystemFileIo(), {},
                 [this](std::string_view, std::string_view message) {
                   reported_.emplace_back(message);
                 }),
        list_(std::make_unique<TSocketList>(objects_.log, objects_.errors)),
        connection_(std::make_shared<test::FakeConnection>()) {
    // Without this slot, bytes from the connection would be read and dropped.
    list_->AllocateSlot(connection_->ConnHandle());
  }

  // Appends the bytes and raises one receive event. An empty string raises it with nothing new,
  // which resumes parked or throttled requests.
  ReceiveResult Arrive(const std::string& bytes, const ConnectionLimits& limits = {}) {
    connection_->incoming += bytes;
    return ReceiveEvent(*list_, connection_, dispatch_, limits);
  }
  TSocketFifo& Slot() { return *list_->FindSlot(connection_->ConnHandle()); }

  test::TempDir dir_;
  std::vector<std::string> reported_;  // what reached the application's error handler
  test::LogObjects objects_;
  std::unique_ptr<TSocketList> list_;
  std::shared_ptr<test::FakeConnection> connection_;
  Requests dispatched_;
  DispatchFunction dispatch_ = [this](TRxTx& rx) { dispatched_.push_back(rx.Request()); };
};

struct CutCase {
  const char* name;
  std::vector<std::string> chunks;  // one receive event each
  Requests expected;
  int left_unread;
};

TEST_F(FramingTest, CutsRequestsOutOfTheStream) {
  // The payload "CLUB¦SUMMARY\r\nX\r\n" is 4 + 1 + 7 + 2 + 1 + 2 = 17 bytes; the header
  // "B¦17¦C\r\n" adds 8, giving 25.
  const std::string block17 =
      "B\xA6"
      "17\xA6"
      "C\r\nCLUB\xA6SUMMARY\r\nX\r\n";
  // One byte short leaves all 24 bytes unread, header included, until the block is complete.
  // Headers whose length is not a number, is zero, negative, empty or too large are dispatched as
  // plain text lines. A trailing lone CR in a payload gives an empty last line, and a NUL ends the
  // payload.
  const std::vector<CutCase> cases = {
      {"text line", {"NOW\r\n"}, {{"NOW"}}, 0},
      {"three segments", {"NO", "W", "\r\n"}, {{"NOW"}}, 0},
      {"two in one segment", {"NOW\r\nNAME\r\n"}, {{"NOW"}, {"NAME"}}, 0},
      {"untrimmed", {"  now \xA6x \r\n"}, {{"  now \xA6x "}}, 0},
      {"empty lines skipped", {"\r\n\nNOW\r\n\r\nX\n"}, {{"NOW"}}, 0},
      {"LF alone loses a byte", {"NOW\n"}, {{"NO"}}, 0},
      {"no LF yet", {"NOW\r"}, {}, 4},
      {"block", {block17}, {{"CLUB\xA6SUMMARY", "X"}}, 0},
      {"block short by one byte", {block17.substr(0, block17.size() - 1)}, {}, 24},
      {"block completed by its last byte",
       {block17.substr(0, block17.size() - 1), "\n"},
       {{"CLUB\xA6SUMMARY", "X"}},
       0},
      {"block then text", {block17 + "NOW\r\n"}, {{"CLUB\xA6SUMMARY", "X"}, {"NOW"}}, 0},
      {"payload without final line end",
       {"B\xA6"
        "5\xA6"
        "C\r\nA\r\nBC"},
       {{"A", "BC"}},
       0},
      {"CR, LF and CR LF end lines",
       {"B\xA6"
        "8\xA6"
        "C\r\nA\rB\nC\r\n\r"},
       {{"A", "B", "C", ""}},
       0},
      {"NUL ends the payload",
       {"B\xA6"
        "8\xA6"
        "C\r\nA\r\nB\0C\r\n"s},
       {{"A", "B"}},
       0},
      {"header without a text field",
       {"B\xA6"
        "3\r\nA\r\n"},
       {{"A"}},
       0},
      {"length not a number",
       {"B\xA6"
        "x\xA6"
        "C\r\nNOW\r\n"},
       {{"B\xA6x\xA6"
         "C"},
        {"NOW"}},
       0},
      {"length zero",
       {"B\xA6"
        "0\xA6"
        "C\r\nNOW\r\n"},
       {{"B\xA6"
         "0\xA6"
         "C"},
        {"NOW"}},
       0},
      {"negative length",
       {"B\xA6-4\xA6"
        "C\r\n"},
       {{"B\xA6-4\xA6"
         "C"}},
       0},
      {"empty length",
       {"B\xA6\xA6"
        "C\r\n"},
       {{"B\xA6\xA6"
         "C"}},
       0},
      {"huge length",
       {"B\xA6"
        "99999999999999999999\xA6"
        "C\r\n"},
       {{"B\xA6"
         "99999999999999999999\xA6"
         "C"}},
       0},
  };
  for (const CutCase& c : cases) {
    // Each case starts from a fresh list so one case's unread bytes cannot reach the next.
    list_ = std::make_unique<TSocketList>(objects_.log, objects_.errors);
    list_->AllocateSlot(connection_->ConnHandle());
    dispatched_.clear();
    for (const std::string& chunk : c.chunks) Arrive(chunk);
    EXPECT_EQ(dispatched_, c.expected) << c.name;
    EXPECT_EQ(Slot().Unread(), c.left_unread) << c.name;
  }
}

TEST_F(FramingTest, ABlockArrivingByteByByteIsDispatchedOnceWhenComplete) {
  const std::string block =
      "B\xA6"
      "5\xA6"
      "C\r\nNOW\r\n";
  for (char byte : block) {
    EXPECT_TRUE(dispatched_.empty());
    Arrive(std::string(1, byte));
  }
  EXPECT_EQ(dispatched_, (Requests{{"NOW"}}));
}

TEST_F(FramingTest, ALongLineOverManyEventsIsDispatchedWhole) {
  const std::string line(200'000, 'a');
  for (size_t at = 0; at < line.size(); at += 30'000) Arrive(line.substr(at, 30'000));
  Arrive("\r\n");
  ASSERT_EQ(dispatched_.size(), 1u);
  EXPECT_EQ(dispatched_[0][0], line);
}

TEST_F(FramingTest, OneEventTakesAtMost32767Bytes) {
  // Of 40,000 bytes, one event takes 32767 and leaves 7233 at the connection.
  connection_->incoming = std::string(40'000, 'x');
  ReceiveEvent(*list_, connection_, dispatch_);
  EXPECT_EQ(Slot().Available(), 32767);
  EXPECT_EQ(connection_->incoming.size(), 40'000u - 32767);
}

TEST_F(FramingTest, BytesWithoutASlotAreReadAndDropped) {
  // Handle 99 has no slot.
  auto stranger = std::make_shared<test::FakeConnection>(99);
  stranger->incoming = "NOW\r\n";
  ReceiveEvent(*list_, stranger, dispatch_);
  EXPECT_TRUE(stranger->incoming.empty());
  EXPECT_TRUE(dispatched_.empty());
}

TEST_F(FramingTest, TheRecordKnowsItsConnectionAndPeer) {
  TRxTx seen;
  dispatch_ = [&](TRxTx& rx) { seen = rx; };
  Arrive("NOW\r\n");
  EXPECT_EQ(seen.Socket, connection_);
  EXPECT_EQ(seen.PeerAddress, "192.168.1.20");
}

TEST_F(FramingTest, AnErrorInOneRequestDoesNotHoldUpTheNextOne) {
  dispatch_ = [this](TRxTx& rx) {
    dispatched_.push_back(rx.Request());
    // The exception reaches the error handler, and the next request in the same event is still
    // dispatched.
    if (rx.Request()[0] == "BAD") throw std::runtime_error("handler blew up");
  };
  Arrive("BAD\r\nNOW\r\n");
  EXPECT_EQ(dispatched_, (Requests{{"BAD"}, {"NOW"}}));
  EXPECT_EQ(reported_, std::vector<std::string>{"handler blew up"});
}

TEST_F(FramingTest, RequestsOfOneConnectionWaitForTheDispatchInProgress) {
  // The first handler lets events run; meanwhile the next request of the same connection
  // arrives. It is taken only after the first dispatch has returned.
  std::vector<std::string> order;
  dispatch_ = [&](TRxTx& rx) {
    const std::string line = rx.Request()[0];
    order.push_back("start " + line);
    if (line == "SLOW") {
      // Re-entering for the same connection during its dispatch returns Busy and dispatches
      // nothing; the outer call takes FAST after SLOW returns.
      EXPECT_EQ(Arrive("FAST\r\n"), ReceiveResult::Busy);
    }
    order.push_back("end " + line);
  };
  EXPECT_EQ(Arrive("SLOW\r\n"), ReceiveResult::Served);
  EXPECT_EQ(order, (std::vector<std::string>{"start SLOW", "end SLOW", "start FAST", "end FAST"}));
}

TEST_F(FramingTest, AParkedRequestIsDispatchedAgainBeforeTheNextOne) {
  int refusals = 2;
  dispatch_ = [&](TRxTx& rx) {
    // WAIT is parked on the first two events and succeeds on the third. RequestsTaken is 4, so
    // parked attempts are not counted.
    if (rx.Request()[0] == "WAIT" && refusals-- > 0) throw RequestParked();
    dispatched_.push_back(rx.Request());
  };
  EXPECT_EQ(Arrive("FIRST\r\nWAIT\r\nNEXT\r\n"), ReceiveResult::Parked);
  EXPECT_TRUE(Slot().Parked);
  EXPECT_EQ(Arrive("LAST\r\n"), ReceiveResult::Parked);  // still held: nothing after it runs
  EXPECT_EQ(dispatched_, (Requests{{"FIRST"}}));
  EXPECT_EQ(Arrive(""), ReceiveResult::Served);
  EXPECT_EQ(dispatched_, (Requests{{"FIRST"}, {"WAIT"}, {"NEXT"}, {"LAST"}}));
  EXPECT_EQ(Slot().RequestsTaken, 4u);
}

TEST_F(FramingTest, AConnectionThatGoesAwayDuringADispatchIsNotServedFurther) {
  dispatch_ = [&](TRxTx& rx) {
    dispatched_.push_back(rx.Request());
    // Releasing the slot inside the dispatch stops TWO from being dispatched.
    list_->ReleaseSlot(connection_->ConnHandle());
  };
  Arrive("ONE\r\nTWO\r\n");
  EXPECT_EQ(dispatched_, (Requests{{"ONE"}}));
}

TEST_F(FramingTest, APeerPassingTheUnreadLimitIsDisconnectedAndLogged) {
  std::filesystem::create_directory(dir_ / "Debug");
  ConnectionLimits limits;
  limits.max_unread = 100;
  // Exactly 100 unread bytes is within the limit; the 101st passes it, and closing empties the
  // slot.
  Arrive(std::string(100, 'a'), limits);
  EXPECT_FALSE(connection_->closed);
  Arrive("b", limits);
  EXPECT_TRUE(connection_->closed);
  EXPECT_EQ(Slot().Available(), 0);
  std::ifstream in(dir_ / "Debug" / "STATUS.TXT", std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("FS Server - Connection from 192.168.1.20 closed: 101 unread bytes exceed "
                     "the limit of 100\r\n"),
            std::string::npos)
      << log;
}

TEST_F(FramingTest, RequestsWaitWhileTheConnectionHasTooManyUnsentReplies) {
  ConnectionLimits limits;
  limits.max_unsent = 1000;
  dispatch_ = [this](TRxTx& rx) {
    dispatched_.push_back(rx.Request());
    // Before A, 0 bytes are unsent; before B, 600; before C, 1200, which is over 1000, so C waits.
    connection_->unsent += 600;
  };
  EXPECT_EQ(Arrive("A\r\nB\r\nC\r\n", limits), ReceiveResult::Throttled);
  EXPECT_EQ(dispatched_, (Requests{{"A"}, {"B"}}));
  connection_->unsent = 0;  // the peer took its replies: the event is raised again
  EXPECT_EQ(Arrive("", limits), ReceiveResult::Served);
  EXPECT_EQ(dispatched_, (Requests{{"A"}, {"B"}, {"C"}}));
}

TEST_F(FramingTest, RepliesOfOneEventAreFlushedOnceAfterItsRequests) {
  dispatch_ = [](TRxTx& rx) { AddReply(rx, "ANSWER"); };
  // Three replies in one event lead to a single flush.
  Arrive("A\r\nB\r\nC\r\n");
  EXPECT_EQ(connection_->flushes, 1);
}

TEST_F(FramingTest, ALargeRequestGivesItsMemoryBackAfterItsDispatch) {
  std::string payload;
  for (int i = 0; i < 100'000; ++i) payload += "abc\r\n";
  const std::string block = "B\xA6" + std::to_string(payload.size()) + "\xA6" + "C\r\n" + payload;
  size_t lines = 0;
  dispatch_ = [&](TRxTx& rx) { lines = rx.Request().size(); };
  // A 500,000-byte payload arrives in 32767-byte pieces; after its dispatch the request's memory
  // and the slot's capacity are released.
  for (size_t at = 0; at < block.size(); at += 32767) Arrive(block.substr(at, 32767));
  EXPECT_EQ(lines, 100'000u);
  EXPECT_LT(Slot().RxTx.Request().MemoryBytes(), 64u);
  EXPECT_EQ(Slot().Capacity(), 0);
}

TEST_F(FramingTest, RepliesLeaveInRequestOrderThroughTheDispatcher) {
  TransactionLog tx_log(SystemFileIo(), objects_.errors);
  CommandTable commands;
  ServerLock lock;
  AliasTable aliases{SystemFileIo()};
  TDM dm{SystemFileIo(), objects_.log, objects_.table_locks, aliases};
  RegisterServerCommands(commands, {objects_.settings, lock, dm, objects_.view, objects_.log,
                                    objects_.activity, SystemFileIo(), objects_.lock_wait});
  Dispatcher dispatcher(commands, objects_.settings, objects_.view, objects_.activity,
                        objects_.errors, objects_.log, tx_log);
  dispatch_ = [&dispatcher](TRxTx& rx) { dispatcher.Dispatch(rx); };
  // The unknown command's error, naming it in upper case, must come first, followed by the start
  // of VERS's B-headed reply.
  Arrive("foo\r\nVERS\r\n");
  EXPECT_EQ(connection_->sent.rfind("STAT\xA6Unknown Command - \"FOO\"\r\nB\xA6", 0), 0u)
      << connection_->sent;
}

}  // namespace
}  // namespace fidora
