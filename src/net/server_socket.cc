/*
 * Listens for IPv4 connections and turns each accepted socket into a TcpConnection registered with
 * the poller. Activate binds and listens, and adds the listener to the poller unless accepting is
 * held. OnPollEvents accepts up to kAcceptsPerEvent sockets each time the listener is readable and
 * passes each one to Adopt. The listener is in the poller exactly when Listening() is true;
 * pausing on exhaustion, HoldAccepting and Deactivate add or remove it to keep that so.
 * connections_ keeps each admitted connection alive by its descriptor, and a connection's closed
 * callback removes it.
 */
#include "net/server_socket.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "protocol/application_errors.h"

namespace fidora {

namespace {
// The kernel cuts a larger backlog down to its maximum (net.core.somaxconn).
constexpr int kBacklog = INT_MAX;
// Connections taken per readiness of the listener, so a burst does not hold up the others.
constexpr int kAcceptsPerEvent = 64;
// How long the listener stays out of the poller after accept runs out of descriptors or memory.
constexpr std::chrono::milliseconds kAcceptPause{1000};

void SetIntOption(int fd, int level, int name, int value) {
  ::setsockopt(fd, level, name, &value, sizeof value);
}

// Gives empty text for a non-IPv4 address or a failed conversion.
std::string DottedAddress(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  if (address.sin_family != AF_INET || !::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
    return {};
  return text;
}
}  // namespace

TServerSocket::TServerSocket(uint16_t port, ConnectionEvents& events, EventPoller& poller)
    : port_(port), events_(events), poller_(poller) {}

TServerSocket::~TServerSocket() {
  Deactivate();
}

void TServerSocket::Activate() {
  if (Active()) return;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    throw std::runtime_error(
        fmt::format("Cannot listen on port {}: {}", port_, std::strerror(errno)));
  // Lets the port be bound again while connections from an earlier listener linger in TIME_WAIT.
  SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // listen_address is kept in host order, and htonl turns it into network order.
  address.sin_addr.s_addr = htonl(events_.Limits().listen_address);
  address.sin_port = htons(port_);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, kBacklog) != 0) {
    const int code = errno;
    ::close(fd);
    throw std::runtime_error(fmt::format("Cannot listen on {}:{}: {}", DottedAddress(address),
                                         port_, std::strerror(code)));
  }
  // A held listener is bound and listening but not in the poller; HoldAccepting(false) adds it
  // later.
  if (!holding_ && !poller_.Add(fd, EPOLLIN, this)) {
    const int code = errno;
    ::close(fd);
    throw std::runtime_error(
        fmt::format("Cannot listen on port {}: {}", port_, std::strerror(code)));
  }
  listen_fd_ = fd;
}

void TServerSocket::Deactivate() {
  if (listen_fd_ >= 0) {
    // Only a listening socket is in the poller; a paused or held one was already removed.
    if (Listening()) poller_.Remove(listen_fd_);
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
  while (!connections_.empty()) {
    // The pointer is copied out first so the connection lives through CloseNow while its closed
    // callback erases it. The erase after covers a connection that was already closed, whose
    // callback does not run again.
    const std::shared_ptr<TcpConnection> connection = connections_.begin()->second;
    connection->CloseNow();  // its disconnect event runs; it leaves the map
    connections_.erase(connection->ConnHandle());
  }
}

void TServerSocket::OnPollEvents(uint32_t /*events*/) {
  // Listening() is checked on each turn because Adopt runs events that may hold accepting or
  // deactivate the listener.
  for (int i = 0; i < kAcceptsPerEvent && Listening(); ++i) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      Adopt(fd, DottedAddress(peer));
      continue;
    }
    // A signal, or a connection reset while it waited in the queue: the next one is tried.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // Out of descriptors or memory: the waiting connections stay queued in the kernel
      // while the listener rests a moment.
      accept_paused_ = true;
      poller_.Remove(listen_fd_);
      poller_.RunAfter(kAcceptPause, [this] { ResumeAccepting(); });
    }
    // EAGAIN (nothing waiting) and any other error end this event.
    return;
  }
}

void TServerSocket::ResumeAccepting() {
  if (!accept_paused_) return;
  accept_paused_ = false;
  // The Listening() check keeps a listener that was closed or held during the pause from going
  // back into the poller.
  if (Listening()) poller_.Add(listen_fd_, EPOLLIN, this);
}

void TServerSocket::HoldAccepting(bool hold) {
  if (hold == holding_) return;
  // The listener is removed before holding_ changes, because Listening() reads holding_.
  if (hold && Listening()) poller_.Remove(listen_fd_);
  holding_ = hold;
  if (!hold && Listening()) poller_.Add(listen_fd_, EPOLLIN, this);
}

void TServerSocket::Adopt(int fd, const std::string& peer) {
  SetIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetIntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdle);
  SetIntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveInterval);
  SetIntOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
  // Without Nagle's delay, short replies leave at once instead of waiting for an acknowledgement.
  SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  auto connection = std::make_shared<TcpConnection>(
      fd, peer, poller_, events_,
      [this](TcpConnection& closed) { connections_.erase(closed.ConnHandle()); });
  bool admitted = false;
  // admitted is set only when OnConnect returns, so an exception thrown from it leaves the
  // connection refused.
  poller_.Errors().RunGuarded("ServerSocketClientConnect",
                              [&] { admitted = events_.OnConnect(connection); });
  // Refused: the socket closes with the connection object, before anything is read.
  if (!admitted) return;
  // Entered before Start, so that a CloseNow after a failed Start finds it in the map to erase.
  connections_[fd] = connection;
  if (!connection->Start()) connection->CloseNow();
}

}  // namespace fidora
