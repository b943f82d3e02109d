// The index files and the order of an open dataset, on its handler: opening the listed files,
// selecting the order, and the read-ahead the order implies. The handler switches read-ahead
// on when physical order is selected by name and off for a tag; the order keeps track, so
// the dataset can empty the buffer before an edit without changing the setting, and a pack
// can forbid read-ahead until the dataset opens again.
#pragma once

#include <string>
#include <vector>

#include "engine/base/file_io.h"
#include "engine/table/table_handler.h"

namespace fidora {

class DataSetOrder {
 public:
  // As a handler opens: read-ahead allowed, and off.
  void Reset();
  // Closes every open index file and opens the names (".ndx" unless they have an extension,
  // in directory unless they name one): "Cannot find file %s". A name listed twice is
  // skipped at open, and raises "Index file %s already open" otherwise.
  void OpenFiles(TTableHandler& handler, const std::vector<std::string>& names,
                 const std::string& directory, FileIo& io, bool at_open);
  void Select(TTableHandler& handler, const std::string& name, bool keep_position);
  // Selects the order without reading a record: the caller moves next.
  void SelectUnpositioned(TTableHandler& handler, const std::string& name);
  // Drops what the read-ahead buffer holds, so the next read comes from the file.
  void RefreshReadAhead(TTableHandler& handler);
  void ForbidReadAhead(TTableHandler& handler);

 private:
  bool read_ahead_allowed_ = true;
  bool read_ahead_on_ = false;
};

}  // namespace fidora
