#include "server/data_file.h"

#include <cerrno>
#include <optional>

#include "engine/base/file_io.h"
#include "engine/base/file_names.h"
#include "protocol/terminal_names.h"

namespace fidora {

namespace {

// Whether a failed look-up (errno) says there is nothing under the name; any other failure
// leaves it unknown.
bool NothingThere() {
  return errno == ENOENT || errno == ENOTDIR;
}

bool Inside(const std::string& real, const std::string& root) {
  return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                          real[root.size()] == '/');
}

// The nearest existing ancestor of `path` (itself included), really resolved; nullopt when a
// look-up fails for another reason than a missing name.
std::optional<std::string> NearestExisting(FileIo& io, std::string path) {
  for (;;) {
    std::string real;
    if (io.RealPath(path, &real) == 0) return real;
    if (!NothingThere()) return std::nullopt;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    path.erase(slash);
  }
}

}  // namespace

DataFile FindDataFile(const std::string& data_path, std::string_view name, FileIo& io) {
  const std::optional<std::string> inside = NameInsideDataDirectory(name);
  if (!inside || inside->empty()) return {DataFileKind::Outside, {}};
  const std::string& relative = *inside;
  std::string root;
  if (io.RealPath(data_path, &root) != 0)
    return {NothingThere() ? DataFileKind::Missing : DataFileKind::Unknown, data_path + relative};
  const std::string path = ResolveFileName(data_path + relative, io);

  FileType type{};
  if (io.TypeOf(path, false, &type) != 0) {
    if (!NothingThere()) return {DataFileKind::Unknown, path};
    // Nothing there; but the folder it would be made in must not lie outside either.
    const std::optional<std::string> folder = NearestExisting(io, path);
    if (!folder) return {DataFileKind::Unknown, path};
    if (!Inside(*folder, root)) return {DataFileKind::Outside, {}};
    return {DataFileKind::Missing, path};
  }
  std::string real;
  if (io.RealPath(path, &real) != 0)  // a link to nothing, or a failed look-up
    return {NothingThere() ? DataFileKind::Missing : DataFileKind::Unknown, path};
  if (!Inside(real, root) || real == root) return {DataFileKind::Outside, {}};
  if (io.TypeOf(real, true, &type) != 0)
    return {NothingThere() ? DataFileKind::Missing : DataFileKind::Unknown, path};
  return {type == FileType::Regular ? DataFileKind::Regular : DataFileKind::Other, real};
}

}  // namespace fidora
