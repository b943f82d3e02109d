// TXbDataSet: a table opened by name from a directory, with its index files, a current record
// and typed fields, in the open / navigate / edit / post life cycle of a record set. Every
// operation maps onto the table handler (TDataSetHandler), which the dataset makes when it
// opens and destroys when it closes.
//
// States: inactive -> browse -> edit or insert -> (Post or Cancel) -> browse -> inactive.
// Navigation in edit or insert state posts a changed record first (and cancels an unchanged
// one); Close discards it. TableName and DatabaseName change only while closed.
// Errors: EDatabaseError with the component's texts; the handler's EXbError unchanged.
// The property values are DataSetProperties, the typed fields a FieldList, the index files
// and order a DataSetOrder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/lock_protocol.h"
#include "engine/table/dataset_order.h"
#include "engine/table/dataset_properties.h"
#include "engine/table/field_list.h"
#include "engine/table/field_value.h"
#include "engine/table/open_table_cache.h"
#include "engine/table/table_handler.h"
#include "engine/table/xb_field.h"

namespace fidora {

class AliasTable;

enum class DataSetState { Inactive, Browse, Edit, Insert };

struct LocateOptions {
  bool case_insensitive = false;
  bool partial_key = false;
};

// (stat1, stat2, stat3): (-1, operation, total) at the start, (operation, count, 0) as it
// goes, (0, 0, 0) at the end.
using TxStatusReport = std::function<void(int stat1, int stat2, int stat3)>;

class TXbDataSet {
 public:
  // The dataset's files go through io, which must outlive the dataset.
  explicit TXbDataSet(FileIo& io) : io_(io) {}
  ~TXbDataSet();
  TXbDataSet(const TXbDataSet&) = delete;
  TXbDataSet& operator=(const TXbDataSet&) = delete;

  // ---- properties ----
  // The alias table the database name is looked up in (not owned; it must outlive the
  // dataset); none, the default: the name is the directory. Changes only while closed.
  AliasTable* Aliases() const { return aliases_; }
  void SetAliases(AliasTable* aliases);
  // Where the dataset keeps its table open between a Close and the next Open (not owned; it
  // must outlive the dataset); none, the default: Close closes the files. Only shared opens
  // are kept, and only while the index files are the ones the dataset opened with.
  OpenTableCache* TableCache() const { return table_cache_; }
  void SetTableCache(OpenTableCache* cache);
  const std::string& DatabaseName() const { return props_.database_name; }
  // Not "Default Directory": one trailing "/" (or "\") is dropped and the name becomes an
  // alias of itself unless the alias table (when there is one) has it.
  void SetDatabaseName(const std::string& name);
  const std::string& TableName() const { return props_.table_name; }
  // A different name clears IndexFiles.
  void SetTableName(const std::string& name);
  // The table's directory ("" for the current directory) and the full file name.
  std::string Directory() const;
  std::string TablePath() const;

  const std::vector<std::string>& IndexFiles() const { return props_.index_files; }
  // While open, the files are opened at once (keeping the current record).
  void SetIndexFiles(const std::vector<std::string>& names);
  const std::string& IndexName() const { return props_.index_name; }
  void SetIndexName(const std::string& name);

  bool Exclusive() const { return props_.exclusive; }
  void SetExclusive(bool on) { props_.exclusive = on; }
  bool ReadOnly() const { return props_.read_only; }
  void SetReadOnly(bool on) { props_.read_only = on; }
  const std::string& Filter() const { return props_.filter; }
  void SetFilter(const std::string& text);
  bool Filtered() const { return props_.filtered; }
  void SetFiltered(bool on);
  FilterSettings FilterOptions() const { return props_.filter_options; }
  void SetFilterOptions(FilterSettings options);
  bool UseDeleted() const { return props_.use_deleted; }
  void SetUseDeleted(bool on);
  bool AutoFlush() const { return props_.auto_flush; }
  void SetAutoFlush(bool on);
  bool TranslateASCII() const { return props_.translate_ascii; }
  void SetTranslateASCII(bool on) { props_.translate_ascii = on; }
  TxLokProtocol LockProtocol() const { return props_.lock_protocol; }
  void SetLockProtocol(TxLokProtocol protocol);
  uint32_t UserID() const { return props_.user_id; }
  void SetUserID(uint32_t id);
  TxIntFields LargeIntegerAs() const { return props_.large_integer_as; }
  void SetLargeIntegerAs(TxIntFields as) { props_.large_integer_as = as; }
  bool ExactCount() const { return props_.exact_count; }
  void SetExactCount(bool on) { props_.exact_count = on; }
  TxStatusReport OnStatus;
  // Per-record acceptance (false hides the record).
  std::function<bool(TXbDataSet&)> OnFilterRecord;

  // ---- life cycle ----
  // "Table name missing", "Cannot find file %s"; a failed Open leaves the dataset closed.
  // The first record of the order becomes current; it is read when something first needs
  // it, unless a seek or a move comes first.
  void Open();
  void Close();
  bool Active() const { return handler_ != nullptr; }
  DataSetState State() const { return state_; }

  // ---- navigation ----
  void First();
  void Next();
  void Prior();
  void Last();
  bool Eof() {
    SettleFirst();
    return eof_;
  }
  bool Bof() {
    SettleFirst();
    return bof_;
  }
  // Physical number of the current record, 0 when there is none.
  uint32_t RecNo();
  // Reads record n as it is (deleted or filtered too).
  void SetRecNo(uint32_t n);
  uint32_t RecordCount();

  // ---- fields ----
  int FieldCount() const { return fields_.Count(); }
  XbField& Fields(int i) { return fields_.At(i); }  // 0-based
  XbField* FindField(const std::string& name) { return fields_.Find(name); }
  // "Field '%s' not found" for an unknown name.
  XbField& FieldByName(const std::string& name) { return fields_.ByName(name); }

  // ---- records ----
  // Takes the record lock (one attempt; "Record is locked by another user") and reads the
  // record again. On an empty dataset it starts an insert.
  void Edit();
  void Append();
  void Insert() { Append(); }
  // A Post that fails after the record itself went out (an index that turns out damaged, a
  // flush that fails) leaves it as FailedPost tells: a new record is withdrawn (marked
  // deleted, its deletion flag written alone) so that the failed post leaves no live record;
  // a changed record stays as written. The error is raised again either way.
  void Post();
  struct FailedPostState {
    uint32_t recno = 0;      // the record that went out; 0: none did (or no post failed)
    bool withdrawn = false;  // a new record that was marked deleted again
  };
  // What the last failed Post left; reset by every Post.
  const FailedPostState& FailedPost() const { return failed_post_; }
  // Marks record n deleted by its deletion flag alone (no index is touched), as a failed
  // Post withdraws a new record. For taking back records this request appended.
  void Withdraw(uint32_t n);
  void Cancel();
  // Marks the current record deleted; the next visible record (or the previous one) becomes
  // current. "Cannot delete the record" when there is none.
  void Delete();
  void Refresh();
  bool LockRecord();
  void Unlock();

  // ---- seeking ----
  // In the master order ("No index is assigned for Find operation"); on failure the last
  // record is current and Eof is true, unless near found a greater key.
  bool Find(const std::string& key, bool exact, bool near);
  // Fields separated by ";", one value per field, taken as they are. Not found: the dataset
  // stays on its record.
  bool Locate(const std::string& fields, const std::vector<FieldValue>& values,
              LocateOptions options = {});

  // ---- indexes ----
  // Builds an index file (every open index file is closed); afterwards physical order,
  // first record.
  void IndexOn(const std::string& file, const std::string& tag, const std::string& key,
               const std::string& for_expr, bool unique, bool ascending);
  // Opens one more index file without changing IndexFiles: 0, or -1 when already open.
  int OpenIndexFile(const std::string& name);
  // IndexFiles := the names of the text, then IndexName := tag. Empty text closes all.
  void SetIndexList(const std::string& text, const std::string& tag);

  // ---- whole table (Exclusive) ----
  void Pack();
  void Zap();

  // ---- memo and raw access on the current record buffer, without translation ----
  uint32_t MemoLength(const std::string& field);
  std::string ReadMemo(const std::string& field);
  void WriteMemo(const std::string& field, std::string_view bytes);
  std::string RawFieldText(const std::string& field);
  // Left-aligned for C, D and L, right-aligned for other types, cut to the field length.
  void SetRawFieldText(const std::string& field, std::string_view text);

  FileIo& Io() const { return io_; }

  // The open handler (field descriptors and the like); nullptr while closed.
  TDataSetHandler* Handler() { return handler_.get(); }

  // For XbField.
  TDataSetHandler& ActiveHandler();
  void CheckEditing() const;
  void FieldChanged() { modified_ = true; }

 private:
  // Reads the first record when Open left it to be read.
  void SettleFirst();
  OpenTableCache::Key CacheKey() const;
  void CheckActive() const;
  void CheckInactive() const;
  void CheckNotBuilding() const;
  void CheckBrowseMode();
  void WithdrawFailedAppend() noexcept;
  void OpenIndexFiles(bool at_open);
  bool OnRecord() const;
  // Takes over the handler's position after it read the first record of the order.
  void ArrivedAtFirst();
  void PositionAt(uint32_t n);
  int FieldNumber(const std::string& name);

  FileIo& io_;
  AliasTable* aliases_ = nullptr;
  OpenTableCache* table_cache_ = nullptr;
  DataSetProperties props_;

  std::unique_ptr<TDataSetHandler> handler_;
  FieldList fields_;
  DataSetOrder order_;
  DataSetState state_ = DataSetState::Inactive;
  bool has_record_ = false, eof_ = true, bof_ = true;
  bool first_pending_ = false;  // Open left the first record to be read
  // The table may be kept open at Close (its index files are the ones it opened with), under
  // the key it was opened with.
  bool keepable_ = false;
  OpenTableCache::Key open_key_;
  bool modified_ = false;
  FailedPostState failed_post_;
  uint32_t insert_return_ = 0;  // record to return to when an insert is cancelled
  bool building_ = false;
};

}  // namespace fidora
