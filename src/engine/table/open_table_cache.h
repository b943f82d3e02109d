// OpenTableCache: shared tables that datasets closed, kept open with their index files for the
// next dataset that opens the same table the same way. A request then does not open files,
// resolve names, read unchanged headers or compile key expressions again.
//
// What other programs can observe stays as without the cache: a kept table holds no lock of
// any kind. Its share modes are given up when it is kept and taken again when it is taken out,
// so between two requests a terminal may open it exclusively, pack it, rebuild its indexes or
// rename another file over it. Taking a table out checks for all that (TTableHandler::Resume)
// and gives nothing where the table is not exactly as it was left; the caller then opens it
// afresh. Pages of index files follow the page cache's own rules (file_page_cache.h).
//
// At most `capacity` tables are kept (the one unused longest is closed first); CloseIdle closes
// those unused for the idle time; Clear closes all (another data directory, shutdown). The io
// every kept table goes through must outlive the cache. One thread uses it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/file_io.h"
#include "engine/table/table_handler.h"

namespace fidora {

class OpenTableCache {
 public:
  // How a dataset opened a table: a kept table serves only an open of the same key.
  struct Key {
    std::string table;                     // the table's path as the dataset names it
    std::vector<std::string> index_files;  // the index files as the dataset lists them
    std::string directory;                 // where index names without one are found
    bool read_write = true;
    bool operator==(const Key&) const = default;
  };

  static constexpr size_t kDefaultCapacity = 32;
  static constexpr std::chrono::seconds kDefaultIdle{60};

  explicit OpenTableCache(size_t capacity = kDefaultCapacity,
                          std::chrono::seconds idle = kDefaultIdle);
  ~OpenTableCache();
  OpenTableCache(const OpenTableCache&) = delete;
  OpenTableCache& operator=(const OpenTableCache&) = delete;

  // Keeps the handler of a shared table under key, when it can be suspended (it holds no lock
  // and runs nothing: TTableHandler::Suspend); otherwise, or with capacity 0, closes it. Never
  // fails: a table that cannot be kept is simply closed.
  void Keep(Key key, std::unique_ptr<TDataSetHandler> handler);
  // The table kept under key, resumed and ready as after Open (no order, no record), or
  // nullptr when none is kept or the one kept is no longer as it was left (it is closed).
  std::unique_ptr<TDataSetHandler> Take(const Key& key);
  // Closes the tables kept longer than the idle time, by the clock of their io.
  void CloseIdle();
  void Clear();
  size_t size() const { return kept_.size(); }

 private:
  struct Kept {
    Key key;
    std::unique_ptr<TDataSetHandler> handler;
    std::chrono::system_clock::time_point since;
  };

  size_t capacity_;
  std::chrono::seconds idle_;
  std::vector<Kept> kept_;  // in the order they were kept, oldest first
};

}  // namespace fidora
