/*
 * Compiles the table's filter expression, evaluates it on the current record and keeps its set of
 * admitted record numbers current after writes.
 */
#include "engine/table/record_filter.h"

#include "engine/base/xb_error.h"

namespace fidora {

void RecordFilter::Compile(TxExpUserLink* link, const std::string& table_name,
                           const std::string& text, bool case_insensitive, bool partial) {
  // Recompiling is skipped only when an expression exists and the text and both settings match.
  if (expr_ && text == text_ && case_insensitive == case_insensitive_ && partial == partial_)
    return;
  auto handler = std::make_unique<TxExpHandler>();
  handler->SetCompareSettings(case_insensitive, partial);
  handler->Create(link, table_name, text);
  // The old expression is dropped before the probe, so a non-logical result leaves none compiled.
  expr_.reset();
  // The probe runs on whatever record the table stands on, only to learn the result type.
  const ExpValue probe = handler->Evaluate();
  if (probe.type != ExpType::Boolean)
    throw EXbError(XbErrorKind::kExpression, "Filter expression must return boolean result");
  expr_ = std::move(handler);
  text_ = text;
  case_insensitive_ = case_insensitive;
  partial_ = partial;
}

void RecordFilter::Drop() {
  Suspend();
  expr_.reset();
  text_.clear();
}

void RecordFilter::SetRequested(bool on) {
  requested_ = on;
  TurnOn();
}

void RecordFilter::Suspend() {
  set_.Clear();
  on_ = false;
}

bool RecordFilter::Passes() {
  const ExpValue v = expr_->Evaluate();
  return v.type == ExpType::Boolean && v.logical;
}

void RecordFilter::RecordWritten(uint32_t n) {
  // Without a compiled expression the set is left as it is.
  if (!expr_) return;
  if (Passes())
    set_.Include(n);
  else
    set_.Exclude(n);
}

}  // namespace fidora
