#include "engine/table/table_packer.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include "engine/base/file_names.h"
#include "engine/base/file_owner.h"
#include "engine/base/scope_guard.h"
#include "engine/base/xb_error.h"
#include "engine/table/copy_target.h"
#include "engine/table/table_handler.h"

namespace fidora {

namespace {

bool HasMemoFields(const std::vector<DbfFieldDef>& defs) {
  for (const DbfFieldDef& f : defs)
    if (TDbfFields::IsMemoType(f.type)) return true;
  return false;
}

}  // namespace

void TablePacker::CopyTo(const std::string& target) {
  if (!t_.LockRangeRetried(FullLockRange()))
    throw EXbError(XbErrorKind::kAccessDenied,
                   fmt::sprintf("%s requires full access to file %s", "CopyFile", t_.path()));
  struct Unlocker {
    TTableHandler& t;
    ~Unlocker() {
      try {
        t.TDiskFile::Unlock();
      } catch (const EXbError&) {
        // Closing the table frees the range anyway.
      }
    }
  } unlock{t_};
  t_.RefreshHeader();
  t_.StatusNotice(-1, 6, t_.record_count());
  const uint32_t was = t_.position_valid_ ? t_.recno() : 0;

  // The target starts as this table's header and descriptors with no records.
  std::vector<uint8_t> header(t_.header_length());
  if (t_.TDiskFile::Read(header.data(), header.size(), 0) != header.size())
    throw EXbError(XbErrorKind::kCorrupted, fmt::sprintf("Error on Read of file %s", t_.path()));
  CopyTarget out(t_.io(), WithDefaultExtension(target, ".dbf"), std::move(header),
                 HasMemoFields(t_.field_defs()));
  const bool ahead = t_.read_ahead_.On();
  t_.SetReadAhead(true);
  for (bool ok = t_.ReadRecord(kRecFirst); ok; ok = t_.ReadRecord(kRecNext)) {
    t_.StatusNotice(6, t_.recno(), 0);
    std::vector<char> rec(t_.record_buffer(), t_.record_buffer() + t_.record_length());
    if (out.memo()) CopyMemoTexts(*out.memo(), rec);
    out.Add(rec);
  }
  t_.SetReadAhead(ahead);
  out.Finish();
  t_.StatusNotice(0, 0, 0);
  if (was > 0) t_.ReadRecord(static_cast<int64_t>(was));
}

// Each memo text of the current record goes into the copy's memo file; the copied record
// takes the new block numbers.
void TablePacker::CopyMemoTexts(TMemoFile& memo, std::vector<char>& rec) {
  for (const DbfFieldDef& f : t_.field_defs()) {
    if (!TDbfFields::IsMemoType(f.type)) continue;
    const std::string text = t_.GetMemo(static_cast<int>(f.number));
    const uint32_t block = text.empty() ? 0 : memo.WriteMemo(0, text);
    const std::string digits =
        block == 0 ? std::string(f.length, ' ') : fmt::format("{:>{}}", block, f.length);
    std::copy(digits.begin(), digits.end(), rec.begin() + f.offset);
  }
}

void TablePacker::Pack() {
  t_.RequireExclusive("Pack");
  const std::string master = t_.master_name_;
  const bool ahead = t_.read_ahead_.On(), filter_was = t_.filter_.on(),
             deleted_visible = t_.use_deleted_;
  t_.SetOrder("", true);
  t_.filter_.Pause();
  t_.use_deleted_ = false;
  t_.SetReadAhead(false);

  // One set of names per table: copies left by a pack that was stopped before its switch are
  // removed and written anew.
  const PackFiles files = PackFilesOf(t_.path());
  const bool had_memo = HasMemoFields(t_.field_defs());
  const TxLokProtocol protocol = t_.lock_protocol();
  RemoveCopies(files);
  CopyTo(files.table_copy);

  // From here on a stop at any moment leaves the old table with its old (or invalid)
  // indexes, or the packed table with invalid or new indexes: the old index files are
  // marked invalid before the table changes, and rebuilt after it.
  {
    // The table in place, old or packed, gets valid indexes before the error is raised. The
    // copies go when the table was not switched to them.
    FailureGuard recover([&] {
      if (t_.io().Exists(files.table_copy)) RemoveCopies(files);
      try {
        if (!t_.is_open()) {
          t_.TDbfFields::Open();
          t_.TDbfFields::SetLockProtocol(protocol);
        }
        t_.Reindex();
      } catch (const EXbError&) {
        // They stay invalid: they open as corrupted and the reindex rebuilds them.
      }
    });
    t_.indexes_.MarkInvalid();
    SwitchToCopy(files, had_memo, protocol);
    recover.Dismiss();
  }
  t_.StatusNotice(0, 0, 0);
  t_.master_name_ = master;
  t_.Reindex();
  t_.read_ahead_.SetOn(ahead && t_.read_ahead_allowed_);
  t_.filter_.Resume(filter_was);
  t_.use_deleted_ = deleted_visible;
  if (t_.filter_.compiled()) t_.RefreshFilter();
  t_.ReadRecord(kRecFirst);
}

// The ready memo goes first: left alone, it would be taken for the memo file of a switched
// table (pack_files.h).
void TablePacker::RemoveCopies(const PackFiles& files) {
  t_.io().Unlink(files.ready_memo);
  t_.io().Unlink(files.memo_copy);
  t_.io().Unlink(files.table_copy);
}

// The packed copy replaces the table, and its memo file the table's, by rename: at no moment
// is the table file missing, and a table switched without its memo file is paired with it
// by the next open (FinishPackedMemoSwitch). The copy is held exclusively from before it takes
// the table's name until the memo file has followed, so no other program opens the pair
// half switched. Each copy takes the owner, group and mode of the file it replaces. This handler's
// file is the old table until it is opened again at the end.
void TablePacker::SwitchToCopy(const PackFiles& files, bool had_memo, TxLokProtocol protocol) {
  const bool memo = had_memo && t_.io().Exists(files.memo_copy);
  if (memo) {
    KeepFileOwner(t_.io(), ResolveFileName(ChangeFileExtension(t_.path(), ".dbt"), t_.io()),
                  files.memo_copy);
    if (t_.io().Rename(files.memo_copy, files.ready_memo) != 0)
      throw EXbError(XbErrorKind::kIO, fmt::sprintf("Error on Rename of file %s", files.memo_copy));
    t_.SyncDirectory();
  }
  TDiskFile hold(files.table_copy, false, false, t_.io());
  hold.Open();
  KeepFileOwner(t_.io(), t_.path(), files.table_copy);
  if (t_.io().Rename(files.table_copy, t_.path()) != 0)
    throw EXbError(XbErrorKind::kIO, fmt::sprintf("Error on Rename of file %s", files.table_copy));
  try {
    if (memo) FinishPackedMemoSwitch(t_.path(), t_.io());
  } catch (const EXbError&) {
    // Opening the table below tries once more, and raises the error when it fails again.
  }
  std::exception_ptr failure;
  try {
    t_.SyncDirectory();
  } catch (const EXbError&) {
    failure = std::current_exception();
  }
  t_.TDbfFields::Close();
  hold.Close();
  t_.TDbfFields::Open();
  t_.TDbfFields::SetLockProtocol(protocol);
  if (failure) std::rethrow_exception(failure);
}

void TablePacker::Zap() {
  t_.RequireExclusive("Zap");
  // The indexes would name records that are gone: invalid until rebuilt below.
  t_.indexes_.MarkInvalid();
  if (HasMemoFields(t_.field_defs())) t_.Memo().Reset();
  const uint32_t header_bytes = t_.header_length();
  const TxLokProtocol protocol = t_.lock_protocol();
  t_.TDbfFields::Close();
  {
    // No record: count 0 and the end-of-file byte just after the header.
    TDiskFile raw(t_.path(), false, true, t_.io());
    raw.Open();
    uint8_t header[TDbfFile::kHeaderSize];
    if (raw.Read(header, sizeof header, 0) != sizeof header)
      throw EXbError(XbErrorKind::kCorrupted, fmt::sprintf("Error on Read of file %s", t_.path()));
    header[4] = header[5] = header[6] = header[7] = 0;
    raw.Write(header, sizeof header, 0);
    const char eof_byte = 0x1A;
    raw.Write(&eof_byte, 1, header_bytes);
    raw.Truncate(header_bytes + 1);
    raw.Flush();
  }
  t_.TDbfFields::Open();
  t_.TDbfFields::SetLockProtocol(protocol);
  t_.read_ahead_.Drop();
  t_.filter_.ClearSet();
  t_.Reindex();  // ends on the first record
}

}  // namespace fidora
