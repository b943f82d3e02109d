// AliasTable: the dataset component's alias table: name=directory pairs, names compared
// without regard to case. It starts with the entry "Default Directory" (the program's own
// directory); the server adds the entries of the configuration file's "Alias" section, and a
// dataset looking its database name up in the table adds a directory given as that name as its
// own alias. The server owns one and hands it to its datasets; a dataset without one takes its
// database name as its directory. Safe to share between threads.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fidora {

class FileIo;

inline constexpr char kDefaultDirectory[] = "Default Directory";

class AliasTable {
 public:
  // The program's directory is had through io.
  explicit AliasTable(FileIo& io);
  AliasTable(const AliasTable&) = delete;
  AliasTable& operator=(const AliasTable&) = delete;

  // Adds the entry, or replaces the directory of an entry of that name. "\" reads as "/".
  void Add(const std::string& name, const std::string& directory);
  // Adds name=name unless an entry of that name exists.
  void AddSelf(const std::string& name);
  // The directory of an alias, nullopt when there is no such entry.
  std::optional<std::string> Directory(const std::string& name) const;

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<std::string, std::string>> entries_;
};

// The directory a database name stands for, ending in "/": its alias's directory in `aliases`
// (when given; the program's directory for "Default Directory"), the name itself otherwise;
// "" for "".
std::string DatabaseDirectory(const AliasTable* aliases, const std::string& database_name);

}  // namespace fidora
