// The real server as systemd runs it (Type=notify with a watchdog): the notify messages are
// read from a datagram socket the test binds and names in NOTIFY_SOCKET.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "support/notify_listener.h"
#include "support/server_fixture.h"

namespace fidora {
namespace {

using std::chrono::milliseconds;
using testing::HasSubstr;

class ServiceServerTest : public test::ServerFixture {
 protected:
  void TearDown() override {
    ServerFixture::TearDown();
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC"}) ::unsetenv(name);
  }
};

TEST_F(ServiceServerTest, ReadyStatusWatchdogAndStoppingReachTheServiceManager) {
  const std::string path = (root_ / "notify").string();
  test::NotifyListener manager(path);
  ASSERT_TRUE(manager.Bound());
  ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
  ::setenv("WATCHDOG_USEC", "400000", 1);  // a beat every 0.2 s
  test::FidoraProcess* server = Start();

  const std::vector<std::string> start = manager.Until("READY=1");
  ASSERT_FALSE(start.empty()) << server->Stderr();
  EXPECT_EQ(start.back(), "READY=1\nSTATUS=Serving 0 connections");
  EXPECT_FALSE(manager.Until("WATCHDOG=1").empty());  // the event loop beats

  test::LoopbackSocket terminal(port_);
  terminal.Send("NOW\r\n");
  EXPECT_EQ(terminal.ReadReply().size(), 3u);
  EXPECT_THAT(manager.Until("STATUS=Serving 1 connection").back(), HasSubstr("WATCHDOG=1"));

  server->Signal(SIGHUP);
  EXPECT_EQ(server->Wait(), 0) << server->Stderr();
  EXPECT_FALSE(manager.Until("STOPPING=1").empty());
  EXPECT_THAT(StatusLog(), HasSubstr("FS Server - Server Shutdown\r\n"));
}

}  // namespace
}  // namespace fidora
