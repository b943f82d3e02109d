// fidora-client run as a real process against a fake server on a loopback port.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "child_process.h"
#include "fake_server.h"
#include "support/temp_dir.h"
#include "support/wire_text.h"

namespace fidora::test {
namespace {

using namespace std::chrono_literals;

// The block header gives the body length in bytes. TIME|10:00:00 plus CRLF is 15, the DATE line is
// 17 and the STAT line is 11, which makes 43.
const std::string kNowBlock = "B|43|C\r\nTIME|10:00:00\r\nDATE|01/02/2021\r\nSTAT|OK|0\r\n"_w;

// close defaults to false, so the fake server keeps the connection open after sending the chunks.
Answer Fixed(std::vector<Chunk> chunks, bool close = false) {
  return Answer{std::move(chunks), close};
}

// Every run aims at the fake server's port, and the test's own arguments follow --port.
std::vector<std::string> ClientArgs(const FakeServer& server, std::vector<std::string> rest) {
  std::vector<std::string> args{Program("tools/client/fidora-client"), "--port",
                                std::to_string(server.port())};
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

// Replies as the server sends them, each cut into small reads, and what the client prints.
TEST(Client, PrintsRepliesDecodedOrRaw) {
  struct Case {
    const char* name;
    std::string reply;
    std::string printed;  // decoded
  };
  // When decoded, the bar prints as U+00A6 and CRLF as a newline. Windows-1252 bytes C9 and 80
  // become É and €, and ESC and a lone CR are escaped as \x1B and \x0D. The Windows-1252 block
  // counts 10 bytes for its NAME line and 3 for X.
  const std::vector<Case> cases = {
      {"one-line reply", "STAT|Unknown Command - \"FOO\"\r\n"_w,
       "STAT\u00A6Unknown Command - \"FOO\"\n"},
      {"block reply", kNowBlock,
       "TIME\u00A6"
       "10:00:00\nDATE\u00A6"
       "01/02/2021\nSTAT\u00A6OK\u00A6"
       "0\n"},
      {"progress before the reply", "PROGRESS|Start\r\nPROGRESS|+50%\r\nSTAT|OK|7\r\n"_w,
       "PROGRESS\u00A6Start\nPROGRESS\u00A6+50%\nSTAT\u00A6OK\u00A6"
       "7\n"},
      {"Windows-1252 text", "B|13|C\r\nNAME|\xC9t\x80\r\nX\r\n"_w, "NAME\u00A6\u00C9t\u20AC\nX\n"},
      {"control characters", "\x1B[2J\rX\r\n", "\\x1B[2J\\x0DX\n"},
  };
  for (const Case& c : cases) {
    for (const bool raw : {false, true}) {
      // The reply is sent in small pieces, so the client has to join lines across separate reads.
      FakeServer server(
          [&](const std::string&, long long) { return Fixed(FakeServer::InPieces(c.reply, 5)); });
      std::vector<std::string> rest{"--timeout", "5", "NOW"};
      if (raw) rest.insert(rest.begin(), "--raw");
      ChildProcess client(ClientArgs(server, rest));
      // The Unknown Command reply is the only error reply here, so it alone expects exit status 1.
      EXPECT_EQ(client.Wait(), c.reply.find("Unknown") == std::string::npos ? 0 : 1)
          << c.name << client.err();
      // Raw mode must echo the wire bytes unchanged, including CRLFs and escape bytes.
      EXPECT_EQ(client.out(), raw ? c.reply : c.printed) << c.name << (raw ? " raw" : "");
      EXPECT_EQ(server.requests(), std::vector<std::string>{"NOW\r\n"}) << c.name;
    }
  }
}

TEST(Client, PrintsProgressLinesBeforeTheReplyArrives) {
  std::promise<void> seen;
  auto seen_future = seen.get_future();
  // The second chunk's callback blocks for up to 30 s until the promise is set, which holds back
  // the STAT line. The progress line can only be read in time if the client prints it before the
  // reply is complete.
  FakeServer server([&](const std::string&, long long) {
    return Fixed({{"PROGRESS|Reindex TRAKNUM\r\n"_w, {}},
                  {"STAT|OK|1\r\n"_w, [&](int) { seen_future.wait_for(30s); }}});
  });
  ChildProcess client(ClientArgs(server, {"REINDEX"}));
  EXPECT_TRUE(client.ReadUntil("PROGRESS\u00A6Reindex TRAKNUM\n", 5s)) << client.out();
  // Setting the promise releases the STAT line; without it the client would wait out the 30 s.
  seen.set_value();
  EXPECT_EQ(client.Wait(), 0);
  EXPECT_EQ(client.out(),
            "PROGRESS\u00A6Reindex TRAKNUM\nSTAT\u00A6OK\u00A6"
            "1\n");
}

TEST(Client, SendsUtf8ArgumentsAsWindows1252) {
  FakeServer server([](const std::string&, long long) { return Fixed({{"STAT|OK|0\r\n"_w, {}}}); });
  // é (U+00E9) must go out as the single byte E9.
  ChildProcess client(ClientArgs(server, {"SHOPPER\u00A6FIND\u00A6Ren\u00E9e"}));
  EXPECT_EQ(client.Wait(), 0) << client.err();
  // The literal is split after \xE9 because a hex escape would otherwise swallow the following
  // 'e'.
  EXPECT_EQ(server.requests(), std::vector<std::string>{"SHOPPER|FIND|Ren\xE9"_w
                                                        "e\r\n"});
}

TEST(Client, SendsStandardInputAsOneBlockRequest) {
  FakeServer server([](const std::string&, long long) { return Fixed({{kNowBlock, {}}}); });
  // With "-", the standard input lines are sent as one block joined with CRLF: CLUB|SUMMARY plus
  // CRLF is 14 bytes and X plus CRLF is 3, which makes 17.
  ChildProcess client(ClientArgs(server, {"-"}), "CLUB\u00A6SUMMARY\nX\n");
  EXPECT_EQ(client.Wait(), 0) << client.err();
  EXPECT_EQ(server.requests(), std::vector<std::string>{"B|17|C\r\nCLUB|SUMMARY\r\nX\r\n"_w});
}

TEST(Client, WritesTheFileThatFollowsAFileGetReply) {
  // The file holds a line that looks like a block header, a NUL and an FF, so the client must copy
  // the bytes after the reply verbatim and not parse them. The reply block is 16 + 11 = 27 bytes.
  const std::string file_bytes = std::string("line one\r\nB|9|C\r\n"_w) + std::string("\0\xFF", 2);
  const std::string reply = "B|27|C\r\nFILE|GET|p.txt\r\nSTAT|OK|0\r\n"_w;
  FakeServer server([&](const std::string&, long long) {
    // Only the first 5 file bytes arrive with the reply. The rest follow in a later chunk whose
    // callback sleeps 20 ms, so the client must keep reading past the reply.
    return Fixed({{reply + file_bytes.substr(0, 5), {}},
                  {file_bytes.substr(5), [](int) { ::usleep(20000); }}});
  });
  {
    // Without --save, the file bytes follow the decoded reply on standard output.
    ChildProcess client(ClientArgs(server, {"--timeout", "1", "file\u00A6get\u00A6p.txt"}));
    EXPECT_EQ(client.Wait(), 0) << client.err();
    EXPECT_EQ(client.out(),
              "FILE\u00A6GET\u00A6p.txt\nSTAT\u00A6OK\u00A6"
              "0\n" +
                  file_bytes);
  }
  TempDir dir;
  const auto saved = (dir / "p.txt").string();
  // With --save, the file goes to the given path and standard output keeps only the reply.
  ChildProcess client(
      ClientArgs(server, {"--timeout", "1", "--save", saved, "FILE\u00A6GET\u00A6p.txt"}));
  EXPECT_EQ(client.Wait(), 0) << client.err();
  EXPECT_EQ(client.out(),
            "FILE\u00A6GET\u00A6p.txt\nSTAT\u00A6OK\u00A6"
            "0\n");
  std::ifstream in(saved, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), file_bytes);
}

// The exit status tells a script what came back: 0 an OK reply (or one without a status
// line), 1 an error reply.
TEST(Client, ExitStatusFollowsTheReply) {
  // A block without a STAT line counts as OK. STAT|NOT OK fails. In the last case the STAT|OK
  // inside a PROGRESS line does not count, and the final STAT|Busy gives 1. The block byte counts
  // are 6+6+7 = 19 and 6+7+13 = 26.
  const std::vector<std::pair<std::string, int>> cases = {
      {"STAT|OK|3\r\n"_w, 0},
      {kNowBlock, 0},
      {"B|19|C\r\nTEXT\r\nHelp\r\n|TEXT\r\n"_w, 0},
      {"STAT|Unknown Command - \"FOO\"\r\n"_w, 1},
      {"STAT|TDM.DBF_Read - Could not open table X\r\n"_w, 1},
      {"B|26|C\r\nDATA\r\n|DATA\r\nSTAT|NOT OK\r\n"_w, 1},
      {"PROGRESS|STAT|OK\r\nSTAT|Busy\r\n"_w, 1},
  };
  for (const auto& [reply, status] : cases) {
    // Structured bindings are captured through a name of their own: clang 14 captures none.
    FakeServer server([&text = reply](const std::string&, long long) {
      return Fixed({{text, {}}});
    });
    // The exit status must be the same in raw and decoded mode.
    for (const bool raw : {false, true}) {
      std::vector<std::string> rest{"FOO"};
      if (raw) rest.insert(rest.begin(), "--raw");
      ChildProcess client(ClientArgs(server, rest));
      EXPECT_EQ(client.Wait(), status) << reply << (raw ? " raw" : "") << client.err();
    }
  }
}

TEST(Client, ExitsWithThreeWhenNoCompleteReplyComes) {
  // Three ways a complete reply fails to arrive: no answer at all, a block whose header promises
  // 43 bytes but stops after TIME|, and a close before any STAT line.
  const std::vector<std::pair<const char*, Answer>> cases = {
      {"never answers", Answer{}},
      {"stops inside a block", Fixed({{"PROGRESS|x\r\nB|43|C\r\nTIME|"_w, {}}})},
      {"closes before the reply", Fixed({{"PROGRESS|x\r\n"_w, {}}}, true)},
  };
  for (const auto& [name, answer] : cases) {
    FakeServer server([&scripted = answer](const std::string&, long long) { return scripted; });
    const auto started = std::chrono::steady_clock::now();
    ChildProcess client(ClientArgs(server, {"--timeout", "0.5", "NOW"}));
    EXPECT_EQ(client.Wait(10s), 3) << name;
    // The 5 s bound, which is well under the 10 s wait, shows the 0.5 s timeout was honoured and
    // the client did not hang.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << name;
    EXPECT_FALSE(client.err().empty()) << name;
  }
  // A port with no listener makes the connection fail, which is also exit 3 and reports cannot
  // connect.
  const std::string unused = std::to_string(UnusedPort());
  ChildProcess no_server({Program("tools/client/fidora-client"), "--port", unused, "NOW"});
  EXPECT_EQ(no_server.Wait(), 3);
  EXPECT_NE(no_server.err().find("cannot connect"), std::string::npos) << no_server.err();
}

TEST(Client, ExitsWithTwoOnBadUsageWithAShortUsage) {
  const std::string client = Program("tools/client/fidora-client");
  const std::string unused = std::to_string(UnusedPort());
  // The cases are: no command, two commands, port 70000 (above 65535), a zero timeout, an unknown
  // option, a two-character separator, --sep with no value, an empty command, a snowman that
  // Windows-1252 cannot encode, and --save with NOW. The unused port makes any case that slipped
  // through end with 3 and not 2.
  const std::vector<std::vector<std::string>> cases = {
      {client},
      {client, "NOW", "NAME"},
      {client, "--port", "70000", "NOW"},
      {client, "--timeout", "0", "NOW"},
      {client, "--colour", "NOW"},
      {client, "--sep", "ab", "NOW"},
      {client, "--sep"},
      {client, "--port", unused, ""},
      {client, "--port", unused, "NOW\u2603"},
      {client, "--port", unused, "--save", "/tmp/x", "NOW"},
  };
  for (const auto& args : cases) {
    ChildProcess process(args);
    EXPECT_EQ(process.Wait(), 2) << args.back();
    EXPECT_NE(process.err().find("fidora-client --help"), std::string::npos) << process.err();
    // The usage text stays short, under five lines, and points to --help.
    EXPECT_LT(std::count(process.err().begin(), process.err().end(), '\n'), 5) << process.err();
  }
  ChildProcess help({client, "--help"});
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_NE(help.out().find("default 30"), std::string::npos);
  EXPECT_NE(help.out().find("--sep C"), std::string::npos);
}

// --sep: the chosen character stands for the bar, on the command line and on standard input.
TEST(Client, SeparatorOptionTypesTheBrokenBar) {
  FakeServer server([](const std::string&, long long) { return Fixed({{"STAT|OK|0\r\n"_w, {}}}); });
  // With --sep "|" the ASCII bar stands for the separator, so the request is sent in its wire
  // form.
  ChildProcess line(ClientArgs(server, {"--sep", "|", "SHOPPER|SEQ|1001"}));
  EXPECT_EQ(line.Wait(), 0) << line.err();
  // With · as the separator, the ASCII bar in X|Y is an ordinary character. The block is 14 bytes
  // for the CLUB line plus 5 for X|Y, which makes 19.
  ChildProcess block(ClientArgs(server, {"--sep", "\u00B7", "-"}), "CLUB\u00B7SUMMARY\nX|Y\n");
  EXPECT_EQ(block.Wait(), 0) << block.err();
  EXPECT_EQ(server.requests(),
            (std::vector<std::string>{"SHOPPER|SEQ|1001\r\n"_w,
                                      std::string("B|19|C\r\nCLUB|SUMMARY\r\n"_w) + "X|Y\r\n"}));
}

// Not on a terminal, a long run of progress lines shows as its first and last line, and
// standard error says how many were left out.
TEST(Client, SummarisesProgressLinesWhenNotOnATerminal) {
  std::string reply;
  // 1045 progress lines arrive in pieces, and only the first and last are printed. The 1043 lines
  // left out are 1045 minus those two.
  for (int i = 1; i <= 1045; ++i) reply += "PROGRESS\xA6" + std::to_string(i) + "\r\n";
  reply += "STAT|OK|9\r\n"_w;
  FakeServer server(
      [&](const std::string&, long long) { return Fixed(FakeServer::InPieces(reply, 700)); });
  ChildProcess client(ClientArgs(server, {"REINDEX"}));
  EXPECT_EQ(client.Wait(), 0) << client.err();
  EXPECT_EQ(client.out(),
            "PROGRESS\u00A6"
            "1\nPROGRESS\u00A6"
            "1045\nSTAT\u00A6OK\u00A6"
            "9\n");
  EXPECT_EQ(client.err(), "fidora-client: 1043 progress lines left out\n");
}

}  // namespace
}  // namespace fidora::test
