// StatusPage: read-only HTTP for machines without a desktop, off unless a port is given
// (StatusPort= in section [Fidora], or --status-port). It listens on the server's listen
// address and is served through Qt's event loop (QHttpServer), so every page is made on the
// UI thread straight from the activity. "/" is an HTML page with the activity view's content
// that reloads itself every 5 s; "/metrics" gives the same figures in the Prometheus text
// format. Only this machine (127.0.0.1) and the allowed terminals may fetch them (everybody
// when no terminal list is set, as for the terminals' ports); any other peer gets 403.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/terminal_access.h"

class QHttpServer;

namespace fidora {

class ActivityRecord;
struct ServerSettings;

class StatusPage {
 public:
  // The pages show `activity` and `settings`, which must outlive the page.
  StatusPage(TerminalAccess access, const ActivityRecord& activity, const ServerSettings& settings);
  ~StatusPage();
  StatusPage(const StatusPage&) = delete;
  StatusPage& operator=(const StatusPage&) = delete;

  // Listens on `address` (host order, 0 for every address) and `port`; the port it listens on,
  // 0 when it cannot.
  uint16_t Listen(uint32_t address, uint16_t port);

  // Whether a peer (dotted IPv4) may fetch the pages.
  bool Allows(const std::string& peer) const;

 private:
  TerminalAccess access_;
  std::unique_ptr<QHttpServer> server_;
};

// The pages as they are served now.
std::string StatusPageHtml(const ActivityRecord& activity, const ServerSettings& settings);
std::string MetricsText(const ActivityRecord& activity);

}  // namespace fidora
