// A program of the terminals' kind appending to a table and its NTX files, in a child process,
// in the order their Clipper-dialect runtime keeps (as watched with strace), stopping between
// its steps for as long as the test likes:
//   1 header lock of the .dbf (classic POSIX write lock, F_SETLKW, at 1 000 000 000)
//   2 the new record's lock (1 000 000 000 + n)
//   3 a blank record at the end and the header with the new count
//   4 header lock released
//   5 the record's contents
//   6 for each index: index write lock, key inserted, pages and header (version + 1) written,
//     lock released
//   7 record lock released
// Its locks are classic POSIX locks on descriptors of its own, so they meet the server's OFD
// locks the way the other runtime's do. The B-tree insert of step 6 is the engine's index
// layer (with the child's classic locks); everything around it is the other program's order,
// not the table handler's append path.
#pragma once

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/file_io.h"
#include "engine/base/lock_protocol.h"
#include "engine/index/index_disk_storage.h"
#include "engine/index/ntx_check.h"
#include "engine/index/ntx_file.h"
#include "support/child_pipes.h"

namespace fidora::test {

class ForeignAppender {
 public:
  enum Step : int {
    kNone = 0,
    kHeaderLocked,
    kRecordLocked,
    kBlankWritten,
    kHeaderReleased,
    kContentsWritten,
    kKeysInserted,
    kRecordReleased,
  };
  // The bytes of the i-th appended record (deletion flag first, the table's record length).
  using RowMaker = std::function<std::string(uint32_t i)>;
  // The key value of an index's key expression for a record's bytes.
  using KeyMaker =
      std::function<IndexKeyValue(const std::string& key_expr, const std::string& row)>;

  // Starts the child: it opens the table and the index files shared, as the other runtime does.
  ForeignAppender(std::string table, std::vector<std::string> indexes, RowMaker rows, KeyMaker keys)
      : table_(std::move(table)),
        indexes_(std::move(indexes)),
        rows_(std::move(rows)),
        keys_(std::move(keys)) {
    if (pipes_.Fork()) ChildMain();
    EXPECT_EQ(Receive(), 0u) << "the other program could not open its files";
  }
  ~ForeignAppender() {
    if (pipes_.pid > 0) {
      Send('q');
      Reap();
    }
  }
  ForeignAppender(const ForeignAppender&) = delete;
  ForeignAppender& operator=(const ForeignAppender&) = delete;

  // Takes the current append (a new one when none runs) up to and including `step`; returns the
  // record number it is appending (0 before step 3).
  uint32_t RunTo(Step step) {
    Send('t');
    Send(static_cast<char>(step));
    return Receive();
  }
  // Completes the current append, if any.
  uint32_t Finish() { return RunTo(kRecordReleased); }
  // Stops for good where it is: the process ends, and with it its locks.
  void Vanish() {
    Send('x');
    Reap();
  }
  // Appends one record after another, pausing up to max_pause_us at random between the
  // steps, until StopLoop; returns how many it completed.
  void StartLoop(int max_pause_us) {
    Send('l');
    const uint32_t pause = static_cast<uint32_t>(max_pause_us);
    SendBytes(&pause, sizeof pause);
  }
  uint32_t StopLoop() {
    Send('s');
    return Receive();
  }
  // The child's exit status once it has ended (-1 while it runs).
  int exit_status() const { return exit_status_; }

 private:
  // What an index needs from the table, for one record: the key its expression gives.
  class RowKeys : public IndexTable {
   public:
    RowKeys(const KeyMaker& keys, const std::string& row) : keys_(keys), row_(row) {}
    std::unique_ptr<IndexExpression> Compile(const std::string& text) override {
      return std::make_unique<Expr>(*this, text);
    }
    bool FieldSize(const std::string&, uint16_t*, uint16_t*) override { return false; }
    uint32_t RecordCount() override { return 0; }
    uint32_t CurrentRecord() override { return current; }
    bool HasBeforeImage() override { return false; }
    bool RecordModified() override { return true; }
    void BuildFirst() override {}
    void BuildNext() override {}
    bool BuildAtEnd() override { return true; }
    std::unique_ptr<ScratchFile> OpenScratchFile() override { return nullptr; }
    bool ExactSeek() override { return true; }
    void Status(int, int, int) override {}
    uint32_t current = 0;

   private:
    class Expr : public IndexExpression {
     public:
      Expr(RowKeys& t, std::string text) : t_(t), text_(std::move(text)) {}
      IndexKeyValue Evaluate(bool) override { return t_.keys_(text_, t_.row_); }

     private:
      RowKeys& t_;
      std::string text_;
    };
    const KeyMaker& keys_;
    const std::string& row_;
  };

  // Classic POSIX locks, waited for: what the other runtime takes.
  class ClassicLockIo : public FileIoWrapper {
   public:
    ClassicLockIo() : FileIoWrapper(SystemFileIo()) {}
    int LockRange(int fd, short type, int64_t offset, int64_t length) override {
      return ClassicLock(fd, type, offset, length);
    }
  };

  static int ClassicLock(int fd, short type, int64_t offset, int64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    int r;
    while ((r = fcntl(fd, type == F_UNLCK ? F_SETLK : F_SETLKW, &fl)) != 0 && errno == EINTR) {
    }
    return r;
  }

  // ---- the child ----
  [[noreturn]] void ChildMain() {
    int status = 0;
    try {
      OpenFiles();
      Reply(0);
      Serve();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "other program: %s\n", e.what());
      status = 1;
    }
    _exit(status);
  }

  void OpenFiles() {
    dbf_ = open(table_.c_str(), O_RDWR);
    if (dbf_ < 0 || flock(dbf_, LOCK_SH | LOCK_NB) != 0)
      throw std::runtime_error("cannot open " + table_);
    // Opening an index evaluates its key once: on a blank record, as a new record starts.
    ReadHeader();
    row_.assign(record_length_, ' ');
    for (const std::string& path : indexes_) {
      auto storage = std::make_unique<IndexDiskStorage>(path, true, true, false, io_);
      const std::string name = storage->Name();
      index_tables_.push_back(std::make_unique<RowKeys>(keys_, row_));
      files_.push_back(
          TNtxFile::Open(*index_tables_.back(), std::move(storage), name, TxLokProtocol::ClipLock));
    }
  }

  void Serve() {
    for (;;) {
      switch (ReadCommand()) {
        case 't': {
          const Step until = static_cast<Step>(ReadCommand());
          // A new append starts when none runs; it ends at `until` or when it is complete.
          do DoStep();
          while (step_ != kNone && step_ < until);
          Reply(recno_);
          break;
        }
        case 'x':
          _exit(0);  // stopped for good: no step is finished, the kernel drops the locks
        case 'l':
          Loop();
          break;
        case 'q':
          while (step_ != kNone) DoStep();
          return;
        default:
          throw std::runtime_error("unknown command");
      }
    }
  }

  void Loop() {
    uint32_t max_pause = 0;
    ReadBytes(&max_pause, sizeof max_pause);
    std::mt19937 random(static_cast<uint32_t>(getpid()));
    uint32_t completed = 0;
    for (;;) {
      DoStep();
      if (step_ == kNone) {
        ++completed;
        pollfd p{pipes_.to_child[0], POLLIN, 0};
        if (poll(&p, 1, 0) == 1) break;
      }
      if (max_pause > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (max_pause + 1)));
    }
    if (ReadCommand() != 's') throw std::runtime_error("loop not stopped");
    Reply(completed);
  }

  // One step of the append; after the last the next call starts a new one.
  void DoStep() {
    const Step next = step_ == kRecordReleased ? kHeaderLocked : static_cast<Step>(step_ + 1);
    switch (next) {
      case kHeaderLocked:
        Lock(dbf_, F_WRLCK, HeaderLockRange(TxLokProtocol::ClipLock));
        row_ = rows_(appended_);
        recno_ = 0;
        break;
      case kRecordLocked:
        ReadHeader();
        recno_ = count_ + 1;
        Lock(dbf_, F_WRLCK, RecordLockRange(TxLokProtocol::ClipLock, recno_, 0, 0, false));
        break;
      case kBlankWritten: {
        std::string blank(record_length_, ' ');
        blank.push_back('\x1A');
        WriteAt(blank, RecordOffset(recno_));
        uint8_t count[4];
        PutU32(count, recno_);
        WriteAt(std::string(reinterpret_cast<char*>(count), 4), 4);
        break;
      }
      case kHeaderReleased:
        Lock(dbf_, F_UNLCK, HeaderLockRange(TxLokProtocol::ClipLock));
        break;
      case kContentsWritten:
        if (row_.size() != record_length_) throw std::runtime_error("row of the wrong length");
        WriteAt(row_, RecordOffset(recno_));
        break;
      case kKeysInserted:
        for (size_t i = 0; i < files_.size(); ++i) {
          index_tables_[i]->current = recno_;
          files_[i]->LockIndex();
          files_[i]->AddRecordKey(recno_);
          files_[i]->Flush();
          files_[i]->UnlockIndex();
        }
        break;
      case kRecordReleased:
        Lock(dbf_, F_UNLCK, RecordLockRange(TxLokProtocol::ClipLock, recno_, 0, 0, false));
        ++appended_;
        step_ = kNone;
        return;
      case kNone:
        break;
    }
    step_ = next;
  }

  void ReadHeader() {
    uint8_t h[12];
    if (pread(dbf_, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h))
      throw std::runtime_error("header");
    count_ = GetU32(h + 4);
    header_length_ = GetU16(h + 8);
    record_length_ = GetU16(h + 10);
  }
  uint64_t RecordOffset(uint32_t n) const {
    return header_length_ + uint64_t{n - 1} * record_length_;
  }
  void WriteAt(const std::string& bytes, uint64_t offset) {
    if (pwrite(dbf_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write");
  }
  static void Lock(int fd, short type, LockedRange r) {
    if (ClassicLock(fd, type, static_cast<int64_t>(r.offset), static_cast<int64_t>(r.length)) != 0)
      throw std::runtime_error("lock");
  }

  char ReadCommand() {
    char c;
    ReadBytes(&c, 1);
    return c;
  }
  void ReadBytes(void* out, size_t n) {
    if (read(pipes_.to_child[0], out, n) != static_cast<ssize_t>(n)) _exit(0);  // the test ended
  }
  void Reply(uint32_t value) {
    if (write(pipes_.from_child[1], &value, sizeof value) != sizeof value) _exit(1);
  }

  // ---- the test's side ----
  void Send(char c) { SendBytes(&c, 1); }
  void SendBytes(const void* bytes, size_t n) {
    ASSERT_EQ(write(pipes_.to_child[1], bytes, n), static_cast<ssize_t>(n));
  }
  uint32_t Receive() {
    uint32_t value = 0;
    if (read(pipes_.from_child[0], &value, sizeof value) != sizeof value) {
      ADD_FAILURE() << "the other program ended early";
      Reap();
    }
    return value;
  }
  void Reap() {
    if (pipes_.pid <= 0) return;
    int status = 0;
    waitpid(pipes_.pid, &status, 0);
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    pipes_.pid = -1;
  }

  std::string table_;
  std::vector<std::string> indexes_;
  RowMaker rows_;
  KeyMaker keys_;
  ChildPipes pipes_;
  int exit_status_ = -1;

  // The child's state.
  ClassicLockIo io_;
  int dbf_ = -1;
  std::vector<std::unique_ptr<RowKeys>> index_tables_;
  std::vector<std::unique_ptr<TNtxFile>> files_;
  Step step_ = kNone;
  std::string row_;
  uint32_t appended_ = 0, recno_ = 0, count_ = 0;
  uint32_t header_length_ = 0, record_length_ = 0;
};

// A purchase-log row as the other program writes it: ACCOUNTNUM C16, SALEDATE D8, PRODCODE C13,
// GROUP N3, DESCRIPTIO C30, DOCKET C10, AMOUNT N10.2, QTY N6. A RowMaker's rows for TRACKLOG.
inline std::string PurchaseLogRow(const std::string& account, const std::string& docket) {
  return fmt::format(" {:<16}{}{:<13}{:>3}{:<30}{:<10}{:>10}{:>6}", account, "20260301", "P1", 1,
                     "Other program", docket, "1.00", 1);
}

// The keys of TRACKLOG.NTX ("UPPER(ACCOUNTNUM)") and TRAKHIST.NTX
// ("(UPPER(ACCOUNTNUM)+DTOS(SALEDATE))") for a purchase-log row, whose first fields are
// ACCOUNTNUM C 16 and SALEDATE D 8 in every purchase log; upper case of table text changes the
// ASCII letters only, as the terminals' software does. A KeyMaker for the purchase log.
inline IndexKeyValue PurchaseLogKey(const std::string& key_expr, const std::string& row) {
  std::string account = row.substr(1, 16);
  for (char& c : account)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (key_expr == "UPPER(ACCOUNTNUM)") return IndexKeyValue::Text(account);
  if (key_expr == "(UPPER(ACCOUNTNUM)+DTOS(SALEDATE))")
    return IndexKeyValue::Text(account + row.substr(17, 8));
  throw std::runtime_error("no purchase-log key for " + key_expr);
}

}  // namespace fidora::test
