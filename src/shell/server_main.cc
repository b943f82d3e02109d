/*
 * Owns two listeners that share one event poller and one connection watch, and routes every
 * received request to the dispatcher. Create activates the listeners and schedules the watch's
 * sweep. PostDeferredStart then holds both listeners until ApplyDataPath has bound and checked the
 * data on the event loop. Close deactivates the listeners in reverse order and also runs from the
 * destructor. Destroy writes the shutdown line at most once.
 */
#include "shell/server_main.h"

#include <QTimer>
#include <mutex>

#include "engine/base/file_io.h"
#include "net/socket_list.h"
#include "protocol/application_errors.h"
#include "protocol/operator_view.h"
#include "protocol/server_settings.h"
#include "protocol/status_log.h"
#include "server/dispatcher.h"
#include "shell/data_path.h"
#include "shell/journal_line.h"
#include "shopper/shopper_module.h"
#include "tables/data_module.h"
#include "tables/general_reindex.h"
#include "tables/index_check.h"
#include "tables/maintenance_events.h"
#include "tables/structure_check.h"

namespace fidora {

// Members are built in declaration order, so the poller, the watch and both event sets exist
// before the listeners that use them. Each lambda captures this and reaches the dispatcher through
// parts_.
ServerMain::ServerMain(const ServerParts& parts, uint16_t port, uint16_t second_port,
                       const ConnectionLimits& limits)
    : parts_(parts),
      clients_(parts.view),
      poller_(parts.errors),
      watch_(parts.sockets, limits),
      listed_events_(
          watch_, &clients_, [this](TRxTx& rx) { parts_.dispatcher.Dispatch(rx); }, parts.activity),
      second_events_(
          watch_, nullptr, [this](TRxTx& rx) { parts_.dispatcher.Dispatch(rx); }, parts.activity),
      ServerSocket(port, listed_events_, poller_),
      SecondServer(second_port, second_events_, poller_) {}

ServerMain::~ServerMain() {
  Close();
}

void ServerMain::Create() {
  ServerSocket.Activate();
  SecondServer.Activate();
  // The watch chooses its own sweep interval; the poller calls Sweep at each tick.
  poller_.SetTick(watch_.SweepInterval(), [this] { watch_.Sweep(); });
}

void ServerMain::PostDeferredStart() {
  // The checks and repairs of the deferred start let events run; connections wait for them
  // in the listen queue instead of meeting tables under repair.
  ServerSocket.HoldAccepting(true);
  SecondServer.HoldAccepting(true);
  // A zero-delay single shot runs only once the event loop processes events, so the deferred start
  // happens after the caller has returned.
  QTimer::singleShot(0, [this] {
    // Going through RunGuarded lets the holds below be lifted even when the deferred start fails.
    parts_.errors.RunGuarded("DeferredStart", [this] { DeferredStart(); });
    ServerSocket.HoldAccepting(false);
    SecondServer.HoldAccepting(false);
  });
}

void ServerMain::ApplyDataPath(const ServerParts& parts) {
  // ServerLock is held for every step below, from the log line through the index checks.
  const std::lock_guard lock(parts.lock);
  const std::string& data_path = parts.settings.DataPath;
  parts.view.AddLogLine("Set Data Path : " + data_path);
  // The debug folder is made before either module receives the new path.
  EnsureDir(parts.io, parts.log.DebugFolderPath());
  parts.dm.SetDataPath(data_path, parts.view);
  parts.sdm.SetDataPath(data_path, parts.view);
  OperatorEvents events(parts.view, parts.log, parts.activity);
  // Maintenance leftovers are removed before the structure and index checks look at the tables.
  RemoveMaintenanceLeftovers(parts.dm);
  // After a rebuild the indexes are new; otherwise a power cut may have left them short.
  if (!CheckAllTables(parts.dm, parts.dm.Io(), events)) CheckServiceIndexes(parts.dm, events);
}

void ServerMain::DeferredStart() {
  ApplyDataPath(parts_);
  parts_.view.AddLogLine("Fidora : V" + parts_.settings.Version + " - listening on ports " +
                         std::to_string(ServerSocket.Port()) + " and " +
                         std::to_string(SecondServer.Port()));
  // OnStarted is optional; when it is empty, nothing is called.
  if (OnStarted) OnStarted();
}

void ServerMain::Close() {
  SecondServer.Deactivate();
  ServerSocket.Deactivate();
}

void ServerMain::Destroy() {
  // The flag turns repeated calls into no-ops, so the shutdown line is written once.
  if (destroyed_) return;
  destroyed_ = true;
  parts_.errors.RunGuarded("Destroy", [this] {
    ReportDroppedStderrLines();
    parts_.log.Write("Server Shutdown");
  });
}

}  // namespace fidora
