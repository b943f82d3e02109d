// The real server beside a program of the terminals' kind appending purchase-log rows in its
// own order: DBF APPEND waits for that program's header lock, and neither its rows nor ours
// are lost or keyed twice while both append through TRACKLOG.NTX and TRAKHIST.NTX.
#include <fmt/format.h>

#include "support/foreign_appender.h"
#include "support/shop_server.h"

namespace fidora::test {
namespace {

class ForeignSharing : public ShopServerTest {
 protected:
  std::unique_ptr<ForeignAppender> OtherProgram() {
    return std::make_unique<ForeignAppender>(
        (data_ / "TRACKLOG.DBF").string(),
        std::vector<std::string>{(data_ / "TRACKLOG.NTX").string(),
                                 (data_ / "TRAKHIST.NTX").string()},
        [](uint32_t i) { return PurchaseLogRow("2000", fmt::format("F{}", i)); }, PurchaseLogKey);
  }
  static std::string AppendBlock(const std::string& docket) {
    const std::vector<std::string> lines = {"DBF|APPEND|TRACKLOG",
                                            "INDEX=TRACKLOG,TRAKHIST",
                                            "DATA",
                                            "ACCOUNTNUM|SALEDATE|DOCKET|AMOUNT",
                                            "1002|02/03/2026|" + docket + "|2.50",
                                            "|DATA"};
    std::string payload;
    for (const std::string& line : lines) payload += Wire(line) + "\r\n";
    return Wire("B|" + std::to_string(payload.size()) + "|C\r\n") + payload;
  }
  size_t CountDocket(const std::string& docket) {
    size_t n = 0;
    for (const std::string& row : Records("TRACKLOG.DBF"))
      if (row.find("|" + docket + "|") != std::string::npos) ++n;
    return n;
  }
};

// While the other program holds the header lock, DBF APPEND does not answer OK; once the lock
// is released the row is appended once, after the other program's own.
TEST_F(ForeignSharing, AppendWaitsForTheTerminalsHeaderLock) {
  auto other = OtherProgram();
  other->RunTo(ForeignAppender::kHeaderLocked);
  socket_.Send(AppendBlock("WAITED"));
  EXPECT_TRUE(socket_.Silent(std::chrono::milliseconds(1500)));
  EXPECT_EQ(other->Finish(), 10u);  // after the shop's nine rows
  const std::vector<std::string> reply = socket_.ReadReply(std::chrono::seconds(10));
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(Readable(reply[0]).rfind("STAT|OK|", 0), 0u) << Readable(reply[0]);
  EXPECT_EQ(CountDocket("WAITED"), 1u);
  EXPECT_EQ(Records("TRACKLOG.DBF").size(), 11u);
  ExpectIndexesExact("TRACKLOG.DBF");
}

// A header lock held past the wait gives the lock error, and no row.
TEST_F(ForeignSharing, AppendAnswersTheLockErrorWhenTheHeaderLockStaysTaken) {
  auto other = OtherProgram();
  other->RunTo(ForeignAppender::kHeaderLocked);
  const std::vector<std::string> reply =
      (socket_.Send(AppendBlock("REFUSED")), socket_.ReadReply(std::chrono::seconds(20)));
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(Readable(reply[0]).rfind("STAT|TDM.DBF_Append - Can not Lock file ", 0), 0u)
      << Readable(reply[0]);
  other->Finish();
  EXPECT_EQ(CountDocket("REFUSED"), 0u);
  ExpectIndexesExact("TRACKLOG.DBF");
}

// The other program appends purchase-log rows, pausing between its steps, while terminals send
// pay-backs (each logs a deposit row) and DBF APPENDs: every row is in the log once and both
// indexes hold exactly one entry per row.
TEST_F(ForeignSharing, EveryRowOnceWhileTheOtherProgramAppendsThroughTheSameIndexes) {
  auto other = OtherProgram();
  other->StartLoop(3000);
  for (int i = 0; i < 60; ++i) {
    socket_.Send(AppendBlock(fmt::format("S{}", i)));
    const std::vector<std::string> appended = socket_.ReadReply(std::chrono::seconds(10));
    ASSERT_EQ(appended.size(), 1u);
    EXPECT_EQ(Readable(appended[0]).rfind("STAT|OK|", 0), 0u) << Readable(appended[0]);
    EXPECT_EQ(WithoutTime(Ask(fmt::format("SHOPPER|DOLLARS|1002|99|-1.00|0|D{}", i))),
              (std::vector<std::string>{"SHOPPER|DOLLARS|1002", "STAT|OK|"}));
  }
  const uint32_t theirs = other->StopLoop();
  other.reset();
  EXPECT_EQ(Records("TRACKLOG.DBF").size(), 9u + 60u + 60u + theirs);
  ExpectIndexesExact("TRACKLOG.DBF");
}

}  // namespace
}  // namespace fidora::test
