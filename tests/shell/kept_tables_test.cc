// The real server keeps the modules' tables open between requests. Between two requests a
// program of the terminals' kind may open them exclusively, pack a table and rebuild its
// indexes in place, rename a new table over the old one or append records in its own order; the
// next request sees exactly what that program left, as if the server had opened the files anew.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/byte_order.h"
#include "shopper/shopper_fixture.h"
#include "support/child_pipes.h"
#include "support/file_bytes.h"
#include "support/foreign_appender.h"
#include "support/shop_server.h"

namespace fidora::test {
namespace {

// A program of the terminals' kind in a child process, doing one step on the shop's files each
// time the test asks, with plain system calls as that runtime does (no part of our engine):
//   open|PATH        open read-write and flock(LOCK_EX|LOCK_NB): an exclusive open
//   pack|PATH|N      in place: record N removed, the later ones moved up, the new count in the
//                    header, the end-of-file mark, the file truncated
//   copy|FROM|PATH   FROM's bytes written over PATH in place (same inode), PATH truncated
//   close            every file closed, and with that its exclusive locks gone
// Each step answers "ok" or what failed.
class Terminal {
 public:
  Terminal() {
    if (pipes_.Fork()) ChildMain();
  }
  ~Terminal() {
    close(pipes_.to_child[1]);  // the child ends when its commands end
    close(pipes_.from_child[0]);
    int status = 0;
    waitpid(pipes_.pid, &status, 0);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  std::string Do(const std::string& command) {
    const std::string line = command + "\n";
    if (write(pipes_.to_child[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return "the terminal is gone";
    return ReadLine(pipes_.from_child[0]);
  }

 private:
  static std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }

  [[noreturn]] void ChildMain() {
    for (std::string line; !(line = ReadLine(pipes_.to_child[0])).empty();) {
      std::string answer;
      try {
        answer = Step(line);
      } catch (const std::exception& e) {
        answer = e.what();
      }
      answer += "\n";
      if (write(pipes_.from_child[1], answer.data(), answer.size()) < 0) break;
    }
    _exit(0);
  }

  std::string Step(const std::string& line) {
    const std::vector<std::string> word = Split(line);
    if (word[0] == "open") {
      const int fd = open(word[1].c_str(), O_RDWR);
      if (fd < 0) return "cannot open " + word[1];
      if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return "cannot open exclusively " + word[1];
      }
      files_[word[1]] = fd;
    } else if (word[0] == "pack") {
      Pack(Opened(word[1]), static_cast<uint32_t>(std::stoul(word[2])));
    } else if (word[0] == "copy") {
      const std::string bytes = ReadFile(word[1]);
      const int fd = Opened(word[2]);
      WriteAt(fd, bytes, 0);
      if (ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return "cannot truncate";
    } else if (word[0] == "close") {
      for (const auto& [path, fd] : files_) close(fd);
      files_.clear();
    } else {
      return "unknown step " + line;
    }
    return "ok";
  }

  static void Pack(int fd, uint32_t removed) {
    uint8_t header[12];
    if (pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
      throw std::runtime_error("cannot read the header");
    const uint32_t count = GetU32(header + 4);
    const uint16_t header_length = GetU16(header + 8), record_length = GetU16(header + 10);
    std::string records(size_t{count} * record_length, '\0');
    if (pread(fd, records.data(), records.size(), header_length) !=
        static_cast<ssize_t>(records.size()))
      throw std::runtime_error("cannot read the records");
    records.erase(size_t{removed - 1} * record_length, record_length);
    WriteAt(fd, records + "\x1A", header_length);
    uint8_t new_count[4];
    PutU32(new_count, count - 1);
    WriteAt(fd, std::string(reinterpret_cast<char*>(new_count), 4), 4);
    if (ftruncate(fd, static_cast<off_t>(header_length + records.size() + 1)) != 0)
      throw std::runtime_error("cannot truncate");
  }

  int Opened(const std::string& path) const {
    const auto at = files_.find(path);
    if (at == files_.end()) throw std::runtime_error(path + " is not open");
    return at->second;
  }
  static void WriteAt(int fd, const std::string& bytes, off_t offset) {
    if (pwrite(fd, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("cannot write");
  }
  ChildPipes pipes_;
  std::map<std::string, int> files_;  // the child's
};

ino_t Inode(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

class KeptTables : public ShopperService {
 protected:
  void SetUp() override {
    ShopperService::SetUp();
    // The server trusts the names of a directory, and with them a kept table, only once the
    // directory has not changed for a second (a change in the same clock tick could hide
    // another): the shop was copied just now, so wait until its directory has settled.
    for (;;) {
      struct stat st {};
      ASSERT_EQ(stat(data_.c_str(), &st), 0);
      const auto ns = [](const timespec& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
      };
      const std::chrono::system_clock::time_point changed(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::max(ns(st.st_mtim), ns(st.st_ctim))));
      if (std::chrono::system_clock::now() - changed > std::chrono::milliseconds(1100)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // Whether the server has the file of the data directory open (a table kept between
  // requests has).
  bool ServerHasOpen(const std::string& file) const {
    const std::filesystem::path fds = "/proc/" + std::to_string(server_->pid()) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds)) {
      std::error_code error;
      if (std::filesystem::read_symlink(fd.path(), error) == data_ / file) return true;
    }
    return false;
  }

  std::string Path(const std::string& file) const { return (data_ / file).string(); }

  // The terminal opens the files exclusively, each of which must be granted.
  void OpenExclusively(Terminal& terminal, const std::vector<std::string>& files) {
    for (const std::string& file : files) EXPECT_EQ(terminal.Do("open|" + Path(file)), "ok");
  }

  // The shopper table's record numbers, numbers and dollars, as DBF READ answers.
  std::vector<std::string> NumbersAndDollars() {
    return WithoutTime(AskBlock({"DBF|READ|TRACKER", "FIELDS=ACCOUNTNUM|DOLLAVAIL", "RECNO=1"}));
  }
  static std::vector<std::string> NumbersAndDollarsReply(const std::vector<std::string>& rows) {
    std::vector<std::string> reply = {"DBF|READ|TRACKER", "DATA",
                                      "ACCOUNTNUM;C;16;0|DOLLAVAIL;N;10;2|RECNO;N;8;0"};
    reply.insert(reply.end(), rows.begin(), rows.end());
    reply.insert(reply.end(), {"|DATA", "STAT|OK|"});
    return reply;
  }

  // Every index file of the shopper table, built by the table tool for the table as it is now
  // (read beside it in `scratch`, so an exclusive open of the table does not stand in the way).
  std::vector<std::string> RebuiltShopperIndexes(const std::filesystem::path& scratch) {
    std::filesystem::copy_file(data_ / "TRACKER.DBF", scratch / "TRACKER.DBF");
    std::vector<std::string> built;
    for (const auto& [file, key] : SmallShopTables()[0].indexes) {
      const ProgramResult r = RunProgram(TableTool(), {"index", (scratch / "TRACKER.DBF").string(),
                                                       (scratch / file).string(), key});
      EXPECT_EQ(r.status, 0) << r.err;
      built.push_back(file);
    }
    return built;
  }

  // Field offsets in a shopper record (after the deletion flag): ACCOUNTNUM C 16, and
  // DOLLAVAIL N 10.2 after the eight character fields.
  static constexpr off_t kNumber = 1, kDollars = 167;

  // Writes bytes into the first record of a shopper table at a field's offset, as a terminal
  // changes a record in place.
  static void WriteIntoFirstShopper(const std::filesystem::path& table, off_t field,
                                    const std::string& bytes) {
    const std::vector<uint8_t> header = FileBytes(table);
    const int fd = open(table.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << table;
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), U16(header, 8) + field),
              static_cast<ssize_t>(bytes.size()));
    close(fd);
  }

  // Renames a file written beside one of the data directory over it, after giving it the old
  // file's times: only its identity tells the two apart.
  void RenameOver(const std::filesystem::path& beside, const std::string& file) {
    struct stat old {};
    ASSERT_EQ(stat((data_ / file).c_str(), &old), 0);
    const timespec times[2] = {old.st_atim, old.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, beside.c_str(), times, 0), 0);
    std::filesystem::rename(beside, data_ / file);
  }

  static constexpr const char* kPayBack = "SHOPPER|DOLLARS|1002|99|-10.00|20.00";
};

// While a terminal has the shopper table or its number index open exclusively, DOLLARS gets the
// error line the server gave when it opened the table for every request; each time the
// terminal closes, the next DOLLARS is done and nothing of the refused ones was written.
TEST_F(KeptTables, ExclusiveOpensBetweenRequestsSucceedAndRefuseDollarsMeanwhile) {
  ASSERT_EQ(WithoutTime(Ask("SHOPPER|DOLLARS|1001|120.00|2.00|118.00")),
            (std::vector<std::string>{"SHOPPER|DOLLARS|1001", "BONUS|TRUE", "STAT|OK|"}));
  ASSERT_TRUE(ServerHasOpen("TRACKER.DBF") && ServerHasOpen("TRAKNUM.NTX"));
  const std::vector<std::string> paid = {"SHOPPER|DOLLARS|1002", "STAT|OK|"};
  struct Case {
    std::vector<std::string> held;
    std::string named;  // the file the error line names
  };
  const std::vector<Case> cases = {{{"TRACKER.DBF"}, "TRACKER.DBF"},
                                   {{"TRAKNUM.NTX"}, "TRAKNUM.NTX"},
                                   {{"TRACKER.DBF", "TRAKNUM.NTX"}, "TRACKER.DBF"}};
  int dollars = 5;
  for (const Case& c : cases) {
    Terminal terminal;
    OpenExclusively(terminal, c.held);
    EXPECT_EQ(Ask(kPayBack), std::vector<std::string>{"STAT|TSDM.SHOPPER_Dollars - Access denied "
                                                      "to file " +
                                                      Path(c.named)})
        << c.named;
    EXPECT_EQ(terminal.Do("close"), "ok");
    EXPECT_EQ(WithoutTime(Ask(kPayBack)), paid) << c.named;
    dollars += 10;
    EXPECT_EQ(Shopper("1002")["DOLLAVAIL"], std::to_string(dollars)) << c.named;
  }
  ExpectIndexesExact("TRACKER.DBF");
}

// The terminal packs the shopper table in place (the second shopper removed, the others moved
// up) and rebuilds every index file in place: the server finds the moved shopper at its new
// record, does not find the removed one, and shows no stale record.
TEST_F(KeptTables, PackInPlaceBetweenRequestsIsSeenByTheNextRequests) {
  ASSERT_EQ(WithoutTime(Ask("SHOPPER|DOLLARS|1001|120.00|2.00|118.00")),
            (std::vector<std::string>{"SHOPPER|DOLLARS|1001", "BONUS|TRUE", "STAT|OK|"}));
  ASSERT_EQ(Shopper("1002")["DOLLAVAIL"], "5");
  ASSERT_EQ(Shopper("1006")["DOLLAVAIL"], "0");
  ASSERT_TRUE(ServerHasOpen("TRACKER.DBF") && ServerHasOpen("TRAKNUM.NTX"));
  const std::vector<std::string> before = Records("TRACKER.DBF");
  const ino_t table_inode = Inode(data_ / "TRACKER.DBF");
  const ino_t index_inode = Inode(data_ / "TRAKNUM.NTX");

  std::vector<std::string> files = {"TRACKER.DBF"};
  for (const auto& index : SmallShopTables()[0].indexes) files.push_back(index.first);
  {
    Terminal terminal;
    OpenExclusively(terminal, files);
    ASSERT_EQ(terminal.Do("pack|" + Path("TRACKER.DBF") + "|2"), "ok");
    TempDir scratch;
    for (const std::string& index : RebuiltShopperIndexes(scratch.path()))
      EXPECT_EQ(terminal.Do("copy|" + (scratch.path() / index).string() + "|" + Path(index)), "ok");
  }
  EXPECT_EQ(Inode(data_ / "TRACKER.DBF"), table_inode);
  EXPECT_EQ(Inode(data_ / "TRAKNUM.NTX"), index_inode);
  std::vector<std::string> packed = before;
  packed.erase(packed.begin() + 1);
  ASSERT_EQ(Records("TRACKER.DBF"), packed);
  ExpectIndexesExact("TRACKER.DBF");

  EXPECT_EQ(NumbersAndDollars(),
            NumbersAndDollarsReply({"1001|5|1", "ABC|0|2", "1004|1|3", "1005|0|4", "1006|0|5"}));
  // The removed shopper: echoed, and no other record written in its place.
  EXPECT_EQ(WithoutTime(Ask(kPayBack)),
            (std::vector<std::string>{"SHOPPER|DOLLARS|1002", "STAT|OK|"}));
  EXPECT_EQ(Records("TRACKER.DBF"), packed);
  EXPECT_EQ(Ask("SHOPPER|READEX|1002").size(), Ask("SHOPPER|READEX|9999").size());
  // The moved shopper, found and written at its new record.
  EXPECT_EQ(WithoutTime(Ask("SHOPPER|DOLLARS|1006|100|0|100")),
            (std::vector<std::string>{"SHOPPER|DOLLARS|1006", "BONUS|TRUE", "STAT|OK|"}));
  EXPECT_EQ(NumbersAndDollars(),
            NumbersAndDollarsReply({"1001|5|1", "ABC|0|2", "1004|1|3", "1005|0|4", "1006|5|5"}));
  EXPECT_EQ(WithoutTime(Ask("SHOPPER|SEQ|1006")),
            (std::vector<std::string>{"SHOPPER|SEQ|1006", "SEQ|1", "STAT|OK|"}));
  ExpectIndexesExact("TRACKER.DBF");
}

// A new shopper table written beside the old one and renamed over it, with the old one's size
// and times: the next requests read and write the new file.
TEST_F(KeptTables, TableRenamedOverBetweenRequestsIsTheOneReadNext) {
  ASSERT_EQ(Shopper("1001")["DOLLAVAIL"], "2");
  ASSERT_EQ(WithoutTime(Ask(kPayBack)),
            (std::vector<std::string>{"SHOPPER|DOLLARS|1002", "STAT|OK|"}));
  ASSERT_TRUE(ServerHasOpen("TRACKER.DBF"));
  const std::filesystem::path beside = data_ / "TRACKER.NEW";
  std::filesystem::copy_file(data_ / "TRACKER.DBF", beside);
  WriteIntoFirstShopper(beside, kDollars, "     77.00");
  RenameOver(beside, "TRACKER.DBF");
  EXPECT_EQ(Shopper("1001")["DOLLAVAIL"], "77");
  EXPECT_EQ(Shopper("1002")["DOLLAVAIL"], "15");
  EXPECT_EQ(WithoutTime(Ask(kPayBack)),
            (std::vector<std::string>{"SHOPPER|DOLLARS|1002", "STAT|OK|"}));
  EXPECT_EQ(NumbersAndDollars(), NumbersAndDollarsReply({"1001|77|1", "1002|25|2", "ABC|0|3",
                                                         "1004|1|4", "1005|0|5", "1006|0|6"}));
  ExpectIndexesExact("TRACKER.DBF");
}

// The first shopper's number changed in the table and a number index rebuilt beside and renamed
// over the old one: the next seeks go through the new index.
TEST_F(KeptTables, IndexRenamedOverBetweenRequestsIsTheOneSeekedNext) {
  ASSERT_EQ(Shopper("1001")["DOLLAVAIL"], "2");
  ASSERT_TRUE(ServerHasOpen("TRAKNUM.NTX"));
  WriteIntoFirstShopper(data_ / "TRACKER.DBF", kNumber, "1007            ");
  TempDir scratch;
  RebuiltShopperIndexes(scratch.path());
  std::filesystem::copy_file(scratch.path() / "TRAKNUM.NTX", data_ / "TRAKNUM.NEW");
  RenameOver(data_ / "TRAKNUM.NEW", "TRAKNUM.NTX");
  ExpectIndexesExact("TRACKER.DBF");
  const std::vector<std::string> records = Records("TRACKER.DBF");
  EXPECT_EQ(WithoutTime(Ask("SHOPPER|DOLLARS|1001|120.00|2.00|118.00")),
            (std::vector<std::string>{"SHOPPER|DOLLARS|1001", "STAT|OK|"}));
  EXPECT_EQ(Records("TRACKER.DBF"), records);
  EXPECT_EQ(WithoutTime(Ask("SHOPPER|DOLLARS|1007|120.00|2.00|118.00")),
            (std::vector<std::string>{"SHOPPER|DOLLARS|1007", "BONUS|TRUE", "STAT|OK|"}));
  EXPECT_EQ(Shopper("1007")["DOLLAVAIL"], "5");
}

// A terminal appends a purchase-log row in its own order between two DBF READs of the log: the
// second shows it.
TEST_F(KeptTables, DbfReadShowsTheRecordATerminalAppendedBetweenRequests) {
  const std::vector<std::string> request = {"DBF|READ|TRACKLOG", "FIELDS=ACCOUNTNUM|DOCKET",
                                            "RECNO=1"};
  const std::vector<std::string> before = WithoutTime(AskBlock(request));
  ASSERT_EQ(before.size(), 14u);  // the nine rows of the shop
  ASSERT_TRUE(ServerHasOpen("TRACKLOG.DBF"));
  {
    ForeignAppender other(
        Path("TRACKLOG.DBF"), {Path("TRACKLOG.NTX"), Path("TRAKHIST.NTX")},
        [](uint32_t i) { return PurchaseLogRow("2000", fmt::format("T{}", i)); }, PurchaseLogKey);
    EXPECT_EQ(other.Finish(), 10u);
  }
  std::vector<std::string> after = before;
  after.insert(after.end() - 2, "2000|T0|10");
  EXPECT_EQ(WithoutTime(AskBlock(request)), after);
  ExpectIndexesExact("TRACKLOG.DBF");
}

}  // namespace
}  // namespace fidora::test
