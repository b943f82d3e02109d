// A service manager's end of systemd's notify protocol, for tests: a datagram socket bound at
// a path, or at "@name" in the abstract namespace, whose messages the test reads.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace fidora::test {

class NotifyListener {
 public:
  explicit NotifyListener(const std::string& name) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, name.data(), name.size());
    if (name.front() == '@') address.sun_path[0] = '\0';
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  }
  ~NotifyListener() { ::close(fd_); }
  NotifyListener(const NotifyListener&) = delete;
  NotifyListener& operator=(const NotifyListener&) = delete;

  bool Bound() const { return bound_; }

  // The next message, or empty when none comes within `timeout_ms`.
  std::string Receive(int timeout_ms = 0) {
    pollfd wait{fd_, POLLIN, 0};
    if (::poll(&wait, 1, timeout_ms) != 1) return {};
    char buffer[512];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }

  // Messages until one contains `wanted` (all of them, that one last), or empty when none
  // does within 10 s of the last.
  std::vector<std::string> Until(const std::string& wanted) {
    std::vector<std::string> seen;
    for (std::string message = Receive(10000); !message.empty(); message = Receive(10000)) {
      seen.push_back(message);
      if (message.find(wanted) != std::string::npos) return seen;
    }
    return {};
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace fidora::test
