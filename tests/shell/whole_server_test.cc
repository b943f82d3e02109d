// The whole server in this process, made the way RunServer makes it (ServerObjects, then
// ServerMain over their parts) but over a FileIo the test can fail and with an operator that
// records what it is told. Terminals talk to it over real loopback sockets. Nothing is
// installed anywhere: two servers side by side keep to their own settings, data and log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "protocol/status_log.h"
#include "shell/server_main.h"
#include "shell/server_objects.h"
#include "support/core_application.h"
#include "support/faulty_io.h"
#include "support/file_bytes.h"
#include "support/loopback_socket.h"
#include "support/service_shop.h"
#include "support/temp_dir.h"

namespace fidora {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

// An operator at a visible window: every call is written down, questions are answered No.
class RecordingOperator : public OperatorView {
 public:
  bool IsVisible() const override { return true; }
  void ShowRequest(const TextLines& request) override {
    for (size_t i = 0; i < request.size(); ++i) said.push_back("request " + request[i]);
  }
  void ShowReply(const TextLines& reply, bool) override {
    for (size_t i = 0; i < reply.size(); ++i) said.push_back("reply " + reply[i]);
  }
  void AddLogLine(std::string_view text) override { said.push_back("log " + std::string(text)); }
  void ShowDataPath(std::string_view path) override { said.push_back("path " + std::string(path)); }
  void ShowClients(const std::vector<std::string>& clients) override {
    said.push_back("clients " + std::to_string(clients.size()));
  }
  void ShowInfo(std::string_view message, std::string_view caption) override {
    said.push_back("info " + std::string(caption) + ": " + std::string(message));
  }
  bool AskYesNo(std::string_view message, std::string_view) override {
    said.push_back("ask " + std::string(message));
    return false;
  }
  std::vector<std::string> said;
};

// One server: its data directory (the service tables, empty), its objects over a FaultyIo,
// its core on two free loopback ports, started as the event loop starts it.
class Server {
 public:
  explicit Server(std::string version, const ConnectionLimits& limits = {})
      : objects_(
            settings_, io_,
            [this](LinePriority, std::string_view line) { echoed.emplace_back(line); },
            [this](std::string_view where, std::string_view message) {
              reports.push_back(std::string(where) + ": " + std::string(message));
            }),
        port_(test::FreeLoopbackPort()),
        main_(objects_.Parts(), port_, test::FreeLoopbackPort(), limits) {
    std::filesystem::create_directories(dir_ / "Debug");
    test::WriteServiceShop(dir_.dir(), 0, 0);
    settings_.DataPath = dir_.dir();
    settings_.Version = std::move(version);
    objects_.view.Route(&view);
    main_.OnStarted = [this] { started_ = true; };
    main_.Create();
    main_.PostDeferredStart();
  }
  ~Server() {
    main_.Close();
    objects_.view.Route(nullptr);
  }

  // Runs the event loop until the deferred start has bound the data.
  bool WaitStarted() {
    return RunUntil([this] { return started_; });
  }
  // Sends one request and serves events until its reply is in.
  std::vector<std::string> Ask(test::LoopbackSocket& till, const std::string& request) {
    till.Send(request + "\r\n");
    std::vector<std::string> reply;
    RunUntil([&] {
      reply = till.ReadReply(std::chrono::milliseconds(5));
      return !reply.empty();
    });
    return reply;
  }
  template <typename F>
  static bool RunUntil(F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }

  uint16_t Port() const { return port_; }
  std::string StatusLog() const {
    const std::vector<uint8_t> bytes = test::FileBytes(dir_ / "Debug" / "STATUS.TXT");
    return std::string(bytes.begin(), bytes.end());
  }
  const std::filesystem::path& Dir() const { return dir_.path(); }
  ServerObjects& Objects() { return objects_; }
  ServerMain& Main() { return main_; }

  test::FaultyIo io_;
  RecordingOperator view;
  std::vector<std::string> echoed;   // the status log's echo
  std::vector<std::string> reports;  // the application's error handler

 private:
  test::TempDir dir_;
  ServerSettings settings_;
  ServerObjects objects_;
  uint16_t port_;
  ServerMain main_;
  bool started_ = false;
};

class WholeServerTest : public ::testing::Test {
 protected:
  test::CoreApplication app_;
};

TEST_F(WholeServerTest, RepliesTheOperatorAndTheLogOfARealRequestRound) {
  Server server("21.07.26");
  ASSERT_TRUE(server.WaitStarted());
  test::LoopbackSocket till(server.Port());

  const std::vector<std::string> now = server.Ask(till, "NOW");
  ASSERT_EQ(now.size(), 3u);
  EXPECT_THAT(now[0], StartsWith("TIME\xA6"));
  EXPECT_THAT(now[2], StartsWith("STAT\xA6OK\xA6"));
  EXPECT_THAT(server.Ask(till,
                         "VERS\xA6"
                         "15.17.22"),
              ElementsAre("VERS\xA6"
                          "21.07.26",
                          "STAT\xA6Tillona version needs to be at least 15.17.23"));
  EXPECT_THAT(server.Ask(till, "foo"), ElementsAre("STAT\xA6Unknown Command - \"FOO\""));
  // The families of both modules were registered by the root: each answers for itself.
  EXPECT_THAT(server.Ask(till, "CLUB\xA6SUMMARY").back(), StartsWith("STAT\xA6OK"));
  EXPECT_THAT(server.Ask(till, "DBF\xA6READ\xA6TRACKER").back(), StartsWith("STAT\xA6OK"));

  const std::vector<std::string>& said = server.view.said;
  EXPECT_THAT(said, Contains("log Set Data Path : " + server.Dir().string() + "/"));
  EXPECT_THAT(said, Contains(AllOf(StartsWith("log Fidora : V21.07.26 - listening on ports "),
                                   HasSubstr(std::to_string(server.Port())))));
  EXPECT_THAT(said, Contains("clients 1"));
  EXPECT_THAT(said, Contains("request VERS\xA6"
                             "15.17.22"));
  EXPECT_THAT(said, Contains("reply STAT\xA6Unknown Command - \"FOO\""));
  EXPECT_EQ(server.Objects().activity.Requests(), 5u);
  EXPECT_EQ(server.Objects().activity.ErrorReplies(), 2u);
  EXPECT_THAT(
      server.Objects().commands.Words(),
      testing::UnorderedElementsAre("VERS", "NOW", "GLOBAL", "REINDEX", "FILE", "NAME", "HELP",
                                    "DBF", "SHOPPER", "CLUB", "VOUCHER", "STOCK", "DEBTOR"));

  // The table module's creation asks this server's operator before it replaces a table; No
  // leaves the table as it is.
  TDM& dm = server.Objects().dm;
  dm.tWork.SetTableName("TRACKER.DBF");
  dm.tCreate.CreateFields = {"X;C;5;0"};
  EXPECT_FALSE(dm.tCreate.Execute());
  EXPECT_THAT(said, Contains("ask Table exists.  Do you want to overwrite?"));
  EXPECT_THAT(server.Ask(till, "DBF\xA6READ\xA6TRACKER").back(), StartsWith("STAT\xA6OK"));

  // The shutdown line goes through the server's FileIo: when its file cannot be opened the
  // error reaches the server's own error handler, and the echo has the line all the same.
  server.io_.FailNext(test::FaultyIo::kOpen, 1, EACCES);
  server.Main().Close();
  till.Close();
  server.Main().Destroy();
  EXPECT_THAT(server.reports, ElementsAre(AllOf(StartsWith("Destroy: Cannot open file \""),
                                                HasSubstr("STATUS.TXT"))));
  EXPECT_THAT(server.echoed, Contains("Server Shutdown"));
  EXPECT_EQ(server.StatusLog().find("Server Shutdown"), std::string::npos) << server.StatusLog();
}

TEST_F(WholeServerTest, AStatusLogWithoutItsFolderIsToldToThatServersOperatorOnly) {
  ConnectionLimits limits;
  limits.max_unread = 1000;
  Server first("21.07.26", limits), second("22.01.03", limits);
  ASSERT_TRUE(first.WaitStarted());
  ASSERT_TRUE(second.WaitStarted());
  test::LoopbackSocket till_one(first.Port()), till_two(second.Port());
  EXPECT_EQ(first.Ask(till_one, "VERS").front(),
            "VERS\xA6"
            "21.07.26");
  EXPECT_EQ(second.Ask(till_two, "VERS").front(),
            "VERS\xA6"
            "22.01.03");

  // A terminal of the first server passes the unread limit: the server closes it and writes
  // that to its log, which has lost its folder, so its operator is told; the second server's
  // operator hears nothing and its log has no such line.
  std::filesystem::remove_all(first.Dir() / "Debug");
  const size_t second_said = second.view.said.size();
  till_one.Send(std::string(2000, 'a'));
  ASSERT_TRUE(
      Server::RunUntil([&] { return till_one.ClosedByPeer(std::chrono::milliseconds(5)); }));
  EXPECT_THAT(first.view.said,
              Contains("info Error: Could not save to status.txt - folder not found"));
  EXPECT_THAT(first.echoed, Contains(HasSubstr("closed: ")));
  EXPECT_EQ(second.view.said.size(), second_said);
  EXPECT_THAT(second.StatusLog(), testing::Not(HasSubstr("closed: ")));
  EXPECT_EQ(second.Ask(till_two, "NOW").size(), 3u);
  EXPECT_EQ(first.Objects().activity.Requests(), 1u);
  EXPECT_EQ(second.Objects().activity.Requests(), 2u);
}

}  // namespace
}  // namespace fidora
