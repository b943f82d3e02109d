/*
 * Names the working files of a pack from the table's directory and lower-cased base name.
 * Completes an interrupted pack by moving a ready memo over the memo file once the table copy is
 * gone, then syncing the directory.
 */
#include "engine/dbf/pack_files.h"

#include <fmt/printf.h>

#include "engine/base/ansi_case.h"
#include "engine/base/file_names.h"
#include "engine/base/xb_error.h"

namespace fidora {

PackFiles PackFilesOf(const std::string& table_path) {
  // Without a slash, npos + 1 wraps to 0 and the directory is empty.
  const std::string dir = table_path.substr(0, table_path.rfind('/') + 1);
  const std::string base = dir + AnsiLowerCase(FileBaseName(table_path));
  return {base + ".pack.dbf", base + ".pack.dbt", base + ".packed.dbt"};
}

void FinishPackedMemoSwitch(const std::string& table_path, FileIo& io) {
  const PackFiles files = PackFilesOf(table_path);
  // A ready memo with no table copy means the table was switched and only the memo rename is left.
  if (!io.Exists(files.ready_memo) || io.Exists(files.table_copy)) return;
  const std::string memo = ResolveFileName(ChangeFileExtension(table_path, ".dbt"), io);
  // Another opener may have finished it meanwhile: only a ready memo still there is a failure.
  if (io.Rename(files.ready_memo, memo) != 0 && io.Exists(files.ready_memo))
    throw EXbError(XbErrorKind::kIO, fmt::sprintf("Error on Rename of file %s", files.ready_memo));
  const size_t slash = table_path.rfind('/');
  // Syncs the directory so the rename persists; a bare file name uses ".".
  io.SyncDirectory(slash == std::string::npos ? "." : table_path.substr(0, slash + 1));
}

}  // namespace fidora
