// The handler's side of the filter (record_filter.h): compiling it against the table and the
// pass over the records that fills its set.
#include "engine/base/scope_guard.h"
#include "engine/table/table_handler.h"

namespace fidora {

void TTableHandler::SetFilterRequested(bool on) {
  filter_.SetRequested(on);
}

void TTableHandler::SetFilter(const std::string& text, bool case_insensitive, bool partial) {
  filter_.Suspend();
  if (text.empty()) {
    filter_.Drop();
    return;
  }
  filter_.Compile(link_.get(), table_name(), text, case_insensitive, partial);
  BuildFilterSet();
  filter_.TurnOn();
}

void TTableHandler::RefreshFilter() {
  if (!filter_.compiled()) return;
  filter_.Suspend();
  BuildFilterSet();
  filter_.TurnOn();
}

// One physical pass over the visible records, evaluating the filter on each.
void TTableHandler::BuildFilterSet() {
  const uint32_t was = position_valid_ ? recno() : 0;
  const bool ahead = read_ahead_.On();
  TNtxTag* master = master_;
  master_ = nullptr;
  SetReadAhead(true);
  FailureGuard restore([&] {
    master_ = master;
    SetReadAhead(ahead);
    filter_.ClearSet();
  });
  FilterSet fresh;
  for (bool ok = ReadRecord(kRecFirst); ok; ok = ReadRecord(kRecNext))
    if (filter_.Passes()) fresh.Include(recno());
  filter_.Fill(std::move(fresh));
  restore.Dismiss();
  master_ = master;
  SetReadAhead(ahead);
  if (was > 0)
    ReadRecord(static_cast<int64_t>(was));
  else
    ReadRecord(kRecFirst);
}

}  // namespace fidora
