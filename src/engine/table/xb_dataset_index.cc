// Index files and orders of the dataset, whole-table operations, memo and raw field access.
#include <fmt/printf.h>

#include "engine/base/file_names.h"
#include "engine/base/scope_guard.h"
#include "engine/dbf/dbf_bulk_append.h"
#include "engine/dbf/memo_file.h"
#include "engine/table/dataset_error.h"
#include "engine/table/index_list.h"
#include "engine/table/xb_dataset.h"

namespace fidora {

namespace {

// Memo-like types (M, B, G) keep a block number in the record and their data in the memo file;
// every memo accessor below checks this first.
bool IsMemo(char type) {
  return type == 'M' || type == 'B' || type == 'G';
}

}  // namespace

// at_open tells the order list whether the files are opened while the table opens or later, on a
// change of the index list.
void TXbDataSet::OpenIndexFiles(bool at_open) {
  order_.OpenFiles(*handler_, props_.index_files, Directory(), io_, at_open);
}

// The names are stored even with no handler, so they are used on the next open; with an open table
// the files are reopened at once and the named tag is reselected.
void TXbDataSet::SetIndexFiles(const std::vector<std::string>& names) {
  props_.index_files = names;
  if (!handler_) return;
  CheckBrowseMode();
  first_pending_ = keepable_ = false;
  // The current record is kept only if the dataset stood on one and was not past the end;
  // otherwise the selected order starts over.
  const bool keep = has_record_ && !eof_;
  OpenIndexFiles(false);
  order_.Select(*handler_, props_.index_name, keep);
  // The flags follow where the handler ended up: no record sets both ends at once.
  has_record_ = OnRecord();
  eof_ = bof_ = !has_record_;
}

void TXbDataSet::SetIndexName(const std::string& name) {
  props_.index_name = name;
  if (!handler_) return;
  CheckBrowseMode();
  first_pending_ = false;
  const bool keep = has_record_ && !eof_;
  order_.Select(*handler_, name, keep);
  has_record_ = OnRecord();
  // A kept record leaves both flags clear; otherwise the dataset stands at the start of the new
  // order, and at its end too when the order shows no record.
  if (keep && has_record_) {
    eof_ = bof_ = false;
  } else {
    bof_ = true;
    eof_ = !has_record_;
  }
}

int TXbDataSet::OpenIndexFile(const std::string& name) {
  CheckBrowseMode();
  // A newly opened index can change the order, so a kept position is no longer reused.
  keepable_ = false;
  return handler_->OpenIndex(name);
}

void TXbDataSet::SetIndexList(const std::string& text, const std::string& tag) {
  // The tag is stored before the files change, because SetIndexFiles reselects props_.index_name.
  props_.index_name = tag;
  SetIndexFiles(SplitIndexList(text));
}

void TXbDataSet::IndexOn(const std::string& file, const std::string& tag, const std::string& key,
                         const std::string& for_expr, bool unique, bool ascending) {
  CheckBrowseMode();
  keepable_ = false;
  building_ = true;
  // The guard clears building_ if IndexOn throws; Run clears it on success, before First moves to
  // the first record of the new order.
  FailureGuard built([this] { building_ = false; });
  handler_->IndexOn(file, tag, key, for_expr, unique, ascending);
  built.Run();
  First();
}

void TXbDataSet::Pack() {
  CheckBrowseMode();
  keepable_ = false;
  const std::string order = props_.index_name;
  // Pack runs with read-ahead forbidden, no order selected and the filter request off; the filter
  // request and the saved order are restored afterwards, then the dataset goes to the first
  // record.
  order_.ForbidReadAhead(*handler_);
  order_.Select(*handler_, "", true);
  const bool was_filtered = handler_->FilterOn();
  handler_->SetFilterRequested(false);
  handler_->Pack();
  handler_->SetFilterRequested(was_filtered);
  order_.Select(*handler_, order, false);
  First();
}

void TXbDataSet::Zap() {
  CheckBrowseMode();
  keepable_ = false;
  handler_->Zap();
  First();
}

int TXbDataSet::FieldNumber(const std::string& name) {
  return ActiveHandler().FieldNo(name);
}

uint32_t TXbDataSet::MemoLength(const std::string& field) {
  const int n = FieldNumber(field);
  if (!IsMemo(handler_->FieldType(n))) return 0;
  // The number stored in a memo field is its block; 0 or less means the record has no memo, so the
  // length is 0.
  const double block = handler_->GetNumber(n);
  if (block <= 0) return 0;
  return handler_->Memo().MemoLength(static_cast<uint32_t>(block));
}

std::string TXbDataSet::ReadMemo(const std::string& field) {
  const int n = FieldNumber(field);
  // A field that is not a memo reads as an empty string, while WriteMemo throws for the same
  // field.
  if (!IsMemo(handler_->FieldType(n))) return {};
  return handler_->GetMemo(n);
}

void TXbDataSet::WriteMemo(const std::string& field, std::string_view bytes) {
  const int n = FieldNumber(field);
  CheckEditing();
  if (!IsMemo(handler_->FieldType(n)))
    throw EDatabaseError(fmt::sprintf("Field %s is not a memo field", handler_->FieldName(n)));
  handler_->SetMemo(n, bytes);
  modified_ = true;
}

std::string TXbDataSet::RawFieldText(const std::string& field) {
  // With no handler the result is empty and the field name is not looked up.
  return std::string(handler_ ? ActiveHandler().FieldRaw(FieldNumber(field)) : "");
}

void TXbDataSet::SetRawFieldText(const std::string& field, std::string_view text) {
  const int n = FieldNumber(field);
  CheckEditing();
  // The text is shaped by AlignedFieldText for the field's type and length, then written raw with
  // no typed conversion.
  handler_->SetFieldRaw(n,
                        AlignedFieldText(handler_->FieldType(n), handler_->FieldLength(n), text));
  modified_ = true;
}

}  // namespace fidora
