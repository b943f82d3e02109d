/*
 * Resolves paths without regard to case through FileIo, consulting the io's name cache first, and
 * splits names into last component and extension. ResolveComponents lists a directory, through
 * FindCaseVariant, only where a component is missing under its exact name. A dot counts as an
 * extension only in the last component and not as its first character.
 */
#include "engine/base/file_names.h"

#include <vector>

#include "engine/base/ansi_case.h"
#include "engine/base/file_name_cache.h"

namespace fidora {

std::string FindCaseVariant(FileIo& io, const std::string& dir, const std::string& name) {
  std::vector<std::string> names;
  // A listing that fails counts as no match, so the component is kept as given.
  if (io.ListDirectory(dir.empty() ? "/" : dir, &names) != 0) return {};
  for (const std::string& entry : names)
    if (AnsiSameText(entry, name)) return entry;
  return {};
}

namespace {

// Resolves the absolute path component by component; *exists tells whether the result exists.
std::string ResolveComponents(const std::string& full, FileIo& io, bool* exists) {
  std::string resolved;  // without trailing "/"
  bool lost = false;     // a component had no match: the rest cannot exist either
  bool last_known = false;
  size_t pos = 1;
  while (pos <= full.size()) {
    size_t end = full.find('/', pos);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      size_t slash = resolved.rfind('/');
      // ".." drops the last resolved component; at the root resolved stays empty, so "/.." yields
      // "/".
      resolved.erase(slash == std::string::npos ? 0 : slash);
      last_known = false;
      continue;
    }
    if (!lost && !io.Exists(resolved + "/" + part)) {
      std::string variant = FindCaseVariant(io, resolved, part);
      if (variant.empty())
        lost = true;
      else
        part = variant;
    }
    resolved.append(1, '/').append(part);
    last_known = true;
  }
  if (resolved.empty()) resolved.assign(1, '/');
  *exists = last_known ? !lost : io.Exists(resolved);
  return resolved;
}

}  // namespace

std::string ResolveFileName(const std::string& path, FileIo& io, bool* exists) {
  std::string full = path;
  // Relative paths join the current directory; "" becomes that directory plus "/", which resolves
  // to the directory itself.
  if (full.empty() || full[0] != '/') full = io.CurrentDirectory() + "/" + full;
  FileNameCache* cache = io.NameCache();
  if (cache) {
    if (auto entry = cache->Find(full, io)) {
      if (exists) *exists = entry->exists;
      return entry->resolved;
    }
  }
  FileNameCache::Entry entry;
  entry.resolved = ResolveComponents(full, io, &entry.exists);
  if (cache) cache->Store(full, entry, io);
  if (exists) *exists = entry.exists;
  return entry.resolved;
}

ResolvedName ResolveName(const std::string& path, FileIo& io) {
  ResolvedName name;
  name.path = ResolveFileName(path, io, &name.exists);
  return name;
}

bool HasFileExtension(const std::string& path) {
  const std::string name = FileNamePart(path);
  const size_t dot = name.rfind('.');
  // dot > 0 keeps a name such as ".profile" from counting as having an extension.
  return dot != std::string::npos && dot > 0;
}

std::string WithDefaultExtension(const std::string& path, const std::string& ext) {
  return HasFileExtension(path) ? path : path + ext;
}

std::string ChangeFileExtension(const std::string& path, const std::string& ext) {
  if (!HasFileExtension(path)) return path + ext;
  return path.substr(0, path.rfind('.')) + ext;
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FileBaseName(const std::string& path) {
  std::string name = FileNamePart(path);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace fidora
