/*
 * Implements the service manager's notify protocol. The constructor reads NOTIFY_SOCKET and opens
 * a datagram socket. Send writes one state string to that address. When WATCHDOG_USEC names a
 * usable interval for this process, NoteProgress sends a watchdog beat at most once a second.
 */
#include "shell/service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace fidora {

namespace {

std::optional<std::chrono::microseconds> WatchdogFromEnvironment() {
  const char* usec = std::getenv("WATCHDOG_USEC");
  // An unset or empty WATCHDOG_USEC means no watchdog.
  if (!usec || !*usec) return std::nullopt;
  // A WATCHDOG_PID of another process means the watchdog is not ours (a wrapper's).
  if (const char* pid = std::getenv("WATCHDOG_PID");
      pid && *pid && std::strtol(pid, nullptr, 10) != ::getpid())
    return std::nullopt;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(usec, &end, 10);
  // Trailing text and zero are rejected: "30000000" gives 30 s, while "30s" and "0" give nullopt.
  if (*end != '\0' || value == 0) return std::nullopt;
  return std::chrono::microseconds(value);
}

}  // namespace

void ServiceNotify::NoteProgress() {
  if (!watchdog_) return;
  const auto now = std::chrono::steady_clock::now();
  // However often progress is noted, WATCHDOG=1 goes out at most once per second.
  if (now - last_beat_ < std::chrono::seconds(1)) return;
  last_beat_ = now;
  Send("WATCHDOG=1");
}

ServiceNotify::ServiceNotify() {
  const char* socket_name = std::getenv("NOTIFY_SOCKET");
  // Only absolute paths and '@'-prefixed abstract names are taken.
  if (!socket_name || (socket_name[0] != '/' && socket_name[0] != '@')) return;
  address_ = socket_name;
  // A leading '@' becomes a NUL byte, which addresses the Linux abstract socket namespace.
  if (address_.front() == '@') address_.front() = '\0';
  // A name that does not fit sun_path returns before any socket is made.
  if (address_.size() >= sizeof(sockaddr_un::sun_path)) return;
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ >= 0) watchdog_ = WatchdogFromEnvironment();
}

ServiceNotify::~ServiceNotify() {
  if (fd_ >= 0) ::close(fd_);
}

bool ServiceNotify::Send(std::string_view state) const {
  if (fd_ < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, address_.data(), address_.size());
  // The length counts only the name bytes, with no terminator; abstract names need this, since
  // their first byte is NUL.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address_.size());
  // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE; success means the whole datagram was
  // sent.
  return ::sendto(fd_, state.data(), state.size(), MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&address),
                  length) == static_cast<ssize_t>(state.size());
}

}  // namespace fidora
