// OperatorWindow: the window side of a server started with a display: the main window
// (made before the listeners open), its operator view (the relay routes to it for as long as
// it lives),
// the splash window during start-up, and the data-directory search by dialog.
#pragma once

#include <memory>

#include "shell/main_window.h"
#include "shell/window_operator.h"

namespace fidora {

class OperatorRelay;
class ServerMain;
struct ServerParts;
class TSplashForm;
struct OperatorOptions;

class OperatorWindow {
 public:
  // `relay` is the view the server's objects were handed; it and `server` must outlive the
  // window.
  OperatorWindow(ServerMain& server, OperatorRelay& relay, const OperatorOptions& options,
                 ServiceNotify& notify);
  ~OperatorWindow();
  OperatorWindow(const OperatorWindow&) = delete;
  OperatorWindow& operator=(const OperatorWindow&) = delete;

  // Shows the splash window ("Starting POS Server", "Loading...").
  void ShowSplash();
  // No valid data directory was configured: LocateDataPath with the open dialog. The chosen
  // directory goes to the configuration file unless --data-dir gave this run's directory.
  bool LocateAtStart(const OperatorOptions& options);
  // Start-up is over: the splash goes and the main window shows.
  void ShowMain();

  TfMain& Main() { return main_; }

 private:
  ServerMain& server_;
  OperatorRelay& relay_;
  OperatorView* previous_;
  TfMain main_;
  WindowOperator view_;
  std::unique_ptr<TSplashForm> splash_;
};

// The maintenance routines of the generic table module, as the "&Data" menu runs them (the
// one place where the window is connected to them).
MaintenanceActions TableMaintenance(const ServerParts& parts);

}  // namespace fidora
