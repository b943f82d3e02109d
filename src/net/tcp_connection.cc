/*
 * Serves one accepted socket on the poller's thread. OnPollEvents passes readiness to WriteReady
 * and ReadReady, and ReadReady hands reading to the ConnectionEvents. Replies go into a SendQueue
 * that is sent at once, at the end of a poller round, or when the socket becomes writable. While
 * OnRead runs, reading_ is above 0 and writes only queue, so the replies of pipelined requests
 * leave together. Closing takes two steps: CloseConnection schedules CloseNow, which raises the
 * disconnect event, closes the descriptor and calls the closed callback.
 */
#include "net/tcp_connection.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "kit/table_locks.h"
#include "net/socket_error.h"
#include "protocol/application_errors.h"

namespace fidora {

namespace {
// A parked request is tried again this soon (the table-name locks' own polling interval).
constexpr std::chrono::milliseconds kParkedRetry = TCritical::kPollInterval;

// Gives the socket's pending error, which reading SO_ERROR also clears, or errno when the query
// itself fails.
int PendingSocketError(int fd) {
  int code = 0;
  socklen_t length = sizeof code;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &length) != 0) return errno;
  return code;
}
}  // namespace

TcpConnection::TcpConnection(int fd, std::string peer, EventPoller& poller,
                             ConnectionEvents& events, Closed closed)
    : fd_(fd),
      peer_(std::move(peer)),
      poller_(poller),
      events_(events),
      closed_callback_(std::move(closed)) {}

TcpConnection::~TcpConnection() {
  // Only a connection that was never closed still owns its descriptor here; CloseNow closes it
  // itself.
  if (!closed_) ::close(fd_);
}

bool TcpConnection::Start() {
  interest_ = EPOLLIN;
  return poller_.Add(fd_, interest_, this);
}

int TcpConnection::ReadBytes(char* buffer, int n) {
  // Once the peer has ended or a read has failed, every further read returns 0 and leaves the
  // handling to ReadReady.
  if (closed_ || peer_done_ || read_error_ != 0 || n <= 0) return 0;
  for (;;) {
    const ssize_t got = ::recv(fd_, buffer, static_cast<size_t>(n), 0);
    if (got > 0) return static_cast<int>(got);
    if (got == 0) {
      peer_done_ = true;
      return 0;
    }
    if (errno == EINTR) continue;
    // A real error is stored, not returned; ReadReady fails the connection after OnRead returns.
    if (errno != EAGAIN && errno != EWOULDBLOCK) read_error_ = errno;
    return 0;
  }
}

void TcpConnection::WriteText(std::string_view text) {
  if (closed_) return;
  out_.Add(std::string(text));
  // Inside OnRead the text only queues; it leaves later through FlushLater or once UpdateInterest
  // has asked for writability.
  if (reading_ == 0) Flush();
}

bool TcpConnection::WriteStream(std::unique_ptr<ByteSource> source) {
  if (closed_) return false;
  out_.Add(std::move(source));
  if (reading_ == 0) Flush();
  return true;
}

void TcpConnection::Flush() {
  if (closed_ || out_.Empty()) return;
  // Interest is updated only after a successful send, because a failed send has already closed the
  // connection through Fail.
  if (SendQueued()) UpdateInterest();
}

void TcpConnection::FlushLater() {
  // send_pending_ keeps the connection from being queued twice for the same round's send.
  if (closed_ || out_.Empty() || send_pending_) return;
  // Outside a round there is no round end to wait for, so the bytes are sent now.
  if (!poller_.InRound()) {
    Flush();
    return;
  }
  send_pending_ = true;
  poller_.SendAtRoundEnd(shared_from_this());
}

int TcpConnection::GatherSend(iovec* pieces, int room) {
  if (closed_) return 0;
  return out_.Gather(pieces, room);
}

void TcpConnection::Sent(int64_t result, size_t offered) {
  send_pending_ = false;
  sent_all_ = false;
  if (closed_) return;
  // result is the byte count taken or -errno. EAGAIN just leaves the bytes queued; any other error
  // is kept for AfterSend, which fails the connection.
  if (result < 0) {
    const auto code = static_cast<int>(-result);
    if (code != EAGAIN && code != EWOULDBLOCK) send_error_ = code;
    return;
  }
  out_.Consume(static_cast<size_t>(result));
  bytes_sent_ += static_cast<uint64_t>(result);
  // sent_all_ records that the socket took everything offered, so AfterSend knows it may have room
  // for more.
  sent_all_ = static_cast<size_t>(result) == offered;
}

void TcpConnection::AfterSend() {
  if (closed_) return;
  if (send_error_ != 0) {
    const int code = send_error_;
    send_error_ = 0;
    Fail(code, "send");
    return;
  }
  // What did not fit into the round's send (more pieces, a file's next piece) follows now.
  if (sent_all_ && !out_.Empty() && !SendQueued()) return;
  ContinueAfterSend();
}

bool TcpConnection::SendQueued() {
  int failure = 0;
  const int64_t sent = out_.SendTo([&](const iovec* pieces, int count) -> int64_t {
    msghdr message{};
    // sendmsg only reads the pieces; the cast just fits msghdr's field.
    message.msg_iov = const_cast<iovec*>(pieces);
    message.msg_iovlen = static_cast<size_t>(count);
    for (;;) {
      // There is no MSG_DONTWAIT here, but the socket was accepted non-blocking, so a full socket
      // still answers EAGAIN.
      const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      // A full socket counts as 0 bytes taken, which stops SendTo.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      failure = errno;
      return -1;
    }
  });
  if (sent < 0) {
    Fail(failure, "send");
    return false;
  }
  bytes_sent_ += static_cast<uint64_t>(sent);
  return true;
}

void TcpConnection::CloseConnection() {
  if (closed_ || close_pending_) return;
  close_pending_ = true;
  // The task holds only a weak pointer, so a connection already destroyed is skipped.
  std::weak_ptr<TcpConnection> weak = shared_from_this();
  poller_.RunSoon([weak] {
    if (auto connection = weak.lock()) connection->CloseNow();
  });
}

void TcpConnection::CloseNow() {
  if (closed_) return;
  // Held so the object survives the closed callback dropping the server's reference to it.
  const std::shared_ptr<TcpConnection> self = shared_from_this();
  closed_ = true;
  // Removed before the disconnect event runs, so no readiness is reported for a descriptor about
  // to close.
  poller_.Remove(fd_);
  poller_.Errors().RunGuarded("ServerSocketClientDisconnect", [&] { events_.OnDisconnect(self); });
  ::close(fd_);
  out_.Clear();
  if (closed_callback_) closed_callback_(*this);
}

void TcpConnection::OnPollEvents(uint32_t events) {
  const std::shared_ptr<TcpConnection> self = shared_from_this();
  if (closed_) return;
  if (events & EPOLLERR) {
    // EPOLLERR with no pending error code is ignored, and writing and reading go on.
    const int code = PendingSocketError(fd_);
    if (code != 0) {
      Fail(code, "recv");
      return;
    }
  }
  if (events & EPOLLOUT) WriteReady();
  // EPOLLHUP also leads to a read, so bytes received before the hang-up are still dispatched.
  if (!closed_ && (events & (EPOLLIN | EPOLLHUP)) && !peer_done_) ReadReady();
  // Both directions are shut: what the requests before gave is tried, then nothing can be sent
  // or received any more.
  if (!closed_ && (events & EPOLLHUP)) {
    Flush();
    CloseNow();
  }
}

void TcpConnection::ReadReady() {
  if (closed_ || throttled_) return;
  const std::shared_ptr<TcpConnection> self = shared_from_this();
  ReceiveResult result = ReceiveResult::Served;
  // While reading_ is above 0, writes made by OnRead only queue.
  ++reading_;
  poller_.Errors().RunGuarded("ServerSocketClientRead", [&] { result = events_.OnRead(self); });
  --reading_;
  if (closed_) return;
  if (read_error_ != 0) {
    Fail(read_error_, "recv");
    return;
  }
  // A throttled connection stops reading until ContinueAfterSend sees its unsent bytes fall to
  // max_unsent or below.
  if (result == ReceiveResult::Throttled) throttled_ = true;
  if (result == ReceiveResult::Parked) {
    std::weak_ptr<TcpConnection> weak = self;
    // The weak pointer skips a connection that is gone by the time the retry runs.
    poller_.RunAfter(kParkedRetry, [weak] {
      if (auto connection = weak.lock()) connection->ReadReady();
    });
  }
  // The peer ended its input and every request before it has been dispatched.
  if (peer_done_ && result == ReceiveResult::Served) finish_ = true;
  // With replies about to leave, after they had their chance (ContinueAfterSend).
  if (!send_pending_) {
    poller_.Errors().RunGuarded("ServerSocketClientRead", [&] { events_.CheckBudget(self); });
    if (closed_) return;
  }
  if (finish_ && out_.Empty()) {
    CloseConnection();
    return;
  }
  UpdateInterest();
}

void TcpConnection::WriteReady() {
  if (SendQueued()) ContinueAfterSend();
}

void TcpConnection::ContinueAfterSend() {
  poller_.Errors().RunGuarded("ServerSocketClientWrite",
                              [&] { events_.CheckBudget(shared_from_this()); });
  if (closed_) return;
  // Example: with max_unsent at 1 MiB and 3 MiB unsent, reading stays stopped until sends bring
  // Unsent down to 1 MiB.
  if (throttled_ && out_.Unsent() <= events_.Limits().max_unsent) {
    throttled_ = false;
    ReadReady();  // the requests that waited
    return;
  }
  if (finish_ && out_.Empty()) {
    CloseConnection();
    return;
  }
  UpdateInterest();
}

void TcpConnection::UpdateInterest() {
  if (closed_) return;
  uint32_t want = 0;
  if (!peer_done_ && !throttled_) want |= EPOLLIN;
  // A send waiting for the end of the round needs no readiness: the poller tries it anyway.
  if (!out_.Empty() && !send_pending_) want |= EPOLLOUT;
  // poller_.Modify runs only when the wanted set of events changes.
  if (want == interest_) return;
  interest_ = want;
  poller_.Modify(fd_, want);
}

void TcpConnection::Fail(int code, const char* api) {
  if (closed_) return;
  const std::shared_ptr<TcpConnection> self = shared_from_this();
  // A peer that went away shows as a broken pipe (a reset after its end of input, or a send
  // after it): an abort, which like a reset is not reported.
  int filtered = code == EPIPE ? ECONNABORTED : code;
  // The api name alone decides whether the error is reported as a send error or a receive error.
  const SocketErrorKind kind =
      std::string_view(api) == "send" ? SocketErrorKind::Send : SocketErrorKind::Receive;
  poller_.Errors().RunGuarded("ServerSocketClientError",
                              [&] { events_.OnError(self, kind, filtered); });
  // The connection closes after OnError has run and before the error is raised as an ESocketError
  // under RunGuarded.
  CloseNow();
  if (filtered != 0)
    poller_.Errors().RunGuarded("ServerSocketClientError",
                                [&] { throw ESocketError(filtered, api); });
}

}  // namespace fidora
