/*
 * Keeps aliases as a vector of name/directory pairs, searched front to back under one mutex, with
 * names matched by AnsiSameText. Directories from Add and AddSelf have backslashes turned to
 * slashes before they are stored. DatabaseDirectory turns a database name into a directory through
 * the table, or through the name itself.
 */
#include "engine/table/alias_table.h"

#include <algorithm>

#include "engine/base/ansi_case.h"
#include "engine/base/file_io.h"

namespace fidora {

namespace {

std::string ProgramDirectory(FileIo& io) {
  std::string path;
  // Falls back to "./" when the executable's real path cannot be read or is empty. Otherwise it
  // keeps everything up to and including the last slash, so "/opt/app/bin" gives "/opt/app/".
  if (io.RealPath("/proc/self/exe", &path) != 0 || path.empty()) return "./";
  return path.substr(0, path.rfind('/') + 1);
}

std::string Slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace

AliasTable::AliasTable(FileIo& io) {
  // The default entry holds the resolved program directory as found, without passing it through
  // Slashes.
  entries_.emplace_back(kDefaultDirectory, ProgramDirectory(io));
}

void AliasTable::Add(const std::string& name, const std::string& directory) {
  const std::lock_guard guard(lock_);
  for (auto& [n, d] : entries_)
    if (AnsiSameText(n, name)) {
      d = Slashes(directory);
      return;
    }
  entries_.emplace_back(name, Slashes(directory));
}

void AliasTable::AddSelf(const std::string& name) {
  const std::lock_guard guard(lock_);
  for (const auto& entry : entries_)
    if (AnsiSameText(entry.first, name)) return;
  // The directory is the name itself, with backslashes turned to slashes.
  entries_.emplace_back(name, Slashes(name));
}

std::optional<std::string> AliasTable::Directory(const std::string& name) const {
  const std::lock_guard guard(lock_);
  for (const auto& [n, d] : entries_)
    if (AnsiSameText(n, name)) return d;
  return std::nullopt;
}

std::string DatabaseDirectory(const AliasTable* aliases, const std::string& database_name) {
  if (database_name.empty()) return {};
  std::optional<std::string> alias;
  if (aliases) alias = aliases->Directory(database_name);
  // Without a table or a matching entry, the name itself is the directory: "data\sales" gives
  // "data/sales", and the next line makes it "data/sales/".
  std::string directory = alias.value_or(Slashes(database_name));
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory;
}

}  // namespace fidora
