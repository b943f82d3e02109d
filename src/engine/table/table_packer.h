// Pack, zap and copy of a handler's table. A pack copies the live records beside the table,
// marks the open index files invalid, renames the copy over the table and rebuilds the
// indexes: stopped at any moment, it leaves the old table with its old (or invalid) indexes
// or the packed table with invalid or new ones. The packer works on the handler's own state
// (order, filter, deleted-visible flag, read-ahead), which it suspends around the pack and
// restores after it; it lives for one operation.
#pragma once

#include <string>
#include <vector>

#include "engine/base/lock_protocol.h"
#include "engine/dbf/memo_file.h"
#include "engine/dbf/pack_files.h"

namespace fidora {

class TTableHandler;

class TablePacker {
 public:
  explicit TablePacker(TTableHandler& table) : t_(table) {}

  // Requires full access ("Pack requires full access to file %s").
  void Pack();
  // Empties the table and its memo file and rebuilds the open indexes; full access as Pack.
  void Zap();
  // Writes the visible records, in the handler's order, to a new table at target (".dbf"
  // unless it has an extension) with its own memo file; the table's full-access lock is held
  // meanwhile ("CopyFile requires full access to file %s").
  void CopyTo(const std::string& target);

 private:
  void CopyMemoTexts(TMemoFile& memo, std::vector<char>& rec);
  void RemoveCopies(const PackFiles& files);
  void SwitchToCopy(const PackFiles& files, bool had_memo, TxLokProtocol protocol);

  TTableHandler& t_;
};

}  // namespace fidora
