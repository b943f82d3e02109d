// tables: what a data directory holds, one line per table: its record count, size, last
// update and the index files whose key expression is made of its fields.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "engine/base/xb_error.h"
#include "engine/dbf/dbf_date.h"
#include "engine/index/index_disk_storage.h"
#include "engine/index/ntx_layout.h"
#include "tools/dbf/bound_expression.h"
#include "tools/dbf/command.h"
#include "tools/dbf/table_access.h"
#include "tools/dbf/tool_io.h"

namespace fidora::tool {
namespace {

namespace fs = std::filesystem;

// One .ntx file of the directory, listed even when its header could not be read.
struct IndexFile {
  std::string name;      // as in the directory
  std::string key_expr;  // from its header; empty when the header could not be read
};

// Lower-cases only ASCII letters, so `lower` must already be lower-case and include the dot:
// "ORDERS.NTX" matches ".ntx".
bool HasExtension(const fs::path& path, std::string_view lower) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return ext == lower;
}

// The files of `dir` with that extension (any case), sorted by name.
std::vector<fs::path> FilesWith(const fs::path& dir, std::string_view extension) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && HasExtension(e.path(), extension)) files.push_back(e.path());
  // Paths sort by byte order, so upper-case names come before lower-case ones.
  std::sort(files.begin(), files.end());
  return files;
}

// Reads the first page of each .ntx file and decodes the key expression from it. A short read
// leaves key_expr empty. An engine error is reported on standard error but still keeps the file
// with an empty key, which KeyBelongsTo never matches, and it does not change the exit status.
std::vector<IndexFile> ReadIndexFiles(const fs::path& dir) {
  std::vector<IndexFile> indexes;
  for (const fs::path& path : FilesWith(dir, ".ntx")) {
    IndexFile index{path.filename().string(), {}};
    try {
      IndexDiskStorage storage(path.string(), true, false, false, ToolIo());
      std::array<uint8_t, kNtxPageSize> page{};
      if (storage.Read(0, page.data(), page.size()) == page.size())
        index.key_expr = NtxHeader::Decode(page.data()).key_expr;
    } catch (const EXbError& e) {
      std::cerr << "fidora-dbf: " << path.string() << ": " << e.what() << "\n";
    }
    indexes.push_back(std::move(index));
  }
  return indexes;
}

// Whether the key expression compiles against the table and names at least one of its fields.
bool KeyBelongsTo(TDbfFields& table, const std::string& key_expr) {
  if (key_expr.empty()) return false;
  try {
    const BoundExpression key(table, "key expression", key_expr);
    // The key is compiled against each table in turn, so one index whose fields several tables
    // share is listed under each of them. A key that fails to compile returns false instead of
    // failing the table.
    return !key.handler().ListNames(17).empty();
  } catch (const EXbError&) {
    return false;
  }
}

// Index headers are read once, then each .dbf file in name order. A table that fails sets status
// 1, and the loop goes on with the next table.
int Tables(const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs(args, {});
  if (a.positional.size() != 1) throw UsageError("tables needs DIR");
  const fs::path dir = a.positional[0];
  // A missing path or a plain file is reported as a kNotFound error.
  if (!fs::is_directory(dir))
    throw EXbError(XbErrorKind::kNotFound, fmt::format("{} is not a directory", dir.string()));
  const std::vector<IndexFile> indexes = ReadIndexFiles(dir);
  // The heading uses the same column widths as each table row below it.
  std::cout << fmt::format("{:<14} {:>10} {:>12}  {:<10}  {}\n", "table", "records", "bytes",
                           "updated", "indexes");
  int status = 0;
  for (const fs::path& path : FilesWith(dir, ".dbf")) {
    const std::string name = path.filename().string();
    try {
      auto table = OpenTable(path.string(), false);
      std::string names;
      for (const IndexFile& index : indexes)
        if (KeyBelongsTo(*table, index.key_expr)) names += (names.empty() ? "" : " ") + index.name;
      std::cout << fmt::format("{:<14} {:>10} {:>12}  {:<10}  {}\n", name, table->record_count(),
                               fs::file_size(path),
                               TxDBFDate::Instance().DayToDisplay(table->last_update()), names);
    } catch (const EXbError& e) {
      // Flushes the rows already written, so that on a shared terminal the error line follows
      // them.
      std::cout.flush();
      std::cerr << "fidora-dbf: " << path.string() << ": " << e.what() << "\n";
      status = 1;
    }
  }
  return status;
}

}  // namespace

void RegisterTablesCommand(CommandRegistry& registry) {
  registry.Add({"tables", "tables DIR",
                "the tables of a directory, one line each: name, record count, size in bytes, "
                "last update and the index files (.ntx) whose key expression is made of the "
                "table's fields; a table that cannot be opened is named on standard error and "
                "the exit status is 1",
                Tables});
}

}  // namespace fidora::tool
