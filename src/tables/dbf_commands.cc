// The DBF family of the generic module: any table of the data directory read (filtered,
// restricted to some columns) or appended to. Each request makes its own dataset.
#include <fmt/format.h>
#include <fmt/printf.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/table/xb_dataset.h"
#include "kit/handler_frame.h"
#include "kit/module_errors.h"
#include "kit/record_text.h"
#include "protocol/family_dispatch.h"
#include "protocol/field_helpers.h"
#include "protocol/help_texts.h"
#include "protocol/status_log.h"
#include "protocol/terminal_names.h"
#include "tables/data_module.h"

namespace fidora {

namespace {

constexpr size_t kReadReplyLines = 1000;  // a READ reply stops adding records here
constexpr std::string_view kOutsideDataDirectory = "The name leaves the data directory";

// A filter longer than this is refused before it is compiled.
constexpr size_t kMaxFilterLength = 64 * 1024;

// The first """ of a filter stands for one double quotation mark.
std::string FilterOfRequest(const TRxTx& rx) {
  std::string filter = rx.Request().Value("FILTER");
  if (filter.size() > kMaxFilterLength)
    throw EDataModule(
        fmt::format("Expression too long ({} bytes, at most {})", filter.size(), kMaxFilterLength));
  if (const size_t at = filter.find("\"\"\""); at != std::string::npos) filter.replace(at, 3, "\"");
  return filter;
}

// A per-request dataset on `table` + ".dbf" in the generic dataset's directory, with the
// component's default settings but the Clipper locks: the table is shared with the terminals,
// whose header, record and index locks an append must meet. A name leaving the data directory
// is kept out of the dataset.
class RequestTable {
 public:
  RequestTable(const TXbDataSet& generic, const std::string& table)
      : dataset(generic.Io()), inside_(NameInsideDataDirectory(table)) {
    dataset.SetAliases(generic.Aliases());
    dataset.SetTableCache(generic.TableCache());
    dataset.SetDatabaseName(generic.DatabaseName());
    dataset.SetLockProtocol(TxLokProtocol::ClipLock);
    dataset.SetTableName((inside_ ? *inside_ : table) + ".dbf");
  }
  // Raises `message` when the name was refused.
  void CheckInside() const {
    if (!inside_) throw EDataModule(std::string(kOutsideDataDirectory));
  }

  TXbDataSet dataset;

 private:
  std::optional<std::string> inside_;
};

void OpenForRead(RequestTable& table, const std::string& filter) {
  try {
    table.CheckInside();
    table.dataset.Open();
  } catch (const std::exception& error) {
    throw EDataModule(
        fmt::sprintf("Could not open table %s. Error text \"%s\". Used filter \"%s\".",
                     table.dataset.TableName(), error.what(), filter));
  }
}

// Opens the index files of an INDEX= line ("CUSTNUM,CUSTNAME") on the open dataset.
void OpenListedIndexes(TXbDataSet& dataset, const std::string& indexes) {
  if (indexes.empty()) return;
  const TAwkParser entries(',', indexes);
  for (int i = 1; i <= entries.FieldCount(); ++i) {
    const std::optional<std::string> name = NameInsideDataDirectory(entries.Field(i));
    if (!name) throw EDataModule(std::string(kOutsideDataDirectory));
    dataset.OpenIndexFile(dataset.Directory() + *name + ".ntx");
  }
}

// The record lines of an APPEND block up to its "¦DATA" line: those with as many values as
// there are columns, and the others, which are answered "Error¦" + line and skipped.
// Raises when the block ends without its "¦DATA" line.
struct AppendRows {
  std::vector<TAwkParser> records;
  std::vector<std::string> wrong_count;
};

AppendRows ReadAppendRows(TRxTx& rx, int column_count) {
  AppendRows rows;
  for (;;) {
    const std::string line = NextLine(rx);
    if (line ==
        "\xA6"
        "DATA")
      return rows;
    // NextLine gives empty text only past the last line: the block ended without "¦DATA".
    if (line.empty())
      throw EDataModule(
          "The request ends without its \"\xA6"
          "DATA\" line");
    TAwkParser values(kFieldSeparator, line);
    if (values.FieldCount() == column_count)
      rows.records.push_back(std::move(values));
    else
      rows.wrong_count.push_back(line);
  }
}

bool IsMemo(const XbField& field) {
  return field.DataType() == FieldKind::Memo || field.DataType() == FieldKind::Blob;
}

// Stores the values in the record being appended. The engine converts the text to the
// column's type (dates as dd/mm/yyyy). Memo texts are written to the memo file as they are
// stored, so `with_memos` false only checks that their columns exist (any text fits a memo).
void FillRecord(TXbDataSet& dataset, const TAwkParser& columns, const TAwkParser& values,
                bool with_memos) {
  for (int i = 1; i <= columns.FieldCount(); ++i) {
    XbField& field = dataset.FieldByName(columns.Field(i));
    if (with_memos || !IsMemo(field)) field.SetAsString(values.Field(i));
  }
}

// Converts every record into the table's record buffer without writing one: a value that a
// column cannot take raises before the first record is appended.
void CheckRecords(TXbDataSet& dataset, const TAwkParser& columns,
                  const std::vector<TAwkParser>& records) {
  for (const TAwkParser& values : records) {
    dataset.Append();
    FillRecord(dataset, columns, values, false);
    dataset.Cancel();
  }
}

// Appends the records. A record whose write failed half-way is withdrawn by the engine (or,
// where it cannot be, kept and counted as appended: PostTruthfully); when a record could not
// be appended, the records this request appended before it are withdrawn (marked deleted) and
// the error goes on, so that the error reply stays true. The status log names what was taken
// back, and what could not be.
void AppendRecords(TXbDataSet& dataset, const TAwkParser& columns,
                   const std::vector<TAwkParser>& records, StatusLogFile& log) {
  std::vector<uint32_t> appended;
  try {
    for (const TAwkParser& values : records) {
      dataset.Append();
      FillRecord(dataset, columns, values, true);
      PostTruthfully(dataset, "TDM.DBF_Append", log);
      appended.push_back(dataset.FailedPost().recno != 0 ? dataset.FailedPost().recno
                                                         : dataset.RecNo());
    }
  } catch (const std::exception& error) {
    if (appended.empty()) throw;
    size_t kept = 0;
    for (const uint32_t n : appended) {
      try {
        dataset.Withdraw(n);
      } catch (const std::exception&) {
        ++kept;
      }
    }
    log.WriteQuietly(fmt::format(
        "TDM.DBF_Append - {} earlier record(s) of the request withdrawn from {} ({} kept): {}",
        appended.size() - kept, dataset.TableName(), kept, error.what()));
    throw;
  }
}

}  // namespace

void TDM::DBF(TRxTx& rx) {
  const SubCommand table[] = {
      {"READ", [this](TRxTx& r) { DBF_Read(r); }},
      {"APPEND", [this](TRxTx& r) { DBF_Append(r); }},
      {"HELP", [](TRxTx& r) { AddHelpText(r, DbfHelpText()); }},
  };
  DispatchFieldStyle(rx, table);
}

void TDM::DBF_Read(TRxTx& rx) {
  if (rx.Parser().FieldCount() != 3) {
    AddReply(rx, "STAT\xA6TDM.DBF_Read - Syntax Error : " + CurrentLine(rx));
    return;
  }
  const std::string name = rx.Parser().Field(3);
  RequestTable table(tGeneric, name);
  TXbDataSet& dataset = table.dataset;
  RunInFrame(table_locks_, rx, {"TDM", "DBF_Read", dataset.TableName(), {&dataset}}, [&] {
    const bool with_recno = rx.Request().Value("RECNO") == "1";
    const std::string filter = FilterOfRequest(rx);
    dataset.SetFilter(filter);
    dataset.SetFiltered(!IsBlank(filter));
    OpenForRead(table, filter);
    AddReply(rx, "DBF\xA6READ\xA6" + name);
    AddReply(rx, "DATA");
    const FieldHeader header = BuildFieldHeader(dataset, rx.Request().Value("FIELDS"));
    AddReply(rx, with_recno ? header.line + "\xA6RECNO;N;8;0" : header.line);
    for (dataset.First(); !dataset.Eof() && rx.Reply().size() < kReadReplyLines; dataset.Next()) {
      std::string line = FormatRecordLine(dataset, header.columns);
      if (with_recno) line += "\xA6" + std::to_string(dataset.RecNo());
      AddReply(rx, line);
    }
    AddReply(rx,
             "\xA6"
             "DATA");
    dataset.Close();
    dataset.SetFiltered(false);
    ReplyOK(rx);
  });
}

void TDM::DBF_Append(TRxTx& rx) {
  static constexpr std::string_view kName = "DBF_Append";
  if (rx.Parser().FieldCount() != 3) {
    AddReply(rx, "STAT\xA6TDM.DBF_Append - Syntax Error #1 : " + CurrentLine(rx));
    return;
  }
  const std::string name = rx.Parser().Field(3);
  std::string line = NextLine(rx);
  std::string indexes;
  if (UpperCase(line).starts_with("INDEX=")) {
    indexes = TextAfter(line, "=");
    line = NextLine(rx);
  }
  if (line != "DATA") {
    AddReply(rx, "STAT\xA6TDM.DBF_Append - Syntax Error #2 : " + CurrentLine(rx));
    return;
  }
  line = NextLine(rx);
  if (line ==
      "\xA6"
      "DATA") {
    AddReply(rx, "STAT\xA6TDM.DBF_Append - Syntax Error #3 : " + CurrentLine(rx));
    return;
  }
  const TAwkParser columns(kFieldSeparator, line);
  RequestTable table(tGeneric, name);
  TXbDataSet& dataset = table.dataset;
  // No table-name lock: the engine's header and record locks keep appends apart.
  RunInFrame(table_locks_, rx, {"TDM", kName, "", {&dataset}}, [&] {
    // The whole block, its values and the index files are checked before the first record
    // is appended: an error reply means nothing was written.
    const AppendRows rows = ReadAppendRows(rx, columns.FieldCount());
    table.CheckInside();
    dataset.Open();
    OpenListedIndexes(dataset, indexes);
    CheckRecords(dataset, columns, rows.records);
    AppendRecords(dataset, columns, rows.records, StatusLog());
    for (const std::string& wrong : rows.wrong_count) AddReply(rx, "Error\xA6" + wrong);
    dataset.Close();
    ReplyOK(rx);
  });
}

}  // namespace fidora
