// The status page of the real server, fetched with Python's HTTP client; /metrics parsed by
// the Prometheus client library's own parser of the text format.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/server_fixture.h"

namespace fidora {
namespace {

using testing::HasSubstr;

// Fetches `path` from 127.0.0.1:port with `source` as the client's address; prints the status,
// a line, then the body.
test::ProgramResult Fetch(uint16_t port, const std::string& path, const std::string& source) {
  // The script binds its side of the connection to `source`, so the server sees the request come
  // from that loopback address. The allow checks below depend on this.
  return test::RunProgram(
      "/usr/bin/python3",
      {"-c",
       "import sys, http.client\n"
       "c = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]), timeout=10,\n"
       "                               source_address=(sys.argv[3], 0))\n"
       "c.request('GET', sys.argv[2])\n"
       "r = c.getresponse()\n"
       "print(r.status)\n"
       "sys.stdout.write(r.read().decode('utf-8'))\n",
       std::to_string(port), path, source});
}

// The samples of /metrics as the Prometheus parser reads them: "name{labels} value" lines.
test::ProgramResult ParsedMetrics(uint16_t port) {
  // The labels are sorted and each value is printed with %g, so a count prints as "2" rather than
  // "2.0" and the literal lines in the test match exactly. Samples with no labels print as "{}".
  return test::RunProgram(
      "/usr/bin/python3",
      {"-c",
       "import sys, urllib.request\n"
       "from prometheus_client.parser import text_string_to_metric_families\n"
       "text = urllib.request.urlopen('http://127.0.0.1:%s/metrics' % sys.argv[1]).read()\n"
       "for family in text_string_to_metric_families(text.decode('utf-8')):\n"
       "    for s in family.samples:\n"
       "        labels = ','.join('%s=%s' % kv for kv in sorted(s.labels.items()))\n"
       "        print('%s %s{%s} %g' % (family.type, s.name, labels, s.value))\n",
       std::to_string(port)});
}

class StatusPageTest : public test::ServerFixture {};

TEST_F(StatusPageTest, ThePageAndTheMetricsShowTheActivityToAllowedAddressesOnly) {
  const uint16_t status_port = test::FreeLoopbackPort();
  Start({"--status-port", std::to_string(status_port), "--allow", "127.0.0.1, 127.0.0.2"});
  test::LoopbackSocket till(port_);
  // Two NOW requests and one unknown FOO: three requests, one of them an error reply. These are
  // the counts the metrics below must show.
  for (const char* request : {"NOW\r\n", "NOW\r\n", "FOO\r\n"}) {
    till.Send(request);
    EXPECT_FALSE(till.ReadReply().empty());
  }

  const test::ProgramResult page = Fetch(status_port, "/", "127.0.0.2");
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_THAT(page.out, testing::StartsWith("200\n<!DOCTYPE html>"));
  EXPECT_THAT(page.out, HasSubstr("<meta http-equiv=\"refresh\" content=\"5\">"));
  EXPECT_THAT(page.out, testing::ContainsRegex("Requests: [0-9]+   Error replies: [1-9]"));
  // This is the till's connection row: 3 requests, FOO as the last command, and its reply with the
  // quotes escaped as &quot; for HTML.
  EXPECT_THAT(page.out, testing::ContainsRegex("<td>127\\.0\\.0\\.1:[0-9]+</td><td>[^<]+</td>"
                                               "<td>3</td><td>FOO</td><td>Unknown Command - "
                                               "&quot;FOO&quot;</td>"));
  EXPECT_THAT(page.out, HasSubstr("Fidora Started : V"));  // the history

  const test::ProgramResult metrics = ParsedMetrics(status_port);
  ASSERT_EQ(metrics.status, 0) << metrics.err;
  // The per-family counters split NOW from every other command. The histogram count and its +Inf
  // bucket both equal the three requests, and one connection is still open.
  for (const char* sample :
       {"counter fidora_requests_total{family=NOW} 2\n",
        "counter fidora_requests_total{family=other} 1\n",
        "counter fidora_error_replies_total{family=other} 1\n",
        "counter fidora_error_replies_total{family=NOW} 0\n",
        "histogram fidora_request_duration_seconds_count{} 3\n",
        "histogram fidora_request_duration_seconds_bucket{le=+Inf} 3\n",
        "gauge fidora_connections_open{} 1\n", "gauge fidora_last_reindex_timestamp_seconds{} 0\n"})
    EXPECT_THAT(metrics.out, HasSubstr(sample)) << metrics.out;
  // Only at least one connection is required, not an exact total.
  EXPECT_THAT(metrics.out, testing::ContainsRegex("counter fidora_connections_total\\{\\} [1-9]"));
  EXPECT_THAT(metrics.out, HasSubstr("counter fidora_refused_connections_total{} "));

  // A machine that is not an allowed terminal learns nothing.
  const test::ProgramResult refused = Fetch(status_port, "/metrics", "127.0.0.3");
  ASSERT_EQ(refused.status, 0) << refused.err;
  EXPECT_THAT(refused.out, testing::StartsWith("403\n"));
  EXPECT_THAT(refused.out, testing::Not(HasSubstr("fidora_")));
  EXPECT_THAT(StatusLog(), HasSubstr("Status page on http://*:" + std::to_string(status_port)));
}

// Without --status-port no status server starts, so its announcement never reaches the log.
TEST_F(StatusPageTest, IsOffWithoutAPort) {
  Start();
  EXPECT_THAT(StatusLog(), testing::Not(HasSubstr("Status page")));
}

}  // namespace
}  // namespace fidora
