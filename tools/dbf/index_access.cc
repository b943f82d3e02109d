/*
 * Opens a table through the index-keeping handler and turns the --index and --order command-line
 * options into that handler's list of open indexes. ExtractIndexOptions must run first: it strips
 * those options out of the argument list, so the remaining arguments can be parsed as usual.
 * ApplyIndexOptions then hands the collected files and order to a handler returned by OpenHandler.
 */
#include "tools/dbf/index_access.h"

#include <filesystem>

#include "tools/dbf/command.h"
#include "tools/dbf/table_progress.h"
#include "tools/dbf/tool_io.h"

namespace fidora::tool {

std::unique_ptr<TTableHandler> OpenHandler(const std::string& table, bool read_write,
                                           bool exclusive) {
  // Shared access is the inverse of `exclusive`, so a table is opened shared unless the caller
  // asks for exclusive use.
  auto t = std::make_unique<TDataSetHandler>(table, !exclusive, read_write, ToolIo());
  t->Open();
  t->SetLockProtocol(TxLokProtocol::ClipLock);
  // Comes after Open, because ShowProgressOf decides from the table's record count whether a bar
  // is worth drawing.
  ShowProgressOf(*t);
  return t;
}

IndexOptions ExtractIndexOptions(std::vector<std::string>* args) {
  IndexOptions options;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args->size(); ++i) {
    const std::string& a = (*args)[i];
    if (a == "--index") {
      size_t j = i + 1;
      // Takes every following argument up to the next one that starts with "--". For example,
      // "--index a.ntx b.ntx --order x" gives files {a.ntx, b.ntx}, and i = j - 1 lets the loop's
      // ++i land on "--order".
      for (; j < args->size() && (*args)[j].rfind("--", 0) != 0; ++j)
        options.files.push_back((*args)[j]);
      if (j == i + 1) throw UsageError("option --index needs a file");
      i = j - 1;
    } else if (a == "--order") {
      if (i + 1 >= args->size()) throw UsageError("option --order needs a tag");
      options.order = (*args)[++i];
    } else {
      rest.push_back(a);
    }
  }
  *args = rest;
  return options;
}

void ApplyIndexOptions(TTableHandler& table, const IndexOptions& options) {
  std::string list;
  for (const std::string& f : options.files) {
    // Names are taken as given on the shell: relative to the current directory.
    const std::string full = std::filesystem::absolute(f).string();
    // Each name is quoted and the names are joined by ";", giving "\"/d/a.ntx\";\"/d/b.ntx\"".
    // With no --index the list stays empty, and only the order is passed.
    list += (list.empty() ? "\"" : ";\"") + full + "\"";
  }
  table.OpenIndexes(list, options.order);
}

}  // namespace fidora::tool
