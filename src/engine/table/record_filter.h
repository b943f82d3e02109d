// The filter of a table: its text and compiled expression (with the compare settings it was
// compiled with), the set of record numbers it admits, whether it is requested (the dataset's
// Filtered) and whether it is on (requested, and an expression compiled). The pass over the
// records that fills the set is the table handler's; the filter evaluates the expression on
// the record the handler stands on and keeps the set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/expr/exp_handler.h"
#include "engine/expr/exp_user_link.h"
#include "engine/table/filter_set.h"

namespace fidora {

class RecordFilter {
 public:
  // Compiles text against the table unless it is the text compiled already with the same
  // settings; "Filter expression must return boolean result" when it is not logical (and no
  // expression is left then).
  void Compile(TxExpUserLink* link, const std::string& table_name, const std::string& text,
               bool case_insensitive, bool partial);
  // No expression and an empty set: the filter is off whatever is requested.
  void Drop();
  bool compiled() const { return expr_ != nullptr; }

  void SetRequested(bool on);
  bool requested() const { return requested_; }
  bool on() const { return on_; }
  // On when requested and compiled (after the set is filled).
  void TurnOn() { on_ = requested_ && expr_ != nullptr; }
  // Off and the set emptied, until TurnOn.
  void Suspend();
  // Off with the set kept (a pack walks every record), on again by Resume.
  void Pause() { on_ = false; }
  void Resume(bool on) { on_ = on; }

  // Whether the expression holds on the current record.
  bool Passes();
  // Record n as the filter sees it: always when off, else its membership.
  bool Admits(uint32_t n) const { return !on_ || set_.Test(n); }
  const FilterSet& set() const { return set_; }
  void Fill(FilterSet set) { set_ = std::move(set); }
  void ClearSet() { set_.Clear(); }
  // Record n was written: its membership follows the expression on the record buffer.
  void RecordWritten(uint32_t n);

 private:
  std::string text_;
  std::unique_ptr<TxExpHandler> expr_;
  bool case_insensitive_ = false, partial_ = true;
  FilterSet set_;
  bool requested_ = false, on_ = false;
};

}  // namespace fidora
