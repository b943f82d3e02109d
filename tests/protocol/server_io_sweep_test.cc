// The transaction log and FILE against every call they make through the I/O seam failing in
// turn: the answer is always one the commands document (a log that cannot be written goes to
// the application's error handler; FILE answers "does not exist!" or "would be over-written!"
// when it cannot tell), never a crash, never a record said to be written that is not, and
// never a PUT waved through over a file that may be there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "protocol/application_errors.h"
#include "protocol/rx_tx.h"
#include "protocol/server_settings.h"
#include "recording_connection.h"
#include "server/global_commands.h"
#include "server/transaction_log.h"
#include "support/call_counting_io.h"
#include "support/temp_dir.h"

namespace fidora {
namespace {

using test::CallCountingIo;

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `act` once counting the seam's calls, then once with each of them failing.
template <typename Act>
void SweepCalls(CallCountingIo& io, Act&& act) {
  io.Arm(CallCountingIo::Mode::kCount, 0);
  act(false);
  const int64_t calls = io.calls();
  ASSERT_GT(calls, 0);
  for (int64_t at = 1; at <= calls; ++at) {
    SCOPED_TRACE("failing call " + std::to_string(at) + " of " + std::to_string(calls));
    io.Arm(CallCountingIo::Mode::kFailOnce, at);
    act(true);
    EXPECT_TRUE(io.fired());
  }
  io.Disarm();
}

TEST(ServerIoSweepTest, ATransactionLogRecordIsWrittenWholeOrReportedAsNotWritten) {
  test::TempDir dir;
  const std::filesystem::path old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::vector<std::string> errors;
  ApplicationErrors handler([&](std::string_view where, std::string_view message) {
    errors.push_back(std::string(where) + ": " + std::string(message));
  });
  CallCountingIo io;
  TransactionLog log(io, handler, true);
  const std::string record =
      "IN\r\nSHOPPER\xA6SEQ\xA6"
      "1\r\n\r\n";
  SweepCalls(io, [&](bool) {
    const std::string before = FileText("tx.log");
    errors.clear();
    log.LogTransaction(TextLines{"SHOPPER\xA6SEQ\xA6"
                                 "1"},
                       "IN");
    const std::string after = FileText("tx.log");
    if (errors.empty()) {
      EXPECT_EQ(after, before + record);  // said nothing: the record is there, whole
    } else {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_TRUE(errors[0].rfind("LogTransaction: Cannot open file \"tx.log\". ", 0) == 0 ||
                  errors[0].rfind("LogTransaction: Cannot write to \"tx.log\". ", 0) == 0)
          << errors[0];
      EXPECT_EQ(after, before);
    }
  });
  std::filesystem::current_path(old_cwd);
}

// FILE's reply with every look-up failing in turn.
class FileSweepTest : public ::testing::Test {
 protected:
  FileSweepTest() {
    std::filesystem::create_directory(dir_.path() / "sub");
    std::ofstream(dir_.path() / "sub" / "Prices.txt") << "0123456789";
    settings_.DataPath = dir_.dir();
  }

  TextLines File(const std::string& request) {
    TRxTx rx;
    rx.Socket = std::make_shared<test::RecordingConnection>();
    rx.Request() = TextLines{request};
    rx.LineIndex = 0;
    Net_File(rx, settings_, io_);
    sent_file_ = rx.SendFileName;
    return rx.Reply();
  }

  test::TempDir dir_;
  ServerSettings settings_;
  CallCountingIo io_;
  std::string sent_file_;
};

TEST_F(FileSweepTest, GetSendsTheFileOrSaysItDoesNotExist) {
  const std::string request = "FILE\xA6GET\xA6SUB\\prices.TXT";
  const std::string real = std::filesystem::canonical(dir_.path() / "sub" / "Prices.txt").string();
  SweepCalls(io_, [&](bool failing) {
    const TextLines reply = File(request);
    ASSERT_FALSE(reply.empty());
    if (reply.size() == 2) {
      EXPECT_EQ(reply[0], request);
      EXPECT_EQ(reply[1].rfind("STAT\xA6OK\xA6", 0), 0u) << reply[1];
      EXPECT_EQ(sent_file_, real);
    } else {
      EXPECT_TRUE(failing);
      EXPECT_EQ(reply, TextLines{"FILE\xA6"
                                 "FAIL\xA6SUB\\prices.TXT does not exist!"});
      EXPECT_EQ(sent_file_, "");
    }
  });
}

TEST_F(FileSweepTest, PutNeverWavesANameThroughThatMayBeTaken) {
  SweepCalls(io_, [&](bool) {
    EXPECT_EQ(File("FILE\xA6PUT\xA6sub/PRICES.txt"),
              TextLines{"FILE\xA6"
                        "FAIL\xA6sub/PRICES.txt would be over-written!"});
  });
  // A free name is free, or may be taken when the look-up failed; never an error of another kind.
  SweepCalls(io_, [&](bool failing) {
    const TextLines reply = File("FILE\xA6PUT\xA6sub/new.txt");
    if (!reply.empty()) {
      EXPECT_TRUE(failing);
      EXPECT_EQ(reply, TextLines{"FILE\xA6"
                                 "FAIL\xA6sub/new.txt would be over-written!"});
    }
  });
}

TEST_F(FileSweepTest, GetOfAMissingFileSaysSoWhateverFails) {
  SweepCalls(io_, [&](bool) {
    EXPECT_EQ(File("FILE\xA6GET\xA6sub/missing.txt"),
              TextLines{"FILE\xA6"
                        "FAIL\xA6sub/missing.txt does not exist!"});
  });
}

}  // namespace
}  // namespace fidora
