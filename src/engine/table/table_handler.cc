// Opening and closing, index slots, the master order, writes and their notices, read-ahead.
#include "engine/table/table_handler.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/base/ansi_case.h"
#include "engine/base/file_name_cache.h"
#include "engine/base/file_names.h"
#include "engine/base/scope_guard.h"
#include "engine/base/xb_error.h"
#include "engine/index/index_disk_storage.h"
#include "engine/table/each_index_file.h"

namespace fidora {

namespace {
// Strips spaces and tabs at both ends; a string of only those gives empty. For "  a b\t", a is 2
// and the last kept index is 4, giving "a b".
std::string Trim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}
}  // namespace

TTableHandler::TTableHandler(const std::string& path, bool shared, bool read_write, FileIo& io)
    : TDbfFields(path, shared, read_write, io), access_(*this), index_view_(*this) {
  // Hands the member read-ahead buffer to the data-file layer; Open, Close and Suspend switch it
  // off.
  UseReadAhead(&read_ahead_);
}

TTableHandler::~TTableHandler() {
  // Close can throw from the index or data layer, and a destructor must not let that escape, so
  // the error is dropped.
  try {
    TTableHandler::Close();
  } catch (...) {
  }
}

void TTableHandler::Open() {
  TDbfFields::Open();
  // The link is made afresh on each open and reset by Close, so nothing compiled against it may
  // outlive a close.
  link_ = std::make_unique<TxExpUserLink>(access_, table_name(), io());
  at_end_ = at_begin_ = false;
  read_ahead_.SetOn(false);
}

void TTableHandler::Close() {
  CloseIndexes();
  filter_.Drop();
  read_ahead_.SetOn(false);
  TDbfFields::Close();
  link_.reset();
}

bool TTableHandler::Suspend() {
  // Refuses while the table is building or inside a write notice. Success leaves no order, filter,
  // read-ahead or position, so a resumed table starts as after Open.
  if (state_ != State::kNormal || in_write_notice_) return false;
  if (!TDbfFields::Suspend()) return false;
  for (TNtxFile* file : indexes_.Files())
    if (!file->Suspend()) return false;  // the table is closed then: no file stays half kept
  master_ = nullptr;
  master_name_.clear();
  filter_.Drop();
  filter_.SetRequested(false);
  read_ahead_.SetOn(false);
  read_ahead_allowed_ = true;
  at_end_ = at_begin_ = found_ = false;
  exact_ = near_ = position_valid_ = false;
  return true;
}

bool TTableHandler::Resume() {
  // Each layer checks that its own file is as it was left; the last check covers what the names in
  // the directory lead to.
  if (!TDbfFields::Resume()) return false;
  for (TNtxFile* file : indexes_.Files())
    if (!file->Resume()) return false;
  return FilesStillNamed();
}

bool TTableHandler::FilesStillNamed() {
  // Names resolve without regard to case, so a file created or renamed in the directory may
  // change what a name leads to even where the open file itself is untouched: only an
  // unchanged directory vouches for the names of the files in it.
  const std::string directory = path().substr(0, path().rfind('/'));
  FileNameCache* names = io().NameCache();
  // Without a name cache nothing vouches for the directory, so resuming fails and the caller opens
  // the table afresh.
  if (names == nullptr || !names->DirectoryUnchanged(directory, io())) return false;
  std::vector<TDiskFile*> files = OpenDiskFiles();
  for (TNtxFile* index : indexes_.Files())
    if (TDiskFile* disk = index->Storage().DiskFile()) files.push_back(disk);
  // Every data and index file must lie directly in the table's directory, the one just checked
  // unchanged; a file elsewhere is not covered by that check.
  for (TDiskFile* file : files)
    if (file->path().substr(0, file->path().rfind('/')) != directory) return false;
  return true;
}

void TTableHandler::SetLockProtocol(TxLokProtocol protocol) {
  TDbfFields::SetLockProtocol(protocol);
  lock_indexes_ = protocol == TxLokProtocol::ClipLock;
  indexes_.SetLockProtocol(protocol);
}

void TTableHandler::StatusNotice(long, long, long) {}

void TTableHandler::Rename(const std::string& new_name) {
  // The table's close inside the rename closes the index files: note them, rename those
  // named like the table, and open them all again.
  const std::string old_base = AnsiUpperCase(FileBaseName(path()));
  // The master name, lock protocol and index paths are captured here because CloseIndexes clears
  // the first and empties the slots.
  const std::string master = master_name_;
  const TxLokProtocol protocol = lock_protocol();
  std::vector<std::string> index_paths = indexes_.Paths();
  CloseIndexes();
  TDbfFields::Rename(new_name);
  // Set again after the base rename; the index files opened below take lock_protocol() when they
  // open.
  SetLockProtocol(protocol);
  const std::string new_base = FileBaseName(path());
  for (std::string& index_path : index_paths) {
    // Only index files named like the table's old base, ignoring case, are renamed and keep their
    // extension: with cust.dbf renamed to client.dbf, CUST.ntx becomes client.ntx, while
    // byname.ntx keeps its name.
    if (AnsiUpperCase(FileBaseName(index_path)) != old_base) continue;
    TDiskFile file(index_path, shared(), read_write(), io());
    file.Open();
    file.Rename(new_base + std::filesystem::path(index_path).extension().string());
    index_path = file.path();
  }
  for (const std::string& index_path : index_paths) OpenIndex(index_path);
  // The master order follows the rename only when it was named after the table, since an NTX tag
  // is named after its file.
  const std::string renamed_master =
      AnsiUpperCase(master) == old_base ? AnsiUpperCase(new_base) : master;
  if (!renamed_master.empty()) SetOrder(renamed_master, false);
}

// ---- index files ---------------------------------------------------------------------------

std::string TTableHandler::IndexPath(const std::string& name) const {
  // A name without a slash is taken from the table's directory. The default extension is .ndx,
  // which OpenIndex then reports as not found, since only .ntx files open.
  std::string full = Trim(name);
  if (full.find('/') == std::string::npos) {
    const std::string& table = path();
    full = table.substr(0, table.rfind('/') + 1) + full;
  }
  return WithDefaultExtension(full, ".ndx");
}

std::unique_ptr<TNtxFile> TTableHandler::OpenNtx(const std::string& path) {
  return OpenNtx(ResolveName(path, io()));
}

std::unique_ptr<TNtxFile> TTableHandler::OpenNtx(const ResolvedName& path) {
  auto storage = std::make_unique<IndexDiskStorage>(path, shared(), read_write(), io());
  const std::string name = storage->Name();
  return TNtxFile::Open(index_view_, std::move(storage), name, lock_protocol());
}

int TTableHandler::OpenIndex(const std::string& name) {
  const std::string full = IndexPath(name);
  return OpenIndex(full, ResolveName(full, io()));
}

int TTableHandler::OpenIndex(const std::string& full, const ResolvedName& resolved) {
  // A file already open, compared by resolved path, is not an error: -1 tells the caller it was
  // skipped.
  if (indexes_.Holds(resolved.path)) return -1;
  if (indexes_.Full()) throw EXbError(fmt::format("Too many index files open on {}", path()));
  // A missing file and one whose extension is not .ntx, in any case, both report not found.
  if (!resolved.exists || !AnsiSameText(std::filesystem::path(full).extension().string(), ".NTX"))
    throw EXbError(XbErrorKind::kNotFound, fmt::format("File {} could not be found", full));
  try {
    indexes_.Add(OpenNtx(resolved));
  } catch (const EXbError& e) {
    // A file that opens but cannot be read as an index is reported as damaged; refused
    // access, expression errors and damage already named pass through.
    if (e.kind() == XbErrorKind::kExpression || e.kind() == XbErrorKind::kCorrupted ||
        e.kind() == XbErrorKind::kAccessDenied)
      throw;
    throw EXbError(XbErrorKind::kCorrupted, fmt::format("Index file {} is corrupted", full));
  }
  return 0;
}

int TTableHandler::OpenIndexes(const std::string& list, const std::string& tag_name) {
  CloseIndexes();
  std::vector<std::string> names;
  std::string current;
  bool quoted = false;
  // Splits on comma, semicolon or tab outside double quotes; the quotes are dropped and only
  // group. For a,"b;c" the names are a and b;c. Empty pieces are skipped below.
  for (char c : list) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ',' || c == ';' || c == '\t')) {
      names.push_back(Trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  names.push_back(Trim(current));
  for (const std::string& name : names) {
    if (name.empty()) continue;
    // Errors from OpenIndex arrive as exceptions and leave the files opened before it in their
    // slots.
    const int result = OpenIndex(name);
    if (result > 0) return result;
  }
  // Then the order named tag_name is selected and the first record read; an empty name leaves
  // natural order.
  SetOrder(tag_name, false);
  return 0;
}

void TTableHandler::CloseIndexes() {
  master_ = nullptr;
  master_name_.clear();
  indexes_.Clear();
}

std::vector<TNtxFile*> TTableHandler::IndexFiles() {
  return indexes_.Files();
}

int TTableHandler::TagCount() const {
  return indexes_.Count();
}

TNtxTag* TTableHandler::TagByNumber(int n) {
  return indexes_.TagByNumber(n);
}

TNtxFile* TTableHandler::IndexFileOfTag(const std::string& tag_name) {
  return indexes_.FileOfTag(AnsiUpperCase(Trim(tag_name)));
}

int TTableHandler::SelectOrder(const std::string& tag_name) {
  const std::string name = AnsiUpperCase(Trim(tag_name));
  // An empty name drops the master and, where allowed, turns read-ahead back on, since only
  // natural order reads records in file order.
  if (name.empty()) {
    if (master_) master_->ReleaseKeyStack();
    master_ = nullptr;
    master_name_.clear();
    if (read_ahead_allowed_) SetReadAhead(true);
    return 0;
  }
  int slot_number = 0;
  TNtxFile* file = indexes_.FileOfTag(name, &slot_number);
  // An unknown tag throws before the current master is touched; a named order turns read-ahead
  // off, and the returned slot is 1-based.
  if (!file) throw EXbError(XbErrorKind::kNotFound, fmt::format("Cannot find index tag {}", name));
  if (master_) master_->ReleaseKeyStack();
  SetReadAhead(false);
  master_ = &file->Tag();
  master_name_ = name;
  return slot_number;
}

int TTableHandler::SetOrder(const std::string& tag_name, bool keep_position) {
  // Computed before SelectOrder changes the master, so it tells whether the old order stood on a
  // real record.
  const bool on_record = recno() > 0 && !at_end_ && !at_begin_;
  const int slot_number = SelectOrder(tag_name);
  if (master_ == nullptr) {
    if (!keep_position) ReadRecord(kRecFirst);
    return 0;
  }
  // Keeping position re-reads the same record under the new order; if that leaves no valid
  // position, the first record is read instead.
  if (keep_position && on_record) {
    ReadRecord(kRecSame);
    if (!position_valid_) ReadRecord(kRecFirst);
  } else {
    ReadRecord(kRecFirst);
  }
  return slot_number;
}

// ---- writes and their notices --------------------------------------------------------------

void TTableHandler::WriteRecord(uint32_t n) {
  // The guard holds the index lock while the data layer writes and its notices run, and releases
  // it when the write returns or throws.
  IndexLock lock(*this);
  TDbfFields::WriteRecord(n);
}

uint32_t TTableHandler::AppendRecord() {
  IndexLock lock(*this);
  const uint32_t n = TDbfFields::AppendRecord();
  at_end_ = at_begin_ = false;
  return n;
}

void TTableHandler::Delete() {
  IndexLock lock(*this);
  TDbfFields::Delete();
}

void TTableHandler::Recall() {
  IndexLock lock(*this);
  TDbfFields::Recall();
}

void TTableHandler::RecordRead() {}

void TTableHandler::RecordWritten(uint32_t recno_written) {
  // A recno_written of 0 means the current record, and each index file is told so through the true
  // passed below.
  const uint32_t n = recno_written == 0 ? recno() : recno_written;
  struct Flag {
    bool& f;
    explicit Flag(bool& b) : f(b) { f = true; }
    ~Flag() { f = false; }
  } in_notice(in_write_notice_);
  filter_.RecordWritten(n);
  // A file left marked by its failure is invalid until rebuilt; one left unchanged is tried
  // again.
  ForEachIndexFile(
      indexes_.slot_array(), [&](auto& file) { file->RecordWritten(n, recno_written == 0); },
      [](TNtxFile& file) { return !file.Marked(); });
  // The master order is moved to the written record only in the normal state.
  if (master_ && state_ == State::kNormal) {
    master_->SyncRecord(n);
    at_end_ = at_begin_ = false;
  }
}

void TTableHandler::FilesFlushed() {
  indexes_.Flush();
}

// ---- read-ahead ----------------------------------------------------------------------------

void TTableHandler::AllowReadAhead(bool allowed) {
  read_ahead_allowed_ = allowed;
  // Disallowing switches read-ahead off at once; allowing does not turn it on until a later
  // SetReadAhead.
  if (!allowed) SetReadAhead(false);
}

void TTableHandler::SetReadAhead(bool on, size_t block_bytes) {
  read_ahead_.SetOn(on && read_ahead_allowed_, block_bytes);
}

void TTableHandler::RequireExclusive(const char* operation) const {
  // Any shared open refuses the operation, with a message naming the operation and the file.
  if (shared())
    throw EXbError(XbErrorKind::kAccessDenied,
                   fmt::sprintf("%s requires full access to file %s", operation, path()));
}

}  // namespace fidora
