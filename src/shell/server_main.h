// ServerMain: the server's core as the main window owns it: the two listeners (`ServerSocket`
// on the listed port, `SecondServer`) with the poller and the connection watch they share, the
// client list of the listed port, the deferred start and the orderly close. A window (or the
// headless console) shows what it reports through the operator view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "net/client_list.h"
#include "net/connection_events.h"
#include "net/connection_watch.h"
#include "net/event_poller.h"
#include "net/server_socket.h"
#include "protocol/server_settings.h"

namespace fidora {

class ActivityRecord;
class ApplicationErrors;
class Dispatcher;
class FileIo;
class TDM;
class LockWait;
class TransactionLog;
class OperatorView;
class TSDM;
class StatusLogFile;

// The objects of the running server the core works with, made by the composition root
// (RunServer) and outliving the core.
struct ServerParts {
  ServerSettings& settings;
  FileIo& io;  // the server's own directory and file calls (the data directory, its logs)
  ServerLock& lock;
  OperatorView& view;
  StatusLogFile& log;
  ActivityRecord& activity;
  ApplicationErrors& errors;
  TSocketList& sockets;
  Dispatcher& dispatcher;
  TransactionLog& tx_log;
  const LockWait& lock_wait;
  TDM& dm;
  TSDM& sdm;
};

class ServerMain {
 public:
  ServerMain(const ServerParts& parts, uint16_t port, uint16_t second_port,
             const ConnectionLimits& limits = {});
  ~ServerMain();
  ServerMain(const ServerMain&) = delete;
  ServerMain& operator=(const ServerMain&) = delete;

  // The creation work: opens ServerSocket, then SecondServer, and starts the connection watch.
  // Throws when a port cannot be had.
  void Create();
  // Posts the deferred start to the event loop: it runs once the loop runs, binds the data
  // (ApplyDataPath: structure and index checks, with their repairs) and then calls OnStarted.
  // The listeners take no connection until it has finished. An error skips the rest and reaches the
  // application's error handler; the server goes on serving.
  void PostDeferredStart();
  // Makes the running server use DataPath (holding ServerLock).
  static void ApplyDataPath(const ServerParts& parts);
  const ServerParts& Parts() const { return parts_; }
  // Closes SecondServer, then ServerSocket; every connection ends.
  void Close();
  // Writes "Server Shutdown" to the status log (once). Not called when start-up stopped
  // before the event loop ran.
  void Destroy();

  const ClientList& Clients() const { return clients_; }

  // Called at the end of a deferred start that bound the data (the window shows its caption
  // and icon then).
  std::function<void()> OnStarted;

 private:
  void DeferredStart();

  ServerParts parts_;
  ClientList clients_;
  EventPoller poller_;
  ConnectionWatch watch_;
  ConnectionEvents listed_events_;
  ConnectionEvents second_events_;
  TServerSocket ServerSocket;
  TServerSocket SecondServer;
  bool destroyed_ = false;
};

}  // namespace fidora
