#include "kit/table_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/base/file_io.h"
#include "protocol/lock_wait.h"

namespace fidora {
namespace {

// Locks whose polls sleep for real, outside any lock wait.
class Locks {
 public:
  Locks() : lock_wait_(SystemFileIo()), locks_(SystemFileIo(), lock_wait_) {}
  TCritical& operator*() { return locks_; }
  TCritical* operator->() { return &locks_; }

 private:
  LockWait lock_wait_;
  TCritical locks_;
};

TEST(TableLocksTest, EnterWaitsUntilEveryNameIsFree) {
  Locks owned;
  TCritical& locks = *owned;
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
  Locks owned;
  TCritical& locks = *owned;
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
  Locks locks;
  try {
    TableLockGuard guard(*locks, "STOCK.DBF");
    EXPECT_FALSE(locks->TryEnter("stock.dbf"));
    throw std::runtime_error("handler failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(locks->Held().empty());
}

// The polls of a wait for a held name sleep through the seam the locks were given.
TEST(TableLocksTest, PollsSleepThroughTheHandedSeam) {
  class CountingSleeps : public FileIoWrapper {
   public:
    CountingSleeps() : FileIoWrapper(SystemFileIo()) {}
    void SleepFor(std::chrono::milliseconds duration) override {
      slept.push_back(duration);
      if (slept.size() == 3) locks->Leave("TRACKER.DBF");
    }
    std::vector<std::chrono::milliseconds> slept;
    TCritical* locks = nullptr;
  } io;
  const LockWait lock_wait(io);
  TCritical locks(io, lock_wait);
  io.locks = &locks;
  locks.Enter("TRACKER.DBF");
  locks.Enter("tracker.dbf");
  EXPECT_EQ(io.slept, std::vector<std::chrono::milliseconds>(3, TCritical::kPollInterval));
  EXPECT_EQ(locks.Held(), std::vector<std::string>{"TRACKER.DBF"});
}

// A request served while another waits for a record lock cannot wait for the names the
// waiting one holds (it would never return to it): it is parked instead.
TEST(TableLocksTest, InsideALockWaitAHeldNameParksTheRequestInsteadOfWaiting) {
  bool free_taken = false, parked = false;
  TCritical* held = nullptr;
  LockWait lock_wait(SystemFileIo(), [&](std::chrono::milliseconds) {
    TCritical& locks = *held;
    free_taken = locks.TryEnter("CLUB.DBF");
    locks.Leave("CLUB.DBF");
    try {
      locks.Enter("tracker.dbf");
    } catch (const RequestParked&) {
      parked = true;
    }
  });
  TCritical locks(SystemFileIo(), lock_wait);
  held = &locks;
  locks.Enter("TRACKER.DBF");
  EXPECT_FALSE(lock_wait.Inside());
  lock_wait.Pause(std::chrono::milliseconds(1));
  EXPECT_TRUE(free_taken);
  EXPECT_TRUE(parked);
  EXPECT_FALSE(lock_wait.Inside());
  EXPECT_EQ(locks.Held(), std::vector<std::string>{"TRACKER.DBF"});
}

}  // namespace
}  // namespace fidora
