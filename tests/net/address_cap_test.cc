// The cap on connections from one machine, through the real server. This machine's own
// connections are never capped, so the test needs a second machine: it runs in a user and
// network namespace of its own, where the loopback interface also carries 10.9.9.1, an address
// the server counts as another machine's. Where the system allows no such namespace the test
// is skipped and says why.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/server_fixture.h"

namespace fidora {
namespace {

using std::chrono::milliseconds;
using test::LoopbackSocket;
using testing::HasSubstr;

constexpr const char* kOtherMachine = "10.9.9.1";

bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return done;
}

bool SetInterface(int fd, const char* name, unsigned long request, const char* address) {
  ifreq change{};
  std::strncpy(change.ifr_name, name, IFNAMSIZ - 1);
  auto* where = reinterpret_cast<sockaddr_in*>(&change.ifr_addr);
  where->sin_family = AF_INET;
  ::inet_pton(AF_INET, address, &where->sin_addr);
  return ::ioctl(fd, request, &change) == 0;
}

bool BringUp(int fd, const char* name) {
  ifreq flags{};
  std::strncpy(flags.ifr_name, name, IFNAMSIZ - 1);
  if (::ioctl(fd, SIOCGIFFLAGS, &flags) != 0) return false;
  flags.ifr_flags = static_cast<short>(flags.ifr_flags | IFF_UP | IFF_RUNNING);
  return ::ioctl(fd, SIOCSIFFLAGS, &flags) == 0;
}

// Moves this process (single-threaded: before any server or thread is started) into a user and
// network namespace of its own, keeping its user and group, with the loopback interface up and
// kOtherMachine on it. An empty string when done, else what failed.
std::string EnterOwnNetwork() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
    return std::string("unshare: ") + std::strerror(errno);
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map",
                     std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
      !WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
    return std::string("user map: ") + std::strerror(errno);
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const bool done = BringUp(fd, "lo") && SetInterface(fd, "lo:1", SIOCSIFADDR, kOtherMachine) &&
                    SetInterface(fd, "lo:1", SIOCSIFNETMASK, "255.255.255.255") &&
                    BringUp(fd, "lo:1");
  const int saved = errno;
  ::close(fd);
  return done ? std::string() : std::string("interface: ") + std::strerror(saved);
}

in_addr_t OtherMachine() {
  in_addr address{};
  ::inet_pton(AF_INET, kOtherMachine, &address);
  return address.s_addr;
}

class AddressCapTest : public test::ServerFixture {
 protected:
  static void SetUpTestSuite() { why_not_ = EnterOwnNetwork(); }
  void SetUp() override {
    if (!why_not_.empty()) GTEST_SKIP() << "no network namespace of our own: " << why_not_;
  }
  static bool Served(LoopbackSocket& connection) {
    connection.Send("NOW\r\n");
    return connection.ReadReply().size() == 3;
  }
  static std::string why_not_;
};
std::string AddressCapTest::why_not_;

TEST_F(AddressCapTest, AMachineHoldsAtMostItsCapOnBothPortsThisMachineIsNotCapped) {
  Start(Config("[Fidora]\r\nMaxConnectionsPerAddress=3\r\n"));
  std::vector<LoopbackSocket> other;
  for (int i = 0; i < 3; ++i) {
    other.emplace_back(i % 2 ? second_port_ : port_, OtherMachine());
    EXPECT_TRUE(Served(other.back())) << i;
  }
  for (const uint16_t port : {port_, second_port_}) {
    LoopbackSocket beyond(port, OtherMachine());
    EXPECT_TRUE(beyond.ClosedByPeer(milliseconds(3000))) << port;
  }
  // The ones it holds go on being served.
  for (auto& connection : other) EXPECT_TRUE(Served(connection));
  // This machine's own connections (local tools, load tests) are not counted.
  std::vector<LoopbackSocket> local;
  for (int i = 0; i < 10; ++i) {
    local.emplace_back(port_);
    EXPECT_TRUE(Served(local.back())) << i;
  }
  // When one of the machine's connections ends, it may connect again.
  other.pop_back();
  // The server learns of the close on its next round; until then the new one is refused.
  bool again = false;
  for (int attempt = 0; attempt < 50 && !again; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(milliseconds(100));
    LoopbackSocket next(port_, OtherMachine());
    next.Send("NOW\r\n");
    again = next.ReadReply(milliseconds(200)).size() == 3;
  }
  EXPECT_TRUE(again);
  EXPECT_THAT(StatusLog(), HasSubstr("Connection from 10.9.9.1 refused: the machine already "
                                     "holds 3 connections"));
  EXPECT_EQ(CrashReports(), "");
}

}  // namespace
}  // namespace fidora
