// What a listener does when a connection arrives, sends data, fails or goes: the events the
// socket adapter raises, for `ServerSocket` (port 7522, listed in the client list) and
// `SecondServer` (port 7523, not listed). Both share the slots and the watch. Errors thrown
// here reach the application's error handler through the adapter.
#pragma once

#include <memory>

#include "net/client_list.h"
#include "net/connection_watch.h"
#include "net/framing.h"
#include "net/net_connection.h"

namespace fidora {

class ActivityRecord;

enum class SocketErrorKind { General, Send, Receive, Connect, Disconnect, Accept };

class ConnectionEvents {
 public:
  // `clients` is null for a listener whose connections are not listed. Connections are counted
  // in `activity`, which must outlive the events.
  ConnectionEvents(ConnectionWatch& watch, ClientList* clients, DispatchFunction dispatch,
                   ActivityRecord& activity)
      : watch_(watch), clients_(clients), dispatch_(std::move(dispatch)), activity_(activity) {}

  // Gives the connection a slot, evicting the longest idle connection when every slot is
  // taken. False when its peer is not an allowed terminal, holds as many connections as one
  // machine may, or no slot can be had: the connection is counted as refused, and the adapter
  // closes it at once without further events.
  bool OnConnect(const std::shared_ptr<NetConnection>& connection);
  ReceiveResult OnRead(const std::shared_ptr<NetConnection>& connection);
  // Holds all connections to the memory budget after `connection` took bytes or its replies
  // had their chance to leave (the adapter calls it then: replies about to leave at the end of
  // a round are not held memory).
  void CheckBudget(const std::shared_ptr<NetConnection>& connection);
  void OnDisconnect(const std::shared_ptr<NetConnection>& connection);
  // The error filter: resets and aborts by the peer are silenced by setting `code` to 0.
  void OnError(const std::shared_ptr<NetConnection>& connection, SocketErrorKind kind, int& code);

  const ConnectionLimits& Limits() const { return watch_.Limits(); }

 private:
  ConnectionWatch& watch_;
  ClientList* clients_;
  DispatchFunction dispatch_;
  ActivityRecord& activity_;
};

}  // namespace fidora
