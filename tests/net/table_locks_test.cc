#include "kit/table_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "protocol/lock_wait.h"

namespace fidora {
namespace {

TEST(TableLocksTest, EnterWaitsUntilEveryNameIsFree) {
  TCritical locks;
  locks.Enter("b");
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    locks.Enter(
        "A\xA6"
        "B");
    entered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(entered);
  EXPECT_EQ(locks.Held(), std::vector<std::string>{"B"});  // nothing taken while waiting
  locks.Leave("B");
  waiter.join();
  EXPECT_TRUE(entered);
  EXPECT_EQ(locks.Held(), (std::vector<std::string>{"A", "B"}));
}

TEST(TableLocksTest, NamesAreComparedWithoutCaseAndLeftOneAtATime) {
  TCritical locks;
  EXPECT_TRUE(locks.TryEnter("club.dbf"));
  EXPECT_FALSE(
      locks.TryEnter("TRACKER.DBF\xA6"
                     "CLUB.DBF"));
  EXPECT_TRUE(locks.TryEnter("TRACKER.DBF"));
  locks.Leave("CLUB.DBF\xA6NOT.HELD");
  EXPECT_EQ(locks.Held(), std::vector<std::string>{"TRACKER.DBF"});
  // Duplicates in one text are held twice; an empty field is an empty name.
  EXPECT_TRUE(locks.TryEnter("X\xA6X\xA6"));
  EXPECT_FALSE(locks.TryEnter(""));
  locks.Leave("X");
  EXPECT_FALSE(locks.TryEnter("X"));
  locks.Leave("X\xA6");
  EXPECT_TRUE(locks.TryEnter("X"));
}

TEST(TableLocksTest, GuardLeavesOnEveryPath) {
  try {
    TTableLockGuard guard("STOCK.DBF");
    EXPECT_FALSE(TableLocks().TryEnter("stock.dbf"));
    throw std::runtime_error("handler failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(TableLocks().Held().empty());
}

// A request served while another waits for a record lock cannot wait for the names the
// waiting one holds (it would never return to it): it is parked instead.
TEST(TableLocksTest, InsideALockWaitAHeldNameParksTheRequestInsteadOfWaiting) {
  TCritical locks;
  locks.Enter("TRACKER.DBF");
  bool free_taken = false, parked = false;
  SetLockWaitPause([&](std::chrono::milliseconds) {
    EXPECT_TRUE(InLockWait());
    free_taken = locks.TryEnter("CLUB.DBF");
    locks.Leave("CLUB.DBF");
    try {
      locks.Enter("tracker.dbf");
    } catch (const TRequestParked&) {
      parked = true;
    }
  });
  PauseForLock(std::chrono::milliseconds(1));
  SetLockWaitPause(nullptr);
  EXPECT_TRUE(free_taken);
  EXPECT_TRUE(parked);
  EXPECT_FALSE(InLockWait());
  EXPECT_EQ(locks.Held(), std::vector<std::string>{"TRACKER.DBF"});
}

}  // namespace
}  // namespace fidora
