// Moving through the dataset: navigation, record numbers, filters, Find and Locate.
#include <fmt/format.h>

#include "engine/table/dataset_error.h"
#include "engine/table/oem_ansi.h"
#include "engine/table/xb_dataset.h"

namespace fidora {

void TXbDataSet::First() {
  CheckBrowseMode();
  first_pending_ = false;
  handler_->ReadRecord(kRecFirst);
  ArrivedAtFirst();
}

void TXbDataSet::ArrivedAtFirst() {
  has_record_ = OnRecord();
  bof_ = true;
  eof_ = !has_record_;
}

void TXbDataSet::Last() {
  CheckBrowseMode();
  first_pending_ = false;
  handler_->ReadRecord(kRecLast);
  has_record_ = OnRecord();
  eof_ = true;
  bof_ = !has_record_;
}

// The handler stands on a record (a walk that found none stops at an end).
bool TXbDataSet::OnRecord() const {
  return !handler_->Eof() && !handler_->Bof();
}

// A step past either end keeps the record the dataset was on as its current record.
void TXbDataSet::Next() {
  CheckBrowseMode();
  SettleFirst();
  if (!has_record_) {
    eof_ = true;
    return;
  }
  const uint32_t was = handler_->recno();
  handler_->ReadRecord(kRecNext);
  if (!OnRecord()) {
    PositionAt(was);
    eof_ = true;
    return;
  }
  eof_ = bof_ = false;
}

void TXbDataSet::Prior() {
  CheckBrowseMode();
  SettleFirst();
  if (!has_record_) {
    bof_ = true;
    return;
  }
  const uint32_t was = handler_->recno();
  handler_->ReadRecord(kRecPrevious);
  if (handler_->Eof() || handler_->Bof()) {
    PositionAt(was);
    bof_ = true;
    return;
  }
  eof_ = bof_ = false;
}

// Record n as it is, without moving the flags of a caller that went past an end.
void TXbDataSet::PositionAt(uint32_t n) {
  handler_->ReadRecord(n);
  has_record_ = !handler_->Eof() && handler_->recno() == n;
}

uint32_t TXbDataSet::RecNo() {
  if (!handler_) return 0;
  SettleFirst();
  if (!has_record_) return 0;
  return handler_->recno();
}

void TXbDataSet::SetRecNo(uint32_t n) {
  CheckBrowseMode();
  if (n == 0) throw EDatabaseError(fmt::format("Record number {} is not valid", n));
  first_pending_ = false;
  PositionAt(n);
  eof_ = bof_ = !has_record_;
}

uint32_t TXbDataSet::RecordCount() {
  CheckActive();
  SettleFirst();
  return handler_->CountRecords(props_.exact_count);
}

// ---- filter --------------------------------------------------------------------------------

void TXbDataSet::SetFilter(const std::string& text) {
  props_.filter = text;
  if (!handler_ || !props_.filtered) return;
  CheckBrowseMode();
  handler_->SetFilterRequested(true);
  props_.ApplyFilterTo(*handler_);
  First();
}

void TXbDataSet::SetFilterOptions(FilterSettings options) {
  props_.filter_options = options;
  if (handler_ && props_.filtered) SetFilter(props_.filter);
}

void TXbDataSet::SetFiltered(bool on) {
  if (!handler_ || on == props_.filtered) {
    props_.filtered = on;
    return;
  }
  CheckBrowseMode();
  props_.filtered = on;
  handler_->SetFilterRequested(on);
  if (on) props_.ApplyFilterTo(*handler_);
  First();
}

// ---- seeking -------------------------------------------------------------------------------

bool TXbDataSet::Find(const std::string& key, bool exact, bool near) {
  CheckBrowseMode();
  if (!handler_->MasterTag()) throw EDatabaseError("No index is assigned for Find operation");
  // Before any move the order's first record is not known yet; a table whose order shows no
  // record ends on no record either way (the seek finds nothing visible).
  if (first_pending_) {
    first_pending_ = false;
    has_record_ = handler_->record_count() > 0;
  }
  if (handler_->record_count() == 0 || !has_record_) return false;
  handler_->set_exact(exact);
  handler_->set_near(near);
  const bool found = handler_->Find(props_.translate_ascii ? AnsiToOem(key) : key);
  if (found || (near && !handler_->Eof())) {
    has_record_ = true;
    eof_ = bof_ = false;
    return found;
  }
  Last();
  return false;
}

bool TXbDataSet::Locate(const std::string& fields, const std::vector<FieldValue>& values,
                        LocateOptions options) {
  CheckBrowseMode();
  // Before any move, a failed locate leaves the first record to be read, as Open did.
  const bool pending = first_pending_;
  first_pending_ = false;
  const uint32_t was = pending ? 0 : RecNo();
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const FieldValue& v : values) texts.push_back(v.AsText());
  const bool found =
      handler_->Locate(fields, texts, 0, options.partial_key, options.case_insensitive);
  if (found && !handler_->Eof()) {
    has_record_ = true;
    eof_ = bof_ = false;
    return true;
  }
  if (pending)
    first_pending_ = true;
  else if (was > 0)
    PositionAt(was);
  else
    has_record_ = false;
  return false;
}

}  // namespace fidora
