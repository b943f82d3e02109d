// Properties, opening and closing, fields, and the record life cycle of the dataset.
#include "engine/table/xb_dataset.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include "engine/base/ansi_case.h"
#include "engine/base/file_names.h"
#include "engine/base/scope_guard.h"
#include "engine/base/xb_error.h"
#include "engine/table/alias_table.h"
#include "engine/table/dataset_error.h"

namespace fidora {

// Close can raise (an index build in progress, or the cache taking the handler); the destructor
// swallows any exception.
TXbDataSet::~TXbDataSet() {
  try {
    Close();
  } catch (...) {
  }
}

// ---- properties ----------------------------------------------------------------------------

void TXbDataSet::SetAliases(AliasTable* aliases) {
  CheckInactive();
  aliases_ = aliases;
}

void TXbDataSet::SetTableCache(OpenTableCache* cache) {
  CheckInactive();
  table_cache_ = cache;
}

void TXbDataSet::SetDatabaseName(const std::string& name) {
  CheckInactive();
  // The default directory name is stored as it is: no separator is trimmed and no alias is added.
  if (name == kDefaultDirectory) {
    props_.database_name = name;
    return;
  }
  std::string stored = name;
  // Only one trailing separator goes, so "data//" is stored as "data/".
  if (!stored.empty() && (stored.back() == '/' || stored.back() == '\\')) stored.pop_back();
  props_.database_name = stored;
  if (!stored.empty() && aliases_) aliases_->AddSelf(stored);
}

void TXbDataSet::SetTableName(const std::string& name) {
  CheckInactive();
  // The index file list belongs to the table, so it is cleared on a rename; a change of letter
  // case alone keeps it.
  if (!AnsiSameText(name, props_.table_name)) props_.index_files.clear();
  props_.table_name = name;
}

std::string TXbDataSet::Directory() const {
  return DatabaseDirectory(aliases_, props_.database_name);
}

std::string TXbDataSet::TablePath() const {
  return Directory() + WithDefaultExtension(props_.table_name, ".DBF");
}

void TXbDataSet::SetUseDeleted(bool on) {
  props_.use_deleted = on;
  if (handler_) handler_->set_use_deleted(on);
}

void TXbDataSet::SetAutoFlush(bool on) {
  props_.auto_flush = on;
  if (handler_) handler_->set_auto_flush(on);
}

void TXbDataSet::SetLockProtocol(TxLokProtocol protocol) {
  props_.lock_protocol = protocol;
  if (handler_) handler_->SetLockProtocol(protocol);
}

void TXbDataSet::SetUserID(uint32_t id) {
  props_.user_id = id;
  if (handler_) handler_->set_user_id(id);
}

// ---- state checks --------------------------------------------------------------------------

void TXbDataSet::CheckActive() const {
  if (!handler_) throw EDatabaseError("Cannot perform this operation on a closed dataset");
  CheckNotBuilding();
}

void TXbDataSet::CheckInactive() const {
  if (handler_) throw EDatabaseError("Cannot perform this operation on an open dataset");
}

void TXbDataSet::CheckNotBuilding() const {
  if (building_) throw EDatabaseError("Table is busy building an index");
}

void TXbDataSet::CheckEditing() const {
  if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
    throw EDatabaseError("Dataset not in edit or insert mode");
}

TDataSetHandler& TXbDataSet::ActiveHandler() {
  CheckActive();
  // Field access goes through here, so the deferred first record is read before any field value is
  // used.
  SettleFirst();
  return *handler_;
}

void TXbDataSet::SettleFirst() {
  if (!first_pending_) return;
  // The flag is cleared before the read, so the deferred read runs at most once, even when it
  // fails.
  first_pending_ = false;
  handler_->ReadRecord(kRecFirst);
  ArrivedAtFirst();
}

OpenTableCache::Key TXbDataSet::CacheKey() const {
  // The key holds the path, the index file list, the directory and whether the open is writable,
  // so opens that differ in any of these get different keys.
  return {TablePath(), props_.index_files, Directory(), !props_.read_only};
}

// Navigation leaves edit and insert state: a changed record is posted, an unchanged one
// dropped.
void TXbDataSet::CheckBrowseMode() {
  CheckActive();
  // When Post raises, the state stays edit or insert and the caller's move does not happen.
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) {
    if (modified_)
      Post();
    else
      Cancel();
  }
}

// ---- open and close ------------------------------------------------------------------------

void TXbDataSet::Open() {
  if (handler_) return;
  if (props_.table_name.empty()) throw EDatabaseError("Table name missing");
  // Exclusive opens never use the cache: they are neither taken from it nor kept in it.
  const bool may_keep = table_cache_ != nullptr && !props_.exclusive;
  OpenTableCache::Key key;
  std::unique_ptr<TDataSetHandler> handler;
  if (may_keep) key = CacheKey();
  // A filter is built by a scan of the table before its index files open, so that no record
  // of the scan costs index locks: a filtered dataset opens afresh (and may keep it after).
  if (may_keep && !props_.filtered) handler = table_cache_->Take(key);
  const bool kept = handler != nullptr;
  if (!kept) {
    handler =
        std::make_unique<TDataSetHandler>(TablePath(), !props_.exclusive, !props_.read_only, io_);
    // The file's existence is checked first, so a missing table raises the dataset's own message
    // rather than the handler's error.
    if (!handler->exists())
      throw EDatabaseError(fmt::sprintf("Cannot find file %s", handler->path()));
    handler->Open();
  }
  // Properties and callbacks are applied to kept handlers as well as fresh ones, because a kept
  // handler still carries the settings and callbacks of its earlier open.
  props_.ApplyTo(*handler);
  handler->on_status = [this](int s1, int s2, int s3) {
    if (OnStatus) OnStatus(s1, s2, s3);
  };
  handler->on_filter_record = [this] { return !OnFilterRecord || OnFilterRecord(*this); };
  handler_ = std::move(handler);
  order_.Reset();
  // From here on, a failure destroys the handler instead of returning it to the cache and leaves
  // the dataset inactive.
  FailureGuard close([this] {
    fields_.Clear();
    handler_.reset();
    state_ = DataSetState::Inactive;
    first_pending_ = keepable_ = false;
  });
  fields_.Build(*this, *handler_, props_.large_integer_as);
  if (props_.filtered) {
    handler_->SetFilterRequested(true);
    props_.ApplyFilterTo(*handler_);
  }
  // A kept handler already has its index files open; only a fresh handler opens them.
  if (!kept) OpenIndexFiles(true);
  // A table without index files stays in record order with read-ahead off.
  if (!props_.index_files.empty() || !props_.index_name.empty())
    order_.SelectUnpositioned(*handler_, props_.index_name);
  state_ = DataSetState::Browse;
  has_record_ = false;
  // Eof and Bof stay true until the deferred first read (SettleFirst) or a move sets them.
  eof_ = bof_ = true;
  // Most users seek at once: the first record is read only when nothing else moved first.
  first_pending_ = true;
  keepable_ = may_keep;
  open_key_ = std::move(key);
  close.Dismiss();
}

void TXbDataSet::Close() {
  if (!handler_) return;
  CheckNotBuilding();
  fields_.Clear();
  // The cache takes ownership of the handler under the key the table was opened with.
  if (keepable_)
    table_cache_->Keep(std::move(open_key_), std::move(handler_));
  else
    handler_.reset();
  state_ = DataSetState::Inactive;
  has_record_ = false;
  eof_ = bof_ = true;
  modified_ = false;
  first_pending_ = keepable_ = false;
}

// ---- records -------------------------------------------------------------------------------

void TXbDataSet::Edit() {
  CheckActive();
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return;
  SettleFirst();
  if (!has_record_) {
    // Editing with no current record, for example on an empty table, starts an insert instead.
    Append();
    return;
  }
  const uint32_t n = handler_->recno();
  // The lock comes first, so the record read below cannot be changed by another program
  // before it is written back.
  if (!handler_->LockRecord(n)) throw EDatabaseError("Record is locked by another user");
  FailureGuard unlock([this] { handler_->Unlock(); });
  order_.RefreshReadAhead(*handler_);
  handler_->ReadRecord(n);
  unlock.Dismiss();
  state_ = DataSetState::Edit;
  modified_ = false;
}

void TXbDataSet::Append() {
  CheckBrowseMode();
  // Any held record lock is released before the buffer is blanked for the new record.
  if (handler_->lock_count() > 0) handler_->Unlock();
  // Before any move, a cancelled insert goes to the first record as it would have anyway.
  insert_return_ = has_record_ && !first_pending_ ? handler_->recno() : 0;
  first_pending_ = false;
  handler_->BlankRecord();
  state_ = DataSetState::Insert;
  modified_ = false;
}

void TXbDataSet::Post() {
  CheckActive();
  failed_post_ = {};
  if (state_ == DataSetState::Edit) {
    // If the write fails, the record that went out is noted in FailedPost, while the state stays
    // Edit and the record lock stays held.
    FailureGuard failed([this] { failed_post_.recno = handler_->written_before_failure(); });
    handler_->WriteRecord(handler_->recno());
    failed.Dismiss();
    handler_->Unlock();
  } else if (state_ == DataSetState::Insert) {
    // A new record that went out before the failure is marked deleted again, so the failed post
    // leaves no live record.
    FailureGuard withdraw([this] { WithdrawFailedAppend(); });
    handler_->AppendRecord();
    withdraw.Dismiss();
    has_record_ = true;
    eof_ = bof_ = false;
  } else {
    throw EDatabaseError("Dataset not in edit or insert mode");
  }
  state_ = DataSetState::Browse;
  modified_ = false;
}

// This runs from a failure guard during unwinding, so any exception from WithdrawRecord is
// swallowed and only withdrawn stays false.
void TXbDataSet::WithdrawFailedAppend() noexcept {
  failed_post_.recno = handler_->written_before_failure();
  if (failed_post_.recno == 0) return;
  try {
    handler_->WithdrawRecord(failed_post_.recno);
    failed_post_.withdrawn = true;
  } catch (const std::exception&) {
    // The record stays; FailedPost tells the caller.
  }
}

void TXbDataSet::Withdraw(uint32_t n) {
  CheckActive();
  handler_->WithdrawRecord(n);
}

void TXbDataSet::Cancel() {
  CheckActive();
  const DataSetState was = state_;
  // The state changes before any reread, so a failing reread still leaves the dataset in browse
  // state.
  state_ = DataSetState::Browse;
  modified_ = false;
  if (was == DataSetState::Edit) {
    // Reading the record again replaces the edited buffer with the stored values.
    handler_->ReadRecord(handler_->recno());
  } else if (was == DataSetState::Insert) {
    if (insert_return_ > 0)
      PositionAt(insert_return_);
    else
      First();
  }
}

void TXbDataSet::Delete() {
  CheckActive();
  if (state_ == DataSetState::Insert) {
    Cancel();
    return;
  }
  // Cancelling discards any pending edit, so the changes are never written with the deletion.
  if (state_ == DataSetState::Edit) Cancel();
  SettleFirst();
  if (!has_record_ || handler_->recno() == 0) throw EDatabaseError("Cannot delete the record");
  handler_->Delete();
  // Delete can return without marking the record, so the flag is checked again on the record
  // itself.
  if (!handler_->IsDeleted()) throw EDatabaseError("Cannot delete the record");
  handler_->ReadRecord(kRecNext);
  // After a deletion the next visible record becomes current; with none, the last one does and Eof
  // is true, with Bof true only when no record is left at all.
  if (OnRecord()) {
    has_record_ = true;
    eof_ = bof_ = false;
    return;
  }
  handler_->ReadRecord(kRecLast);
  has_record_ = OnRecord();
  eof_ = true;
  bof_ = !has_record_;
}

void TXbDataSet::Refresh() {
  CheckBrowseMode();
  SettleFirst();
  handler_->RefreshFilter();
  // The filter is rebuilt, and the same record number is positioned again when there was a current
  // record.
  if (has_record_) PositionAt(handler_->recno());
}

bool TXbDataSet::LockRecord() {
  CheckActive();
  // With no current record, nothing is locked and the result is false.
  if (RecNo() == 0) return false;
  return handler_->LockRecord(RecNo());
}

void TXbDataSet::Unlock() {
  CheckActive();
  handler_->Unlock();
}

}  // namespace fidora
