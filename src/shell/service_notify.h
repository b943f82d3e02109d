// ServiceNotify: tells the service manager how the server is doing, with systemd's notify
// protocol: one datagram of "KEY=value" lines to the socket NOTIFY_SOCKET names (a path, or
// "@name" in the abstract namespace). READY=1 once the server serves, STATUS= a line for
// `systemctl status`, WATCHDOG=1 as the heartbeat, STOPPING=1 at the end. Without
// NOTIFY_SOCKET (not started by systemd as Type=notify) every call does nothing.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace fidora {

class ServiceNotify {
 public:
  // Reads NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID from the environment.
  ServiceNotify();
  ~ServiceNotify();
  ServiceNotify(const ServiceNotify&) = delete;
  ServiceNotify& operator=(const ServiceNotify&) = delete;

  bool Enabled() const { return fd_ >= 0; }
  // Sends `state` ("READY=1\nSTATUS=..."); false when it could not be sent.
  bool Send(std::string_view state) const;
  // How often the manager wants WATCHDOG=1 at the latest; none when it watches nothing (or
  // watches another process).
  std::optional<std::chrono::microseconds> WatchdogTimeout() const { return watchdog_; }
  // A long job that holds the event loop (an index build of a large table) is no hang: every
  // progress line it reports beats the watchdog, at most once a second.
  void NoteProgress();

 private:
  int fd_ = -1;
  std::chrono::steady_clock::time_point last_beat_;
  std::string address_;  // sun_path bytes; a leading NUL for the abstract namespace
  std::optional<std::chrono::microseconds> watchdog_;
};

}  // namespace fidora
