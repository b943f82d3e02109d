/*
 * Rebuilds an index file under a ".tmp" name beside the target, claims exclusive use of the
 * target, and then renames the new file over it. The directory is synced after the rename.
 * TemporaryFile deletes the build file when anything fails before the rename; after Keep it leaves
 * the file alone.
 */
#include "engine/table/index_replace.h"

#include <fmt/printf.h>

#include <memory>
#include <optional>

#include "engine/base/file_names.h"
#include "engine/base/file_owner.h"
#include "engine/base/xb_error.h"
#include "engine/index/index_disk_storage.h"
#include "engine/index/ntx_file.h"

namespace fidora {

namespace {

// Removes the temporary file unless the replacement went through.
class TemporaryFile {
 public:
  TemporaryFile(FileIo& io, std::string path) : io_(io), path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!kept_) io_.Unlink(path_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }
  void Keep() { kept_ = true; }

 private:
  FileIo& io_;
  std::string path_;
  bool kept_ = false;
};

void BuildInto(IndexTable& table, FileIo& io, const std::string& temp, const std::string& file_name,
               const IndexDefinition& d) {
  auto storage = std::make_unique<IndexDiskStorage>(temp, false, true, true, io);
  auto file = TNtxFile::Create(table, std::move(storage), file_name, d.key_expr, d.for_expr,
                               d.unique, d.ascending);
  // The finished index is flushed before the build returns, so the temporary file is complete on
  // disk before any rename.
  file->Flush();
}

// Proves that no other open holds the file at path (the guard keeps it so until the rename).
void ClaimExclusiveUse(FileIo& io, const std::string& path, TDiskFile* current,
                       std::optional<TDiskFile>& guard) {
  // With the target already open here, that handle must win exclusive use, or the call raises
  // "Access denied".
  if (current) {
    if (!current->TryExclusiveUse())
      throw EXbError(XbErrorKind::kAccessDenied, fmt::sprintf("Access denied to file %s", path));
    return;
  }
  // A target that does not exist yet has nothing to claim.
  if (!io.Exists(path)) return;
  // The guard lives in the caller's optional, so the target stays open past this function until
  // the rename is done.
  guard.emplace(path, false, false, io);
  guard->Open();
}

}  // namespace

std::string IndexBuildPath(const std::string& path) {
  return path + ".tmp";
}

void ReplaceIndexFile(IndexTable& table, FileIo& io, const std::string& path,
                      const std::string& file_name, const IndexDefinition& definition,
                      TDiskFile* current, bool* replaced) {
  *replaced = false;
  // Both names are resolved first, so the temporary file sits beside the resolved target, for
  // example "/data/cust.ntx.tmp".
  const std::string target = ResolveFileName(path, io);
  TemporaryFile temp(io, ResolveFileName(IndexBuildPath(target), io));
  // The index is built before the target is claimed, so the target is held only for the owner step
  // and the rename.
  BuildInto(table, io, temp.path(), file_name, definition);
  std::optional<TDiskFile> guard;
  ClaimExclusiveUse(io, target, current, guard);
  KeepFileOwner(io, target, temp.path());
  if (io.Rename(temp.path(), target) != 0)
    throw EXbError(XbErrorKind::kIO, fmt::sprintf("Error on Rename of file %s", temp.path()));
  // After the rename the temporary name no longer exists, so it must not be unlinked. replaced is
  // set before the directory sync, so a failing sync still reports that the file was swapped.
  temp.Keep();
  *replaced = true;
  // The new name must survive a power cut as well.
  if (io.SyncDirectory(target.substr(0, target.rfind('/') + 1)) != 0)
    throw EXbError(XbErrorKind::kIO, fmt::sprintf("Error on Flush for file %s", target));
}

}  // namespace fidora
