/*
 * OnConnect admits a connection only after three checks: an allowed terminal, the per-machine cap,
 * and a free or evicted slot. An admitted connection is recorded in the activity and in the client
 * list. OnRead hands receives to ReceiveEvent. CheckBudget and OnDisconnect keep the slots and the
 * memory budget in step, and OnError filters error codes.
 */
#include "net/connection_events.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "protocol/activity.h"
#include "protocol/application_errors.h"

namespace fidora {

namespace {

// Counts the connection in the activity, with both ends' ports (0 for what the socket cannot
// tell).
void NoteOpened(const NetConnection& connection, ActivityRecord& activity) {
  sockaddr_in peer{}, local{};
  socklen_t peer_size = sizeof peer, local_size = sizeof local;
  const int fd = connection.ConnHandle();
  // getpeername or getsockname can fail or report a non-IPv4 family; the port is then given as 0
  // instead of being read from a sockaddr_in that was not filled.
  const bool has_peer = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) == 0 &&
                        peer.sin_family == AF_INET;
  const bool has_local = ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) == 0 &&
                         local.sin_family == AF_INET;
  activity.ConnectionOpened(fd, connection.ConnPeerAddress(), has_peer ? ntohs(peer.sin_port) : 0,
                            has_local ? ntohs(local.sin_port) : 0);
}

}  // namespace

bool ConnectionEvents::OnConnect(const std::shared_ptr<NetConnection>& connection) {
  if (!watch_.Limits().terminals.Allows(connection->ConnPeerAddress())) {
    watch_.NotAllowed(connection->ConnPeerAddress());
    activity_.ConnectionRefused();
    return false;
  }
  // The per-machine cap is checked before any slot is sought, so a machine at its cap never causes
  // another connection's eviction.
  if (watch_.AddressFull(connection->ConnPeerAddress())) return false;
  TSocketFifo* slot = watch_.Slots().TryAllocateSlot(connection->ConnHandle());
  // MakeRoom closes the idlest eligible connection and frees its slot, so one retry can succeed;
  // it returns false when nothing was freed.
  if (!slot && watch_.MakeRoom()) slot = watch_.Slots().TryAllocateSlot(connection->ConnHandle());
  if (!slot) {
    watch_.Refused(connection->ConnPeerAddress());
    activity_.ConnectionRefused();
    return false;
  }
  slot->Connection = connection;
  watch_.Taken(*slot);
  NoteOpened(*connection, activity_);
  // The listing runs through the slots' error guard under the name "ServerSocketClientConnect",
  // after the slot is already taken.
  if (clients_)
    watch_.Slots().Errors().RunGuarded("ServerSocketClientConnect",
                                       [&] { clients_->Add(connection->ConnPeerAddress()); });
  return true;
}

ReceiveResult ConnectionEvents::OnRead(const std::shared_ptr<NetConnection>& connection) {
  return ReceiveEvent(watch_.Slots(), connection, dispatch_, watch_.Limits());
}

void ConnectionEvents::CheckBudget(const std::shared_ptr<NetConnection>& connection) {
  if (const TSocketFifo* slot = watch_.Slots().FindSlot(connection->ConnHandle()))
    watch_.EnforceBudget(*slot);
}

void ConnectionEvents::OnDisconnect(const std::shared_ptr<NetConnection>& connection) {
  if (clients_) clients_->Remove(connection->ConnPeerAddress());
  // A connection evicted to make room gave its slot back already.
  if (watch_.Slots().FindSlot(connection->ConnHandle()))
    watch_.Slots().ReleaseSlot(connection->ConnHandle());
  activity_.ConnectionClosed(connection->ConnHandle());
}

void ConnectionEvents::OnError(const std::shared_ptr<NetConnection>& /*connection*/,
                               SocketErrorKind /*kind*/, int& code) {
  if (code == ECONNABORTED || code == ECONNRESET) code = 0;
}

}  // namespace fidora
