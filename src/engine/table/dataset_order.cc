/*
 * Tracks two flags beside the handler: whether read-ahead is allowed, and whether the current
 * order turns it on. Select and SelectUnpositioned recompute the second flag after each order
 * change. RefreshReadAhead re-applies it, and ForbidReadAhead clears the first flag until Reset.
 */
#include "engine/table/dataset_order.h"

#include <fmt/printf.h>

#include "engine/base/file_names.h"
#include "engine/table/dataset_error.h"

namespace fidora {

void DataSetOrder::Reset() {
  read_ahead_allowed_ = true;
  read_ahead_on_ = false;
}

void DataSetOrder::OpenFiles(TTableHandler& handler, const std::vector<std::string>& names,
                             const std::string& directory, FileIo& io, bool at_open) {
  handler.CloseIndexes();
  for (const std::string& listed : names) {
    std::string name = WithDefaultExtension(listed, ".ndx");
    // A name without a slash is taken as relative to directory, so "cust" with "/data/" becomes
    // "/data/cust.ndx".
    if (name.find('/') == std::string::npos) name = directory + name;
    const ResolvedName resolved = ResolveName(name, io);
    // A missing file fails here, before the handler tries to open it.
    if (!resolved.exists) throw EDatabaseError(fmt::sprintf("Cannot find file %s", resolved.path));
    // The name resolved once serves the open too, unless the handler reads it otherwise.
    const std::string full = handler.IndexPath(name);
    // When the handler's path for the name is the name itself, the already resolved name is passed
    // on; otherwise the handler opens the plain name.
    const int opened = full == name ? handler.OpenIndex(full, resolved) : handler.OpenIndex(name);
    // A negative result is tolerated during opening, so a name listed twice is skipped rather than
    // raised.
    if (opened < 0 && !at_open)
      throw EDatabaseError(fmt::sprintf("Index file %s already open", name));
  }
}

void DataSetOrder::Select(TTableHandler& handler, const std::string& name, bool keep_position) {
  handler.SetOrder(name, keep_position);
  // Read-ahead is on only for physical order (no master tag), and only while it is allowed.
  read_ahead_on_ = read_ahead_allowed_ && handler.MasterTag() == nullptr;
}

void DataSetOrder::SelectUnpositioned(TTableHandler& handler, const std::string& name) {
  handler.SelectOrder(name);
  read_ahead_on_ = read_ahead_allowed_ && handler.MasterTag() == nullptr;
}

void DataSetOrder::RefreshReadAhead(TTableHandler& handler) {
  // The handler is called only when read-ahead is on, so the setting itself never changes here.
  if (read_ahead_on_) handler.SetReadAhead(true);
}

void DataSetOrder::ForbidReadAhead(TTableHandler& handler) {
  read_ahead_allowed_ = false;
  // The handler is told as well; only Reset allows read-ahead again.
  handler.AllowReadAhead(false);
}

}  // namespace fidora
