#include "tables/table_rebuild.h"

#include "engine/base/file_names.h"
#include "engine/dbf/dbf_bulk_append.h"
#include "engine/dbf/dbf_date.h"
#include "engine/table/xb_dataset.h"
#include "tables/data_module.h"
#include "tables/file_swap.h"

namespace fidora {

namespace {

// The files of one table and of its rebuild, as they are named in the directory (an existing
// case variant of a name is used).
struct TableFiles {
  TableFiles(FileIo& io, const std::string& directory, const std::string& table) {
    const std::string base = directory + FileBaseName(table);
    dbf = ResolveFileName(directory + WithDefaultExtension(table, ".dbf"), io);
    dbt = ResolveFileName(ChangeFileExtension(dbf, ".dbt"), io);
    new_name = FileNamePart(base) + ".new.dbf";
    new_dbf = ResolveFileName(base + ".new.dbf", io);
    new_dbt = ResolveFileName(base + ".new.dbt", io);
    old_dbf = ResolveFileName(base + ".old.dbf", io);
    old_dbt = ResolveFileName(base + ".old.dbt", io);
  }
  std::string dbf, dbt;
  std::string new_name, new_dbf, new_dbt;
  std::string old_dbf, old_dbt;
};

// Whether the table has a memo file: a definition with ";M;10;" after its name.
bool HasMemo(const std::vector<std::string>& definitions) {
  for (const std::string& definition : definitions)
    if (definition.find(";M;10;") != std::string::npos) return true;
  return false;
}

// Closes the datasets and gives them back their usual settings on every path.
class DatasetsRestored {
 public:
  explicit DatasetsRestored(TDM& dm) : dm_(dm), index_name_(dm.tWork.IndexName()) {
    dm_.tWork.SetIndexName("");
  }
  ~DatasetsRestored() {
    for (TXbDataSet* dataset : {&dm_.tWork, &dm_.tGeneric}) {
      try {
        dataset->Close();
      } catch (const std::exception&) {
        // Closing a dataset in the middle of a build; nothing more can be done here.
      }
      dataset->SetExclusive(false);
    }
    dm_.tWork.SetIndexName(index_name_);
  }
  DatasetsRestored(const DatasetsRestored&) = delete;
  DatasetsRestored& operator=(const DatasetsRestored&) = delete;

 private:
  TDM& dm_;
  std::string index_name_;
};

// Builds the empty new table under its temporary name; tWork is left closed on it.
void BuildEmptyTable(TDM& dm, FileIo& io, const TableFiles& files,
                     const std::vector<std::string>& definitions) {
  RemoveFile(io, files.new_dbf);
  RemoveFile(io, files.new_dbt);
  dm.tWork.SetTableName(files.new_name);
  dm.tCreate.DBFTable = &dm.tWork;
  dm.tCreate.CreateFields = definitions;
  dm.tCreate.Execute();
  dm.tWork.Close();
}

// One carried field: its numbers in the old and the new table, and what became of its values.
struct CarriedField {
  int old_field = 0, new_field = 0;
  bool changed = false;       // the definition differs
  bool text_to_date = false;  // a character column that becomes a date column
  ColumnCarry carry;
};

// Whether the stored text keeps every non-blank character in a field of `length`, aligned as
// AlignedFieldText aligns it.
bool FitsAligned(char type, uint32_t length, std::string_view text) {
  if (type == 'C' || type == 'D' || type == 'L') {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  } else {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return text.size() <= length;
}

// The stored text of a date column for a character value: the date it reads as, or blanks.
std::string DateFieldOfText(std::string_view text, ColumnCarry& carry) {
  int64_t day = 0;
  if (TxDBFDate::Instance().ParseDateText(text, &day)) {
    ++carry.converted;
    return TxDBFDate::Instance().DayToField(day);
  }
  if (text.find_first_not_of(' ') != std::string_view::npos) ++carry.emptied;
  return std::string(8, ' ');
}

std::vector<CarriedField> CarriedFields(TDataSetHandler& old, TDbfFields& copy,
                                        const std::vector<std::string>& definitions) {
  std::vector<CarriedField> carried;
  for (const std::string& definition : definitions) {
    const std::string name = definition.substr(0, definition.find(';'));
    const int n = old.FieldIndex(name);
    if (!n) continue;
    CarriedField field;
    field.old_field = n;
    field.new_field = copy.FieldNo(name);
    field.carry.name = copy.FieldName(field.new_field);
    const char from = old.FieldType(n), to = copy.FieldType(field.new_field);
    field.changed = from != to || old.FieldLength(n) != copy.FieldLength(field.new_field) ||
                    old.FieldDecimals(n) != copy.FieldDecimals(field.new_field);
    field.text_to_date = from == 'C' && to == 'D';
    carried.push_back(std::move(field));
  }
  return carried;
}

// Copies every live record of the old table (open) into the new table file, each field the
// old table has as its raw stored text (a character column that becomes a date converted).
std::vector<ColumnCarry> CopyRecords(FileIo& io, TXbDataSet& from, const std::string& to,
                                     const std::vector<std::string>& definitions) {
  DbfBulkAppend copy(to, io);
  TDataSetHandler& old = from.ActiveHandler();
  std::vector<CarriedField> carried = CarriedFields(old, copy.Record(), definitions);
  for (from.First(); !from.Eof(); from.Next()) {
    for (CarriedField& field : carried) {
      const std::string_view raw = old.FieldRaw(field.old_field);
      if (field.text_to_date) {
        copy.SetAligned(field.new_field, DateFieldOfText(raw, field.carry));
        continue;
      }
      if (field.changed && !FitsAligned(copy.Record().FieldType(field.new_field),
                                        copy.Record().FieldLength(field.new_field), raw))
        ++field.carry.cut;
      copy.SetAligned(field.new_field, raw);
    }
    copy.Add();
  }
  copy.Finish();
  std::vector<ColumnCarry> report;
  for (const CarriedField& field : carried)
    if (field.text_to_date || field.carry.cut > 0) report.push_back(field.carry);
  return report;
}

// Keeps the previous files as ".old" copies, then puts the new files in place. The memo file
// goes first: the new one reads the same for the old table file.
void SwitchFiles(FileIo& io, const TableFiles& files, bool memo) {
  RemoveFile(io, files.old_dbf);
  CopyFileBytes(io, files.dbf, files.old_dbf);
  RemoveFile(io, files.old_dbt);
  if (io.Exists(files.dbt)) CopyFileBytes(io, files.dbt, files.old_dbt);
  if (memo) {
    SyncFile(io, files.new_dbt);
    RenameFile(io, files.new_dbt, files.dbt);
  }
  RenameFile(io, files.new_dbf, files.dbf);
}

}  // namespace

void CreateTable(TDM& dm, FileIo& io, const std::string& table,
                 const std::vector<std::string>& definitions) {
  const TableFiles files(io, dm.tWork.Directory(), table);
  const DatasetsRestored restore(dm);
  BuildEmptyTable(dm, io, files, definitions);
  SyncFile(io, files.new_dbf);
  if (HasMemo(definitions)) RenameFile(io, files.new_dbt, files.dbt);
  RenameFile(io, files.new_dbf, files.dbf);
  dm.tWork.SetTableName(table);
}

std::vector<ColumnCarry> RebuildTable(TDM& dm, FileIo& io, const std::string& table,
                                      const std::vector<std::string>& definitions) {
  const TableFiles files(io, dm.tWork.Directory(), table);
  const DatasetsRestored restore(dm);
  BuildEmptyTable(dm, io, files, definitions);

  TXbDataSet& old_table = dm.tGeneric;
  old_table.SetTableName(table);
  old_table.SetExclusive(true);
  old_table.Open();
  const bool memo = HasMemo(definitions);
  if (memo && io.Exists(files.dbt)) CopyFileBytes(io, files.dbt, files.new_dbt);

  std::vector<ColumnCarry> report = CopyRecords(io, old_table, files.new_dbf, definitions);
  SwitchFiles(io, files, memo);
  old_table.Close();
  dm.tWork.SetTableName(table);
  return report;
}

}  // namespace fidora
