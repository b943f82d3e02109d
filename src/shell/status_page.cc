/*
 * Builds the two read-only status pages from an ActivityRecord and ServerSettings and serves them
 * through a QHttpServer. StatusPageHtml turns the counts, open connections and history into
 * escaped HTML. MetricsText turns the same record into Prometheus text, with a cumulative latency
 * histogram. The constructor wraps both builders in a guard that reduces the peer to dotted IPv4
 * and answers 403 when Allows refuses it, so each page is built afresh per request from references
 * the StatusPage does not own. Nothing is served until Listen succeeds.
 */
#include "shell/status_page.h"

#include <fmt/format.h>

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>

#include "protocol/activity.h"
#include "protocol/server_settings.h"
#include "shell/activity_window.h"
#include "shell/qt_text.h"

namespace fidora {

namespace {

// The meta refresh tag makes the browser reload the HTML page after this many seconds.
constexpr int kRefreshSeconds = 5;

// Copies each character, replacing <, >, & and the double quote with their entities, so `a<b &
// "c"` becomes `a&lt;b &amp; &quot;c&quot;`; the result is fit for element text and double-quoted
// attributes.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Protocol and table text (Windows-1252) as UTF-8 for the page.
std::string Utf8(std::string_view text) {
  return FromProtocolText(text).toStdString();
}

// Formats a wall-clock time in the server's local zone, day and month first, on a 24-hour clock;
// localtime_r writes into a local struct instead of shared storage, and the 32-byte buffer holds
// the 19 characters the format yields.
std::string TimeText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
  return text;
}

// A label value as the text format wants it: backslash, double quote and line end escaped.
std::string LabelValue(std::string_view text) {
  // Converts to UTF-8 first so escaping works on the bytes the page carries. A backslash or a
  // quote gets a backslash before it, and a line end becomes the two characters \n, so `a"b`
  // becomes `a\"b`.
  std::string out;
  for (char c : Utf8(text)) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// Writes the HELP and TYPE lines that must come before a metric family's sample lines; each family
// below calls it once, right before its samples.
void Metric(std::string& out, const char* name, const char* type, const char* help) {
  out += fmt::format("# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
}

// Wraps a finished body in a response with the given content type.
QHttpServerResponse Page(QByteArray mime, const std::string& body) {
  return QHttpServerResponse(mime, QByteArray::fromStdString(body));
}

}  // namespace

// Values from the settings and activity are converted from protocol text where needed and always
// escaped before they enter the markup; the doubled braces are fmt's way of writing the literal
// CSS braces.
std::string StatusPageHtml(const ActivityRecord& a, const ServerSettings& settings) {
  std::string html = fmt::format(
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"refresh\" content=\"{}\">"
      "<title>Fidora : V{}</title>"
      "<style>body{{font-family:sans-serif}} table{{border-collapse:collapse}}"
      " td,th{{border:1px solid #999;padding:2px 6px}} pre{{background:#f4f4f4}}</style>"
      "</head><body>\n<h1>Frequent Shopper (Global) Server</h1>\n"
      "<p>Fidora : V{} &mdash; data {}</p>\n<p id=\"counts\">{}</p>\n",
      kRefreshSeconds, Escaped(settings.Version), Escaped(settings.Version),
      Escaped(Utf8(settings.DataPath)), Escaped(ActivityCountsText(a)));
  html +=
      "<h2>Connections</h2>\n<table id=\"connections\"><tr><th>Address</th><th>Connected "
      "since</th><th>Requests</th><th>Last command</th><th>Last status</th><th>Idle</th></tr>\n";
  // `now` is taken once so that every row's idle time is measured against the same instant;
  // last_at is a steady_clock point, so clock changes do not skew it, and the idle time is cut
  // down to whole seconds.
  const auto now = std::chrono::steady_clock::now();
  for (const auto& [handle, c] : a.Open()) {
    html += fmt::format(
        "<tr><td>{}:{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>\n",
        Escaped(c.peer), c.peer_port, TimeText(c.since), c.requests, Escaped(Utf8(c.last_word)),
        Escaped(Utf8(c.last_status)),
        UptimeText(std::chrono::duration_cast<std::chrono::seconds>(now - c.last_at)));
  }
  // History goes in a pre element so its spacing survives; each line gets its wall-clock time and
  // is escaped.
  html += "</table>\n<h2>History</h2>\n<pre id=\"history\">";
  for (const HistoryLine& line : a.History())
    html += TimeText(line.when) + "  " + Escaped(Utf8(line.text)) + "\n";
  html += "</pre>\n</body></html>\n";
  return html;
}

// Families() is walked once per counter family, because the text format wants all samples of one
// family together, straight after its HELP and TYPE lines.
std::string MetricsText(const ActivityRecord& a) {
  std::string out;
  Metric(out, "fidora_requests_total", "counter", "Requests answered, by command family.");
  for (const auto& [family, counts] : a.Families())
    out += fmt::format("fidora_requests_total{{family=\"{}\"}} {}\n", LabelValue(family),
                       counts.requests);
  Metric(out, "fidora_error_replies_total", "counter",
         "Replies whose status was not OK, by command family.");
  for (const auto& [family, counts] : a.Families())
    out += fmt::format("fidora_error_replies_total{{family=\"{}\"}} {}\n", LabelValue(family),
                       counts.errors);
  Metric(out, "fidora_connections_total", "counter", "Connections accepted since the start.");
  out += fmt::format("fidora_connections_total {}\n", a.Connections());
  Metric(out, "fidora_connections_open", "gauge", "Connections open now.");
  out += fmt::format("fidora_connections_open {}\n", a.Open().size());
  Metric(out, "fidora_refused_connections_total", "counter",
         "Connections refused (not an allowed terminal, or every slot taken).");
  out += fmt::format("fidora_refused_connections_total {}\n", a.Refused());
  Metric(out, "fidora_request_duration_seconds", "histogram",
         "Time from a request's dispatch to its reply.");
  const LatencyCounts& latency = a.Latency();
  // latency.buckets holds a count per bound plus one overflow slot, while the format wants running
  // totals: with bounds {0.1, 0.5} and buckets {3, 2, 1}, the lines read le 0.1 → 3, le 0.5 → 5,
  // then +Inf → 6.
  uint64_t cumulative = 0;
  for (size_t i = 0; i < std::size(kLatencyBounds); ++i) {
    cumulative += latency.buckets[i];
    out += fmt::format("fidora_request_duration_seconds_bucket{{le=\"{}\"}} {}\n",
                       kLatencyBounds[i], cumulative);
  }
  // The overflow slot counts only toward +Inf; _count reuses that final total, so the two always
  // agree.
  cumulative += latency.buckets[std::size(kLatencyBounds)];
  out += fmt::format("fidora_request_duration_seconds_bucket{{le=\"+Inf\"}} {}\n", cumulative);
  out += fmt::format("fidora_request_duration_seconds_sum {}\n", latency.sum_seconds);
  out += fmt::format("fidora_request_duration_seconds_count {}\n", cumulative);
  Metric(out, "fidora_uptime_seconds", "gauge", "Seconds since the server started.");
  out += fmt::format("fidora_uptime_seconds {}\n", a.Uptime().count());
  Metric(out, "fidora_last_reindex_timestamp_seconds", "gauge",
         "When the last general reindex ended (Unix time; 0: none since the start).");
  // Cast to long long so fmt prints the time_t as a plain integer; 0 means no reindex since the
  // start.
  out += fmt::format("fidora_last_reindex_timestamp_seconds {}\n",
                     static_cast<long long>(a.LastReindexAt()));
  Metric(out, "fidora_last_reindex_duration_seconds", "gauge",
         "How long the last general reindex took.");
  out += fmt::format("fidora_last_reindex_duration_seconds {}\n", a.LastReindexSeconds());
  return out;
}

StatusPage::StatusPage(TerminalAccess access, const ActivityRecord& activity,
                       const ServerSettings& settings)
    : access_(std::move(access)), server_(std::make_unique<QHttpServer>()) {
  // `guarded` turns a page builder into a route handler that checks the peer first; activity and
  // settings are captured by reference, which is why they must outlive the page.
  auto guarded = [this](std::function<QHttpServerResponse()> make) {
    return [this, make](const QHttpServerRequest& request) {
      bool ipv4 = false;
      // toIPv4Address clears `ipv4` when the address cannot be given as IPv4; such a peer becomes
      // the empty string, which Allows always refuses.
      const quint32 raw = request.remoteAddress().toIPv4Address(&ipv4);
      const std::string peer = ipv4 ? QHostAddress(raw).toString().toStdString() : std::string();
      if (!Allows(peer)) return QHttpServerResponse(QHttpServerResponder::StatusCode::Forbidden);
      return make();
    };
  };
  server_->route("/", guarded([&activity, &settings] {
                   return Page("text/html; charset=utf-8", StatusPageHtml(activity, settings));
                 }));
  server_->route("/metrics", guarded([&activity] {
                   return Page("text/plain; version=0.0.4; charset=utf-8", MetricsText(activity));
                 }));
}

StatusPage::~StatusPage() = default;

uint16_t StatusPage::Listen(uint32_t address, uint16_t port) {
  // Address 0 binds every IPv4 interface; any other value is taken in host order. The value listen
  // returns is the bound port, or 0 on failure, and is passed straight back.
  const QHostAddress host = address ? QHostAddress(address) : QHostAddress(QHostAddress::AnyIPv4);
  return server_->listen(host, port);
}

bool StatusPage::Allows(const std::string& peer) const {
  if (peer == "127.0.0.1") return true;  // this machine
  return !peer.empty() && (!access_.Restricted() || access_.Allows(peer));
}

}  // namespace fidora
