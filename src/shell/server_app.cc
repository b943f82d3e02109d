#include "shell/server_app.h"

#include <fmt/format.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "engine/base/file_io.h"
#include "engine/table/alias_table.h"
#include "net/socket_list.h"
#include "protocol/activity.h"
#include "protocol/application_errors.h"
#include "protocol/lock_wait.h"
#include "protocol/operator_view.h"
#include "protocol/server_settings.h"
#include "protocol/status_log.h"
#include "server/transaction_log.h"
#include "shell/config_file.h"
#include "shell/crash_report.h"
#include "shell/data_path.h"
#include "shell/display_probe.h"
#include "shell/headless_console.h"
#include "shell/instance_guard.h"
#include "shell/journal_line.h"
#include "shell/operator_window.h"
#include "shell/options.h"
#include "shell/server_config.h"
#include "shell/server_end.h"
#include "shell/server_main.h"
#include "shell/server_objects.h"
#include "shell/service_notify.h"
#include "shell/status_page.h"
#include "shell/version.h"
#include "shopper/shopper_module.h"
#include "tables/data_module.h"

namespace fidora {

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitNoDataPath = 2;
constexpr std::chrono::seconds kIdleTablesCheck{10};

int signal_pipe[2] = {-1, -1};
constexpr int kWatchedSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1};

extern "C" void OnSignal(int number) {
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t ignored = ::write(signal_pipe[1], &byte, 1);
}

// Turns SIGTERM, SIGINT and SIGHUP into an orderly end of the event loop, and SIGUSR1 (the
// debug break) into an error report; the handlers only write to a pipe that the event loop
// watches. SIGHUP ends the server like SIGTERM: the settings it reads at start (listen address,
// allowed terminals, limits) shape the listeners, so a service manager restarts it instead.
class SignalWatcher {
 public:
  explicit SignalWatcher(CrashReporter& crash) : crash_(crash) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0)
      throw std::runtime_error("cannot create the signal pipe");
    notifier_ = std::make_unique<QSocketNotifier>(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kWatchedSignals) ::sigaction(number, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
  }
  ~SignalWatcher() {
    for (int number : kWatchedSignals) std::signal(number, SIG_DFL);
    notifier_.reset();
    ::close(signal_pipe[0]);
    ::close(signal_pipe[1]);
  }
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  void Drain() {
    unsigned char byte = 0;
    if (::read(signal_pipe[0], &byte, 1) != 1) return;
    if (byte == SIGUSR1) {
      crash_.Report("Debug Break Thread", "Debug break by user pressed Ctrl+Shift+End");
    } else {
      EndServer();
    }
  }

  CrashReporter& crash_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// Keeps a service manager informed while the event loop runs: READY=1 once the deferred start
// has run, WATCHDOG=1 from the event loop at half the manager's timeout (a loop that hangs
// stops the beats and gets the server restarted), STATUS= with the number of connections
// whenever it changed, and STOPPING=1 when the server ends. Progress of a long job that holds
// the loop beats the watchdog too.
class ServiceHeartbeat {
 public:
  // `sockets` and `notify` must outlive the heartbeat.
  ServiceHeartbeat(TSocketList& sockets, ServiceNotify& notify)
      : sockets_(sockets), notify_(notify) {
    if (!notify_.Enabled()) return;
    std::chrono::milliseconds every = kStatusInterval;
    if (const auto timeout = notify_.WatchdogTimeout())
      every = std::min(every, std::chrono::duration_cast<std::chrono::milliseconds>(*timeout / 2));
    timer_.setInterval(std::max(every, std::chrono::milliseconds(1)));
    QObject::connect(&timer_, &QTimer::timeout, [this] { Beat(); });
  }
  ServiceHeartbeat(const ServiceHeartbeat&) = delete;
  ServiceHeartbeat& operator=(const ServiceHeartbeat&) = delete;

  // Posted behind the deferred start: runs once the server serves its data.
  void PostReady() {
    if (!notify_.Enabled()) return;
    QTimer::singleShot(0, [this] {
      notify_.Send("READY=1\nSTATUS=" + StatusText());
      timer_.start();
    });
  }
  void Stopping() {
    timer_.stop();
    notify_.Send("STOPPING=1\nSTATUS=Shutting down");
  }

 private:
  static constexpr std::chrono::milliseconds kStatusInterval{2000};

  std::string StatusText() {
    shown_connections_ = sockets_.SlotsInUse();
    return fmt::format("Serving {} connection{}", shown_connections_,
                       shown_connections_ == 1 ? "" : "s");
  }
  void Beat() {
    std::string state = notify_.WatchdogTimeout() ? "WATCHDOG=1" : "";
    if (sockets_.SlotsInUse() != shown_connections_)
      state += (state.empty() ? "STATUS=" : "\nSTATUS=") + StatusText();
    if (!state.empty()) notify_.Send(state);
  }

  TSocketList& sockets_;
  ServiceNotify& notify_;
  QTimer timer_;
  int shown_connections_ = -1;
};

// A window needs a display that answers: without one (none named, or the X server or
// compositor named is gone) the server runs headless rather than let Qt abort the start.
bool DisplayAvailable() {
  std::string why_not;
  if (DisplayReachable(why_not)) return true;
  if (!why_not.empty())
    fmt::print(stderr, "fidora: no display answers at {}; running without a window\n", why_not);
  return false;
}

bool FindDataPath(const OperatorOptions& options, std::string& config_path,
                  const ServerParts& parts) {
  if (options.data_dir)
    return SetDataPath(parts.io, std::filesystem::absolute(*options.data_dir).string(),
                       parts.settings, parts.view, &parts.sdm);
  config_path = ConfigFilePath(options.config_file);
  return LoadDataPath(parts.io, ConfigFile(config_path), parts.settings, parts.view, &parts.sdm);
}

// The datasets' alias table takes the entries of the configuration file's "Alias" section.
void LoadAliases(const OperatorOptions& options, AliasTable& aliases) {
  for (const auto& [name, directory] :
       ConfigFile(ConfigFilePath(options.config_file)).ReadSection(kConfigSection))
    aliases.Add(name, directory);
}

// The connection limits, the terminal access and the status page's port (0: off);
// std::invalid_argument for an access setting
// that cannot be read.
ConnectionLimits LoadConnectionLimits(const OperatorOptions& options, uint16_t& status_port) {
  std::vector<std::string> problems;
  const ConfigFile config(ConfigFilePath(options.config_file));
  ConnectionLimits limits = ReadConnectionLimits(config, problems);
  status_port = ReadStatusPort(config, options, problems);
  for (const std::string& problem : problems) fmt::print(stderr, "{}\n", problem);
  ReadTerminalAccess(config, options, limits);
  return limits;
}

// Says at every start who may connect: the allowed terminals, or a warning that every machine
// may.
// A server that listens on a loopback address only is reachable from this machine alone.
void LogTerminalAccess(const OperatorOptions& options, const ConnectionLimits& limits,
                       StatusLogFile& log) {
  if (limits.terminals.Restricted()) {
    log.Write("Terminals allowed to connect: " + limits.terminals.Text(), LinePriority::Info);
    return;
  }
  if ((limits.listen_address >> 24) == 127) return;
  log.Write(OpenAccessWarning(options), LinePriority::Warning);
}

// The status page on the listen address, said in the status log; a port that cannot be had
// is said too, and the server runs without the page.
std::unique_ptr<StatusPage> StartStatusPage(const ConnectionLimits& limits, uint16_t port,
                                            const ServerParts& parts) {
  auto page = std::make_unique<StatusPage>(limits.terminals, parts.activity, parts.settings);
  const std::string where =
      limits.listen_address
          ? fmt::format("{}.{}.{}.{}:{}", limits.listen_address >> 24,
                        limits.listen_address >> 16 & 0xFF, limits.listen_address >> 8 & 0xFF,
                        limits.listen_address & 0xFF, port)
          : fmt::format("*:{}", port);
  if (page->Listen(limits.listen_address, port) != port) {
    parts.log.Write("The status page cannot listen on " + where, LinePriority::Error);
    return nullptr;
  }
  parts.log.Write("Status page on http://" + where + "/ and /metrics", LinePriority::Info);
  return page;
}

// Routes the relay to a view for as long as it lives.
class OperatorRoute {
 public:
  OperatorRoute(OperatorRelay& relay, OperatorView& view) : relay_(relay) { relay_.Route(&view); }
  ~OperatorRoute() { relay_.Route(nullptr); }
  OperatorRoute(const OperatorRoute&) = delete;
  OperatorRoute& operator=(const OperatorRoute&) = delete;

 private:
  OperatorRelay& relay_;
};

void ExplainMissingDataPath(const std::string& config_path, const ServerSettings& settings) {
  const std::string where =
      config_path.empty() ? "the configuration file (--config FILE)" : config_path;
  if (settings.DataPath.size() >= kDataPathLength)
    StderrLine(LinePriority::Error,
               fmt::format("The data directory may have at most {} characters.", kDataPathLength));
  StderrLine(LinePriority::Error,
             fmt::format("Fidora cannot start: no valid data directory (TRACKER.DBF was not found "
                         "in \"{}\").\nGive the data directory with --data-dir DIR, or set {}=DIR "
                         "in section [{}] of {}.",
                         settings.DataPath, kConfigKey, kConfigSection, where));
}

}  // namespace

int RunServer(int argc, char** argv) {
  OperatorOptions options;
  try {
    options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& e) {
    fmt::print(stderr, "fidora: {}\n{}", e.what(), kUsage);
    return kExitFailure;
  }
  if (options.show_help) {
    fmt::print("{}", kUsage);
    return 0;
  }
  if (options.show_version) {
    fmt::print("Fidora V{}\n", VersionString(false));
    return 0;
  }

  // Buffers of a quarter MiB and more (a connection's long request, a large reply) get memory
  // of their own that goes back to the system as soon as they are freed, instead of staying in
  // the heap after a burst.
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  const bool windowed = !options.headless && DisplayAvailable();
  std::unique_ptr<QCoreApplication> app;
  if (windowed) {
    app = std::make_unique<QApplication>(argc, argv);
    // The window hides to the notification area and dialogs come and go: only the
    // operator's confirmed close or a signal ends the server.
    QApplication::setQuitOnLastWindowClosed(false);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  // Qt has applied the environment's locale to the C library. Numbers in tables, index keys,
  // expressions and replies are written with "." whatever the shop's language; only the
  // regional date text (LC_TIME) follows the environment.
  std::setlocale(LC_NUMERIC, "C");

  // The composition root: the server's objects, made here and handed to their users.
  ServerSettings settings;
  settings.Version = VersionString(false).substr(0, 20);
  CrashReporter crash(settings, SystemFileIo());
  // Status-log lines also go to standard error (the journal, with their priority); errors that
  // escape an event go to the crash reporter. A request waiting for another program's lock
  // lets the other requests be served: its record-lock retries, and the engine's waits for
  // header, record and index locks of the data directory's files, run the event loop.
  ServerObjects objects(
      settings, SystemFileIo(),
      [](LinePriority priority, std::string_view message) { StderrLine(priority, message); },
      [&crash](std::string_view where, std::string_view message) { crash.Report(where, message); },
      [](std::chrono::milliseconds duration) {
        QEventLoop loop;
        QTimer::singleShot(duration, &loop, &QEventLoop::quit);
        loop.exec();
      });
  ServiceNotify notify;
  HeadlessConsole console(objects.activity, settings, objects.log, notify);
  const OperatorRoute console_route(objects.view, console);

  InstanceGuard guard(SystemFileIo());
  switch (guard.Acquire()) {
    case InstanceGuard::GuardResult::Owned:
      break;
    case InstanceGuard::GuardResult::AlreadyRunning:
      // Window advice only where there are windows.
      if (windowed) {
        objects.view.ShowInfo("Fidora is already running.", "Try Alt-TAB");
        QMessageBox::information(nullptr, QStringLiteral("Try Alt-TAB"),
                                 QStringLiteral("Fidora is already running."));
      } else {
        StderrLine(LinePriority::Error,
                   "Fidora is already running (it holds " + InstanceGuard::LockFilePath() + ").");
      }
      return kExitFailure;
    case InstanceGuard::GuardResult::Failed:
      StderrLine(LinePriority::Error,
                 "Fidora cannot take its single-instance lock " + InstanceGuard::LockFilePath());
      return kExitFailure;
  }
  objects.tx_log.SetEnabled(options.log_transactions);

  SignalWatcher signal_watcher(crash);

  ConnectionLimits limits;
  uint16_t status_port = 0;
  try {
    limits = LoadConnectionLimits(options, status_port);
    settings.MaxLineBytes = static_cast<size_t>(limits.max_line);
  } catch (const std::invalid_argument& e) {
    StderrLine(LinePriority::Error, std::string("Fidora cannot start: ") + e.what());
    return kExitFailure;
  }

  int status = kExitFailure;
  ServiceHeartbeat heartbeat(objects.sockets, notify);
  // Tables kept open between requests are closed once they have not been used for a while.
  QTimer idle_tables;
  QObject::connect(&idle_tables, &QTimer::timeout, [&objects] { objects.table_cache.CloseIdle(); });
  idle_tables.start(kIdleTablesCheck);
  {
    ServerMain main(objects.Parts(), options.port, options.second_port, limits);
    std::unique_ptr<OperatorWindow> window;
    if (windowed) window = std::make_unique<OperatorWindow>(main, objects.view, options, notify);
    try {
      main.Create();
    } catch (const std::exception& e) {
      const std::string reason = std::string("Fidora cannot start: ") + e.what();
      StderrLine(LinePriority::Error, reason);
      // An operator at a desktop sees no console.
      if (window) objects.view.ShowInfo(reason, "Error");
      return kExitFailure;
    }
    if (window) window->ShowSplash();
    objects.view.ShowProgress("Loading...");
    LoadAliases(options, objects.aliases);
    std::string config_path;
    if (!FindDataPath(options, config_path, main.Parts())) {
      // With a window the operator is asked; a cancelled search ends the server silently.
      if (!window) ExplainMissingDataPath(config_path, settings);
      if (!window || !window->LocateAtStart(options)) return kExitNoDataPath;
    }
    std::unique_ptr<StatusPage> status_page;
    objects.errors.RunGuarded("Startup", [&] {
      crash.SetFolder(objects.log.DebugFolderPath());
      objects.log.Write("Fidora Started : V" + settings.Version);
      LogTerminalAccess(options, limits, objects.log);
      if (status_port) status_page = StartStatusPage(limits, status_port, main.Parts());
    });
    if (window) window->ShowMain();
    main.PostDeferredStart();
    heartbeat.PostReady();
    // A signal taken while the start-up let events run (the splash's progress) has already
    // asked the event loop to end, before there was one to end: Qt forgets such a request.
    status = ServerEnding() ? 0 : QCoreApplication::exec();
    heartbeat.Stopping();
    main.Close();
    main.Destroy();
  }
  return status;
}

}  // namespace fidora
