/*
 * Implements the file level of a DBF table. Open reads the 32-byte header and the field
 * descriptors into header_ and fields_, and sizes the record buffer, the before-image and the
 * modified flags to match. ReadRecord, WriteRecord and AppendRecord move the record buffer between
 * memory and disk, keep a before-image and call the handler hooks. Shared opens re-read the record
 * count from disk before they trust it, and the header goes back to disk either whole or as its
 * stamp alone. Record, header and file locks use ranges chosen by protocol_, and while
 * file_locked_ is set record locks nest and the header write waits for Unlock.
 */
#include "engine/dbf/dbf_file.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "engine/base/byte_order.h"
#include "engine/base/file_names.h"
#include "engine/base/scope_guard.h"
#include "engine/base/xb_error.h"
#include "engine/dbf/dbf_date.h"
#include "engine/dbf/memo_file.h"
#include "engine/dbf/pack_files.h"

namespace fidora {
namespace {

// ParseFields looks at no more descriptors than this, however long the header claims to be.
constexpr uint32_t kMaxDescriptors = 4096;
// Bytes read at once when a table is opened: the header and the field descriptors of up to
// 126 fields.
constexpr size_t kHeaderReadAhead = 4096;

// Header byte 0 must be one of these values; ReadHeaderAndFields rejects any other as an invalid
// header.
bool KnownVersion(uint8_t v) {
  return v == 0x03 || v == 0x04 || v == 0x30 || v == 0x83 || v == 0x8B || v == 0xF5;
}

// Local date and the change stamp ((hour*64 + minute)*64 + second)*1024 + millisecond.
struct Now {
  std::tm tm{};
  uint32_t stamp = 0;
};

// The time comes from the FileIo, not the system clock. Milliseconds fit in 10 bits, and minutes
// and seconds in 6 bits each, so 13:05:07.250 packs as ((13*64+5)*64+7)*1024+250 = 54861050.
Now LocalNow(FileIo& io) {
  const auto since_epoch = io.Now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  Now now;
  const time_t secs = static_cast<time_t>(ms / 1000);
  localtime_r(&secs, &now.tm);
  const auto hour = static_cast<uint32_t>(now.tm.tm_hour);
  const auto minute = static_cast<uint32_t>(now.tm.tm_min);
  const auto second = static_cast<uint32_t>(now.tm.tm_sec);
  const auto millisecond = static_cast<uint32_t>(ms % 1000);
  now.stamp = ((hour * 64 + minute) * 64 + second) * 1024 + millisecond;
  return now;
}

// Writes the three header date bytes: the year modulo 100, month 1..12 and the day of the month.
void PutDate(uint8_t* p, const std::tm& tm) {
  p[0] = static_cast<uint8_t>(tm.tm_year % 100);
  p[1] = static_cast<uint8_t>(tm.tm_mon + 1);
  p[2] = static_cast<uint8_t>(tm.tm_mday);
}

}  // namespace

TDbfFile::TDbfFile(const std::string& path, bool shared, bool read_write, FileIo& io)
    : TDiskFile(WithDefaultExtension(path, ".DBF"), shared, read_write, io) {}

TDbfFile::~TDbfFile() {
  try {
    TDbfFile::Close();
  } catch (const std::exception&) {
    // A destructor cannot report; Close below has freed the handle anyway.
  }
}

std::string TDbfFile::table_name() const {
  return FileBaseName(path());
}

uint32_t TDbfFile::change_stamp() const {
  return GetU32(header_ + 16);
}

// A year byte below 80 is counted from 2000, any other from 1900: 5 gives 2005 and 95 gives 1995.
int64_t TDbfFile::last_update() const {
  int year = header_[1];
  year += year < 80 ? 2000 : 1900;
  return TxDBFDate::EncodeDay(year, header_[2], header_[3]);
}

// Opening an open table does nothing. If any check raises, the guard closes the disk file again,
// so a failed Open leaves the table closed.
void TDbfFile::Open() {
  if (is_open()) return;
  TDiskFile::Open();
  FailureGuard close([this] { TDiskFile::Close(); });
  ReadHeaderAndFields();
  // A pack stopped between its renames left the packed table with the old memo file.
  for (const DbfFieldDef& f : fields_)
    if (IsMemoType(f.type)) {
      // Runs once per open, and only for tables that have a memo-like field.
      FinishPackedMemoSwitch(path(), io());
      break;
    }
  close.Dismiss();
  // Fresh state for each open: the default protocol, no locks held, no current record.
  protocol_ = TxLokProtocol::Default;
  header_dirty_ = false;
  file_locked_ = false;
  header_locked_ = false;
  recno_ = 0;
  before_recno_ = 0;
  bof_ = eof_ = false;
}

bool TDbfFile::Suspend() {
  // Refuses while any record, file or header lock is held, on the table or on its memo file, so no
  // lock is left behind when the shares are released.
  if (!is_open() || !shared() || lock_count() > 0 || file_locked_ || header_locked_) return false;
  if (memo_ && memo_->lock_count() > 0) return false;
  if (read_ahead_) read_ahead_->Drop();
  for (TDiskFile* file : OpenDiskFiles()) file->ReleaseShare();
  return true;
}

bool TDbfFile::Resume() {
  // Stops at the first share that is refused; any shares retaken before it stay taken.
  for (TDiskFile* file : OpenDiskFiles())
    if (!file->RetakeShare()) return false;
  uint8_t fresh[kHeaderSize];
  if (Read(fresh, kHeaderSize, 0) != kHeaderSize) return false;
  // Only the version byte, the encryption byte and the two lengths must match. A different record
  // count is accepted and adopted, because other programs may have appended in the meantime.
  if (fresh[0] != header_[0] || fresh[15] != 0 || GetU16(fresh + 8) != header_length_ ||
      GetU16(fresh + 10) != record_length_)
    return false;
  std::memcpy(header_, fresh, kHeaderSize);
  record_count_ = GetU32(header_ + 4);
  header_dirty_ = false;
  recno_ = 0;
  before_recno_ = 0;
  bof_ = eof_ = false;
  return true;
}

std::vector<TDiskFile*> TDbfFile::OpenDiskFiles() {
  std::vector<TDiskFile*> files;
  // The table comes first, then the memo file.
  if (is_open()) files.push_back(this);
  if (memo_ && memo_->is_open()) files.push_back(memo_.get());
  return files;
}

void TDbfFile::ReadHeaderAndFields() {
  // One read brings the header with the field descriptors of any usual table.
  std::vector<uint8_t> start(kHeaderReadAhead);
  const size_t got = Read(start.data(), start.size(), 0);
  if (got < kHeaderSize)
    throw EXbError(XbErrorKind::kCorrupted, fmt::sprintf("Error on Read of file %s", path()));
  std::memcpy(header_, start.data(), kHeaderSize);
  if (!KnownVersion(header_[0]))
    throw EXbError(XbErrorKind::kCorrupted, fmt::sprintf("Table Header for %s is invalid", path()));
  if (header_[15] != 0)
    throw EXbError(XbErrorKind::kAccessDenied,
                   fmt::sprintf("No Password for encrypted file %s", path()));
  record_count_ = GetU32(header_ + 4);
  header_length_ = GetU16(header_ + 8);
  record_length_ = GetU16(header_ + 10);
  // Lengths that cannot hold a descriptor terminator or a deletion flag would make every
  // offset below meaningless.
  if (header_length_ < kHeaderSize + 1 || record_length_ < 1)
    throw EXbError(XbErrorKind::kCorrupted, fmt::sprintf("Table Header for %s is invalid", path()));
  // Holds the descriptors without the 0x0D terminator. With 3 fields, header_length is 32+96+1 =
  // 129 and the block is 96 bytes; the first read covers that, while 200 fields (header 6433) need
  // the second read from offset 32.
  std::vector<uint8_t> block(header_length_ - kHeaderSize - 1);
  if (got >= header_length_ - 1u)
    std::copy_n(start.begin() + kHeaderSize, block.size(), block.begin());
  else if (Read(block.data(), block.size(), kHeaderSize) != block.size())
    throw EXbError(XbErrorKind::kCorrupted, fmt::sprintf("Error on Read of file %s", path()));
  ParseFields(block);
  // The extra byte holds 0x1A, so AppendRecord writes the end-of-file marker together with the new
  // record.
  record_.assign(record_length_ + 1, ' ');
  record_[record_length_] = 0x1A;
  before_.assign(record_length_, ' ');
  // Slot 0 is the deletion flag and slots 1..field count are the fields.
  modified_.assign(fields_.size() + 1, 0);
}

void TDbfFile::ParseFields(const std::vector<uint8_t>& block) {
  fields_.clear();
  const size_t count = std::min<size_t>(block.size() / 32, kMaxDescriptors);
  // Byte 0 of each record is the deletion flag, so the first field starts at offset 1.
  uint32_t offset = 1;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* d = block.data() + 32 * i;
    if (d[0] == 0x0D) break;  // a header longer than its descriptors
    DbfFieldDef f;
    const auto* name = reinterpret_cast<const char*>(d);
    f.name.assign(name, strnlen(name, 11));
    f.type = static_cast<char>(d[11]);
    f.length = d[16];
    f.decimals = d[17];
    // For C fields the decimals byte is the high byte of the length: length 44 with decimals 1
    // gives 300.
    if (f.type == 'C') {
      f.length += 256u * f.decimals;
      f.decimals = 0;
    }
    f.offset = offset;
    f.number = static_cast<uint32_t>(i + 1);
    offset += f.length;
    // A field reaching past the record would read and write beyond the record buffer.
    if (offset > record_length_)
      throw EXbError(XbErrorKind::kCorrupted,
                     fmt::sprintf("Table Header for %s is invalid", path()));
    fields_.push_back(std::move(f));
  }
}

void TDbfFile::Close() {
  if (!is_open()) return;
  std::exception_ptr failure;
  // Errors from the lock release or the header write are kept, so the header lock, the memo file
  // and the handle are still released; the first error is rethrown at the end.
  try {
    if (file_locked_) ReleaseLocks();  // writes the header through Unlock
    if (!shared() && read_write() && header_dirty_) WriteHeader(true);
  } catch (...) {
    failure = std::current_exception();
  }
  HeaderUnlock();
  if (memo_) memo_->Close();
  memo_.reset();
  file_locked_ = false;
  TDiskFile::Close();
  if (failure) std::rethrow_exception(failure);
}

void TDbfFile::Flush() {
  TDiskFile::Flush();
  if (memo_) memo_->Flush();
  FilesFlushed();
}

void TDbfFile::Rename(const std::string& new_name) {
  const std::string new_path = WithDefaultExtension(new_name, ".DBF");
  // The old memo path comes from the table path before the rename; after the rename path() gives
  // the new name.
  const std::string old_memo = ChangeFileExtension(path(), ".dbt");
  const bool memo_was_open = memo_ != nullptr;
  if (memo_) memo_->Close();
  memo_.reset();
  TDiskFile::Rename(new_path);
  // The memo file follows the table, whether or not it was in use.
  TMemoFile memo(old_memo, shared(), read_write(), io());
  if (memo.exists()) {
    memo.Open();
    memo.Rename(ChangeFileExtension(path(), ".dbt"));
    memo.Close();
  }
  // The memo file is reopened only when it was in use before.
  if (memo_was_open) Memo();
}

bool TDbfFile::Unlock() {
  // WriteHeader without force skips while the file lock is held, so the full header goes out as
  // the last nesting level is released (lock_count 1 before the unlock).
  if (file_locked_ && lock_count() == 1) WriteHeader(true);
  const bool ok = TDiskFile::Unlock();
  if (lock_count() <= 0) file_locked_ = false;
  return ok;
}

void TDbfFile::RefreshHeader() {
  // While this open holds the file lock nobody else can append, and the header on disk
  // lags behind (it is written at the unlock): the own copy is the truth then.
  if (!shared() || !is_open() || file_locked_) return;
  uint8_t fresh[kHeaderSize];
  if (Read(fresh, kHeaderSize, 0) != kHeaderSize)
    throw EXbError(XbErrorKind::kCorrupted, fmt::sprintf("Error on Read of file %s", path()));
  // Only the record count (bytes 4-7) and the change stamp (bytes 16-19) are taken; the version,
  // lengths and date stay as this open has them.
  std::memcpy(header_ + 4, fresh + 4, 4);
  std::memcpy(header_ + 16, fresh + 16, 4);
  record_count_ = GetU32(header_ + 4);
}

void TDbfFile::ThrowRecordNumber(int64_t n) const {
  throw EXbError(XbErrorKind::kNotFound,
                 fmt::sprintf("Record number %d is not in table %s", n, path()));
}

bool TDbfFile::ReadRecord(int64_t n) {
  // An empty count may be stale, since another program may have appended, so it is re-read once
  // before the table is treated as empty.
  if (record_count_ == 0) RefreshHeader();
  if (record_count_ == 0) {
    bof_ = eof_ = true;
    return false;
  }
  switch (n) {
    case kRecSame:
      // With no current record nothing is read, and bof_ and eof_ are left as they are.
      if (recno_ == 0) return false;
      n = recno_;
      break;
    case kRecLast:
      n = record_count_;
      break;
    case kRecFirst:
      n = 1;
      break;
    case kRecPrevious:
      if (recno_ <= 1) {
        bof_ = true;
        return false;
      }
      n = recno_ - 1;
      break;
    case kRecNext:
      // From no current record (recno_ 0) this reads record 1.
      n = int64_t{recno_} + 1;
      break;
    default:
      if (n <= 0) ThrowRecordNumber(n);
  }
  // With 10 records, 11 sets eof_ after a refresh and 12 raises, unless the refresh shows that
  // more records exist.
  if (n > record_count_) {
    RefreshHeader();
    if (n > int64_t{record_count_} + 1) ThrowRecordNumber(n);
    if (n == int64_t{record_count_} + 1) {
      eof_ = true;
      return false;
    }
  }
  const auto rec = static_cast<uint32_t>(n);
  if (ReadRecordBytes(record_.data(), rec) != record_length_)
    throw EXbError(XbErrorKind::kCorrupted, fmt::sprintf("Error on Read of file %s", path()));
  recno_ = rec;
  bof_ = eof_ = false;
  // A freshly read record has no modified fields; its before-image is taken after the hook has
  // run.
  std::fill(modified_.begin(), modified_.end(), 0);
  RecordRead();
  KeepBeforeImage(rec);
  return true;
}

size_t TDbfFile::ReadRecordBytes(char* buffer, uint32_t n) {
  // Without a read-ahead buffer the record is read straight from the file; otherwise the buffer is
  // given a reader for the bytes it does not hold.
  if (!read_ahead_) return Read(buffer, record_length_, RecordOffset(n));
  return read_ahead_->ReadRecord(
      buffer, record_length_, RecordOffset(n),
      [this](void* to, size_t count, uint64_t offset) { return Read(to, count, offset); });
}

void TDbfFile::KeepBeforeImage(uint32_t n) {
  std::copy(record_.begin(), record_.begin() + record_length_, before_.begin());
  before_recno_ = n;
}

void TDbfFile::WriteRecord(uint32_t n) {
  if (n < 1 || n > record_count_) ThrowRecordNumber(n);
  // BeforeRecordWrite must see record n's old bytes, so they are loaded from disk when the
  // before-image holds another record.
  if (before_recno_ != n) {
    if (ReadRecordBytes(before_.data(), n) != record_length_)
      throw EXbError(XbErrorKind::kCorrupted, fmt::sprintf("Error on Read of file %s", path()));
    before_recno_ = n;
  }
  bool written = false;
  written_before_failure_ = 0;
  FailureGuard failed([&] {
    // written tells a failure before the bytes went out (0 is reported) from a failure in a later
    // step (n is reported).
    if (written) written_before_failure_ = n;
    RecordWriteFailed(written);
  });
  BeforeRecordWrite(n);
  header_dirty_ = true;
  Write(record_.data(), record_length_, RecordOffset(n));
  if (read_ahead_) read_ahead_->Written(record_.data(), record_length_, RecordOffset(n));
  written = true;
  recno_ = n;
  TouchHeader();
  RecordWritten(n);
  if (auto_flush_) Flush();
  failed.Dismiss();
  // After a failure the before-image keeps the old bytes of record n.
  KeepBeforeImage(n);
}

void TDbfFile::WithdrawRecord(uint32_t n) {
  if (n < 1 || n > record_count_) ThrowRecordNumber(n);
  const char flag = '*';
  // Only the flag byte is written; the in-memory copies are updated only when they hold record n.
  Write(&flag, 1, RecordOffset(n));
  if (read_ahead_) read_ahead_->Written(&flag, 1, RecordOffset(n));
  if (recno_ == n) record_[0] = flag;
  if (before_recno_ == n) before_[0] = flag;
  Flush();
}

uint32_t TDbfFile::AppendRecord() {
  written_before_failure_ = 0;
  HeaderLock();
  FailureGuard unlock([this] { HeaderUnlock(); });
  header_dirty_ = true;
  // Re-read under the header lock, so the new number follows any records other programs appended.
  RefreshHeader();
  BeforeAppend();
  // A new record is always written live, whatever flag the buffer held.
  record_[0] = ' ';
  const uint32_t old_count = record_count_;
  const uint32_t n = old_count + 1;
  // The record (with the end-of-file byte) goes first: the count in the header only ever
  // names records that are completely in the file.
  Write(record_.data(), record_length_ + 1, RecordOffset(n));
  if (read_ahead_) read_ahead_->Written(record_.data(), record_length_ + 1, RecordOffset(n));
  record_count_ = n;
  {
    // If the header write fails, the count goes back, so this open does not count a record the
    // header does not name.
    FailureGuard uncount([&] { record_count_ = old_count; });
    WriteHeader();
    uncount.Dismiss();
  }
  recno_ = n;
  // Failures in the hook or the flush report the new record as written.
  written_before_failure_ = n;
  RecordWritten(0);
  Flush();
  written_before_failure_ = 0;
  // The header lock is released before the before-image is kept.
  unlock.Run();
  bof_ = eof_ = false;
  KeepBeforeImage(n);
  return n;
}

void TDbfFile::WriteHeader(bool force) {
  if (!read_write() || !header_dirty_ || !is_open()) return;
  if (file_locked_ && !force) return;
  const Now now = LocalNow(io());
  uint8_t h[kHeaderSize];
  std::memcpy(h, header_, kHeaderSize);
  PutDate(h + 1, now.tm);
  PutU32(h + 4, record_count_);
  // Byte 15 is cleared, the byte ReadHeaderAndFields refuses as encrypted when it is not zero.
  h[15] = 0;
  PutU32(h + 16, now.stamp);
  PutU32(h + 20, user_id_);
  h[28] &= 0x07;
  Write(h, kHeaderSize, 0);
  // The own copy changes only after the write has succeeded.
  std::memcpy(header_, h, kHeaderSize);
  header_dirty_ = false;
}

void TDbfFile::TouchHeader() {
  if (!read_write() || !header_dirty_ || file_locked_ || !is_open()) return;
  const Now now = LocalNow(io());
  uint8_t stamp[8];
  PutU32(stamp, now.stamp);
  PutU32(stamp + 4, user_id_);
  Write(stamp, sizeof stamp, 16);
  std::memcpy(header_ + 16, stamp, sizeof stamp);
  // The buffer begins with the version byte, so one write at offset 0 covers bytes 0-3 together;
  // it happens only when the date bytes change.
  uint8_t date[4] = {header_[0]};
  PutDate(date + 1, now.tm);
  if (std::memcmp(date + 1, header_ + 1, 3) != 0) {
    Write(date, sizeof date, 0);
    std::memcpy(header_, date, sizeof date);
  }
}

bool TDbfFile::LockRecord(uint32_t n) {
  // There is no record 0; under the Clipper protocol its byte would be the header lock.
  if (n == 0) return false;
  if (file_locked_) {
    // While the file lock is held, the record lock only raises the nesting count, and Unlock
    // undoes it.
    IncLockCount();
    return true;
  }
  const LockedRange r =
      RecordLockRange(protocol_, n, header_length_, record_length_, IndexInFirstSlot());
  return LockRange(r.offset, r.length);
}

TDbfFile::RecordClaim::RecordClaim(TDbfFile& table, uint32_t n)
    : table_(table),
      range_(RecordLockRange(table.protocol_, n, table.header_length_, table.record_length_,
                             table.IndexInFirstSlot())) {
  // Asking again on the same open would only split a lock it holds.
  const LockedRange held = table.locked_range();
  // The record counts as held when the range this open has locked covers the record's whole range.
  if (table.lock_count() > 0 && held.offset <= range_.offset &&
      range_.offset + range_.length <= held.offset + held.length) {
    held_ = true;
    return;
  }
  // taken_ is set only when this claim took the lock, so the destructor releases only what the
  // claim took.
  held_ = taken_ = table.TryOsLock(range_);
}

TDbfFile::RecordClaim::~RecordClaim() {
  if (taken_) table_.OsUnlock(range_);
}

void TDbfFile::HeaderLock() {
  // Exclusive opens and opens holding the file lock need no header lock; header_locked_ is set
  // only once the lock is held.
  if (!shared() || file_locked_) return;
  OsLockRetried(HeaderLockRange(protocol_));
  header_locked_ = true;
}

void TDbfFile::HeaderUnlock() {
  if (!header_locked_) return;
  OsUnlock(HeaderLockRange(protocol_));
  header_locked_ = false;
}

bool TDbfFile::FileLock() {
  const LockedRange r = FileLockRange(protocol_);
  if (!LockRange(r.offset, r.length)) return false;
  // Only the first level re-reads the header; nested calls keep the count this open has moved
  // ahead. If the re-read raises, the lock just taken is released again.
  if (!file_locked_) {
    FailureGuard unlock([this] { TDiskFile::Unlock(); });
    RefreshHeader();
    unlock.Dismiss();
  }
  file_locked_ = true;
  return true;
}

void TDbfFile::SetLockProtocol(TxLokProtocol protocol) {
  protocol_ = protocol;
  if (memo_) memo_->SetLockProtocol(protocol);
}

TMemoFile& TDbfFile::Memo() const {
  // The memo file is stored only after it has opened, so a failed Open leaves memo_ empty and the
  // next call tries again.
  if (!memo_) {
    auto memo = std::make_unique<TMemoFile>(ChangeFileExtension(path(), ".dbt"), shared(),
                                            read_write(), io());
    memo->SetLockProtocol(protocol_);
    memo->Open();
    memo_ = std::move(memo);
  }
  return *memo_;
}

}  // namespace fidora
