// The notify protocol towards systemd, read from a datagram socket the test owns.
#include "shell/service_notify.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "support/notify_listener.h"
#include "support/temp_dir.h"

namespace fidora {
namespace {

using test::NotifyListener;

// The fixture clears all three variables after each test, so a socket name or watchdog setting
// left by one test cannot reach the ServiceNotify objects built in the next.
class ServiceNotifyTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) ::unsetenv(name);
  }
};

TEST_F(ServiceNotifyTest, SendsStatesToTheSocketNamedByPathOrInTheAbstractNamespace) {
  test::TempDir dir;
  const std::string abstract = "@fidora-notify-" + std::to_string(::getpid());
  // The same round runs twice: once with a socket path in the temporary directory, and once with a
  // name starting with "@", which the listener binds in the abstract namespace. The pid in the
  // name keeps parallel test processes apart.
  for (const std::string& name : {(dir.path() / "notify").string(), abstract}) {
    NotifyListener listener(name);
    ASSERT_TRUE(listener.Bound()) << name;
    ::setenv("NOTIFY_SOCKET", name.c_str(), 1);
    const ServiceNotify notify;
    EXPECT_TRUE(notify.Enabled());
    EXPECT_TRUE(notify.Send("READY=1\nSTATUS=Serving 0 connections"));
    EXPECT_EQ(listener.Receive(), "READY=1\nSTATUS=Serving 0 connections");
  }
}

TEST_F(ServiceNotifyTest, ProgressOfALongJobBeatsTheWatchdogAtMostOnceASecond) {
  const std::string name = "@fidora-progress-" + std::to_string(::getpid());
  NotifyListener listener(name);
  ASSERT_TRUE(listener.Bound());
  ::setenv("NOTIFY_SOCKET", name.c_str(), 1);
  {
    ServiceNotify unwatched;  // no WATCHDOG_USEC: nothing to beat
    unwatched.NoteProgress();
    // An empty string from Receive means no datagram arrived.
    EXPECT_EQ(listener.Receive(), "");
  }
  ::setenv("WATCHDOG_USEC", "60000000", 1);
  ServiceNotify notify;
  notify.NoteProgress();
  notify.NoteProgress();
  // 60000000 microseconds is 60 s. The second NoteProgress comes well within a second of the
  // first, so it sends nothing: one WATCHDOG=1 arrives, then nothing.
  EXPECT_EQ(listener.Receive(), "WATCHDOG=1");
  EXPECT_EQ(listener.Receive(), "");
}

TEST_F(ServiceNotifyTest, TheWatchdogIsOursOnlyWhenItsPidIsOursOrUnset) {
  ::setenv("NOTIFY_SOCKET", "@fidora-unused", 1);
  ::setenv("WATCHDOG_USEC", "20000000", 1);
  // 20000000 microseconds gives 20 s. With WATCHDOG_PID unset, the watchdog counts as this
  // process's.
  EXPECT_EQ(ServiceNotify().WatchdogTimeout(), std::chrono::seconds(20));
  ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
  EXPECT_EQ(ServiceNotify().WatchdogTimeout(), std::chrono::seconds(20));
  ::setenv("WATCHDOG_PID", "1", 1);
  // Pid 1 is not this process, so there is no timeout.
  EXPECT_EQ(ServiceNotify().WatchdogTimeout(), std::nullopt);
  ::unsetenv("WATCHDOG_PID");
  ::setenv("WATCHDOG_USEC", "x", 1);
  // A value that is not a number gives no timeout rather than a wrong one.
  EXPECT_EQ(ServiceNotify().WatchdogTimeout(), std::nullopt);
  ::unsetenv("NOTIFY_SOCKET");
  // Without NOTIFY_SOCKET the object is disabled, and Send reports failure instead of sending.
  EXPECT_FALSE(ServiceNotify().Enabled());
  EXPECT_FALSE(ServiceNotify().Send("READY=1"));
}

}  // namespace
}  // namespace fidora
