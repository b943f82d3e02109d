/*
 * Connects the server to its window. OperatorWindow builds the main window from a setup that
 * SetupFor derives from the server and the options, and routes the operator relay to its
 * WindowOperator view for as long as it lives. It drives start-up through ShowSplash,
 * LocateAtStart and ShowMain, in that order. TableMaintenance binds the "&Data" menu's actions to
 * the table module's routines, working on the server's parts.
 */
#include "shell/operator_window.h"

#include <QSystemTrayIcon>
#include <string>

#include "shell/config_file.h"
#include "shell/locate_data_path.h"
#include "shell/options.h"
#include "shell/server_main.h"
#include "shell/splash_form.h"
#include "tables/data_module.h"
#include "tables/general_reindex.h"
#include "tables/maintenance_events.h"
#include "tables/old_records.h"

namespace fidora {

namespace {

MainWindowSetup SetupFor(ServerMain& server, const OperatorOptions& options) {
  MainWindowSetup setup;
  setup.server = &server;
  setup.maintenance = TableMaintenance(server.Parts());
  setup.tray_available = QSystemTrayIcon::isSystemTrayAvailable();
  // Left unset under --data-dir, as in LocateAtStart.
  if (!options.data_dir) setup.config = ConfigFilePath(options.config_file);
  return setup;
}

}  // namespace

OperatorWindow::OperatorWindow(ServerMain& server, OperatorRelay& relay,
                               const OperatorOptions& options, ServiceNotify& notify)
    : server_(server),
      relay_(relay),
      previous_(relay.Routed()),
      main_(SetupFor(server, options)),
      view_(main_, server.Parts().activity, notify) {
  relay_.Route(&view_);
  server.OnStarted = [this] { main_.Started(); };
}

OperatorWindow::~OperatorWindow() {
  relay_.Route(previous_);
}

void OperatorWindow::ShowSplash() {
  splash_ = std::make_unique<TSplashForm>();
  splash_->ShowNow();
  view_.SetSplash(splash_.get());
}

bool OperatorWindow::LocateAtStart(const OperatorOptions& options) {
  std::optional<ConfigFile> config;
  if (!options.data_dir) config.emplace(ConfigFilePath(options.config_file));
  const ServerParts& parts = server_.Parts();
  return LocateDataPath(
      parts.io, config ? &*config : nullptr,
      [&parts](const std::string& directory) {
        return ChooseTrackerFile(parts.io, directory, nullptr);
      },
      parts.settings, parts.view, &parts.sdm);
}

void OperatorWindow::ShowMain() {
  // The view's pointer to the splash is cleared before the splash is freed.
  view_.SetSplash(nullptr);
  splash_.reset();
  main_.show();
}

// The "&Data" menu runs the generic table module's routines, with the operator's events (no
// terminal request: progress goes to the log pane, messages to the message box).
MaintenanceActions TableMaintenance(const ServerParts& parts) {
  // The lambdas hold parts by reference, so parts must outlive the returned actions. Each call
  // makes its own OperatorEvents.
  MaintenanceActions actions;
  actions.reindex = [&parts] {
    OperatorEvents events(parts.view, parts.log, parts.activity);
    return DoReindex(parts.dm, events, parts.view);
  };
  actions.delete_old_records = [&parts](int64_t cutoff) {
    OperatorEvents events(parts.view, parts.log, parts.activity);
    DeleteOldRecords(parts.dm.tGeneric.Directory(), cutoff, events, parts.dm.Io());
  };
  actions.reindex_after_deletion = [&parts] {
    OperatorEvents events(parts.view, parts.log, parts.activity);
    ReindexAfterDeletion(parts.dm, events);
  };
  return actions;
}

}  // namespace fidora
