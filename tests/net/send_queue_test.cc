/*
 * Tests a send queue that holds reply text and byte sources in order and passes them to a write
 * function as iovec pieces. FakeNetwork stands in for the socket: its writer copies what its room
 * allows and records each call's piece count, so tests check both the bytes and the number of
 * calls. PieceSource yields bytes only through Read and reports its size only as Remaining.
 */
#include "net/send_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fidora {
namespace {

// A network that takes at most `room` bytes in all and records every call.
struct FakeNetwork {
  // Bytes still accepted across all calls; every call lowers it, so once it is zero later calls
  // take nothing.
  size_t room = SIZE_MAX;
  std::string taken;
  std::vector<int> pieces_per_call;
  SendQueue::WriteFunction Writer() {
    return [this](const iovec* pieces, int count) -> int64_t {
      pieces_per_call.push_back(count);
      size_t sent = 0;
      for (int i = 0; i < count && room > 0; ++i) {
        // A piece larger than the room is cut, giving a short write: with room 10, "first\r\n"
        // gives 7 bytes and the file gives 3.
        const size_t n = std::min(room, pieces[i].iov_len);
        taken.append(static_cast<const char*>(pieces[i].iov_base), n);
        room -= n;
        sent += n;
      }
      return static_cast<int64_t>(sent);
    };
  }
};

// A file-like source that hands out its bytes in pieces and says nothing of its size.
class PieceSource : public ByteSource {
 public:
  explicit PieceSource(std::string bytes) : bytes_(std::move(bytes)) {}
  size_t Read(char* dest, size_t n) override {
    // Bounded by what is left, so Read returns 0 at the end.
    const size_t count = std::min(n, bytes_.size() - at_);
    bytes_.copy(dest, count, at_);
    at_ += count;
    return count;
  }
  int64_t Remaining() const override { return static_cast<int64_t>(bytes_.size() - at_); }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

TEST(SendQueueTest, AReplyAndTheFileAfterItLeaveInOneCall) {
  SendQueue queue;
  // The literal is split because a hex escape would otherwise swallow the following '5' or 'C';
  // the bytes are B, A6, 5, A6, C, CR, LF, N, O, W, CR, LF, which makes 12.
  queue.Add(
      "B\xA6"
      "5\xA6"
      "C\r\nNOW\r\n");
  queue.Add(std::make_unique<MemorySource>("LINE\r\n"));
  queue.Add(std::make_unique<PieceSource>("file bytes"));
  EXPECT_EQ(queue.Unsent(), 12 + 6 + 10);
  // The reply and the MemorySource count, but the PieceSource's 10 bytes do not.
  EXPECT_EQ(queue.Buffered(), 12 + 6);
  FakeNetwork network;
  EXPECT_EQ(queue.SendTo(network.Writer()), 28);
  EXPECT_EQ(network.taken,
            "B\xA6"
            "5\xA6"
            "C\r\nNOW\r\nLINE\r\nfile bytes");
  EXPECT_EQ(network.pieces_per_call.size(), 1u);
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.Unsent(), 0);
  EXPECT_EQ(queue.Buffered(), 0);
}

TEST(SendQueueTest, WhatTheNetworkDoesNotTakeWaitsInOrder) {
  SendQueue queue;
  const std::string file(3 * SendQueue::kFilePiece + 5, 'f');
  queue.Add("first\r\n");
  queue.Add(std::make_unique<PieceSource>(file));
  queue.Add("last\r\n");
  FakeNetwork network;
  network.room = 10;
  EXPECT_EQ(queue.SendTo(network.Writer()), 10);
  EXPECT_EQ(queue.Unsent(), static_cast<int64_t>(7 + file.size() + 6 - 10));
  network.room = SIZE_MAX;
  EXPECT_EQ(queue.SendTo(network.Writer()), static_cast<int64_t>(7 + file.size() + 6 - 10));
  EXPECT_EQ(network.taken, "first\r\n" + file + "last\r\n");
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.Buffered(), 0);
}

TEST(SendQueueTest, AFailureIsReportedAndNothingCountsAsSent) {
  SendQueue queue;
  queue.Add("NOW\r\n");
  // A failed write's -1 is returned as is, and Unsent keeps all 5 bytes.
  EXPECT_EQ(queue.SendTo([](const iovec*, int) -> int64_t { return -1; }), -1);
  EXPECT_EQ(queue.Unsent(), 5);
  queue.Clear();
  EXPECT_TRUE(queue.Empty());
}

TEST(SendQueueTest, ManyRepliesGoInFewCalls) {
  SendQueue queue;
  for (int i = 0; i < 1000; ++i)
    queue.Add(
        "STAT\xA6OK\xA6"
        "0\r\n");
  FakeNetwork network;
  EXPECT_EQ(queue.SendTo(network.Writer()), 11000);
  // 1000 replies of 11 bytes reach the network as one call with a single piece.
  EXPECT_EQ(network.pieces_per_call, std::vector<int>{1});
}

}  // namespace
}  // namespace fidora
