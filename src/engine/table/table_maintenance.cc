// Index creation and rebuilds (IndexOn, Reindex, ReindexFile); pack, zap and copy are the
// packer's (table_packer.h).
#include <fmt/format.h>
#include <fmt/printf.h>

#include <filesystem>
#include <optional>

#include "engine/base/ansi_case.h"
#include "engine/base/file_names.h"
#include "engine/base/xb_error.h"
#include "engine/index/index_disk_storage.h"
#include "engine/index/ntx_check.h"
#include "engine/table/each_index_file.h"
#include "engine/table/index_replace.h"
#include "engine/table/table_handler.h"
#include "engine/table/table_packer.h"

namespace fidora {

namespace {

// Leaves the building state (and restores read-ahead) on every path.
class BuildingState {
 public:
  BuildingState(TTableHandler::State& state, std::function<void()> restore)
      : state_(state), restore_(std::move(restore)) {
    state_ = TTableHandler::State::kBuilding;
  }
  ~BuildingState() {
    state_ = TTableHandler::State::kNormal;
    restore_();
  }

 private:
  TTableHandler::State& state_;
  std::function<void()> restore_;
};

}  // namespace

void TTableHandler::IndexOn(const std::string& file_name, const std::string& tag_name,
                            const std::string& key_expr, const std::string& for_expr, bool unique,
                            bool ascending) {
  (void)tag_name;  // an NTX file's tag is its base name
  CloseIndexes();
  const bool ahead = read_ahead_.On();
  SetReadAhead(true, ReadAheadBuffer::kPassBlockBytes);
  const std::string full = IndexPath(file_name);
  if (!AnsiSameText(std::filesystem::path(full).extension().string(), ".NTX")) {
    SetReadAhead(ahead);
    throw EXbError(XbErrorKind::kNotFound, fmt::format("File {} could not be found", full));
  }
  BuildingState building(state_, [this, ahead] { SetReadAhead(ahead); });
  bool replaced = false;
  ReplaceIndexFile(index_view_, io(), full, FileNamePart(ResolveFileName(full, io())),
                   {key_expr, for_expr, unique, ascending}, nullptr, &replaced);
}

void TTableHandler::RebuildSlot(std::unique_ptr<TNtxFile>& slot) {
  TNtxFile& old = *slot;
  const TNtxTag& tag = old.Tag();
  const IndexDefinition definition{tag.KeyExpression(), tag.ForExpression(), tag.Unique(),
                                   !tag.Descending()};
  TDiskFile& current = static_cast<IndexDiskStorage&>(old.Storage()).file();
  const std::string path = current.path();
  const std::string name = old.FileName();
  bool replaced = false;
  std::exception_ptr failure;
  try {
    ReplaceIndexFile(index_view_, io(), path, name, definition, &current, &replaced);
  } catch (...) {
    failure = std::current_exception();
  }
  // Without a replacement the slot keeps its file (and may try again); with one it opens the
  // file that carries the name now.
  if (replaced) {
    slot.reset();
    try {
      slot = OpenNtx(path);
    } catch (...) {
      if (!failure) throw;
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TTableHandler::Reindex() {
  const std::string name = master_name_;
  SetOrder("", true);
  {
    const bool ahead = read_ahead_.On();
    SetReadAhead(true, ReadAheadBuffer::kPassBlockBytes);
    BuildingState building(state_, [this, ahead] { SetReadAhead(ahead); });
    // A rebuild that failed left the old file in place (or none): it may be tried again.
    ForEachIndexFile(
        indexes_.slot_array(), [this](auto& slot) { RebuildSlot(slot); },
        [](TNtxFile&) { return true; });
  }
  SetOrder(name, false);
}

void TTableHandler::ReindexFile(const std::string& file_name, const IndexDefinition* fallback) {
  const std::string full = ResolveFileName(IndexPath(file_name), io());
  std::optional<NtxHeader> header;
  if (io().Exists(full)) {
    IndexDiskStorage storage(full, true, false, false, io());
    header = ReadNtxHeader(storage);
  }
  const auto build = [&](const IndexDefinition& d) {
    IndexOn(full, "", d.key_expr, d.for_expr, d.unique, d.ascending);
  };
  if (!header) {
    if (!fallback && !io().Exists(full))
      throw EXbError(XbErrorKind::kNotFound, fmt::format("File {} could not be found", full));
    if (!fallback)
      throw EXbError(XbErrorKind::kCorrupted,
                     fmt::format("Index file {} is corrupted", FileNamePart(full)));
    build(*fallback);
    return;
  }
  try {
    build({header->key_expr, header->for_expr, header->unique, !header->descending});
  } catch (const EXbError& e) {
    // A damaged header may name something that is no expression of this table.
    if (e.kind() != XbErrorKind::kExpression || !fallback) throw;
    build(*fallback);
  }
}

void TTableHandler::CopyFile(const std::string& target) {
  TablePacker(*this).CopyTo(target);
}

void TTableHandler::Pack() {
  TablePacker(*this).Pack();
}

void TTableHandler::Zap() {
  TablePacker(*this).Zap();
}

}  // namespace fidora
