/*
 * Adapts a table handler to two interfaces. TableFieldAccess answers the expression language's
 * questions about fields and position by forwarding to the handler. TableIndexView gives index
 * files compiled key expressions, field sizes, the current record, a physical pass over all
 * records for building and a scratch file for sorting. It remembers in build_end_ whether that
 * pass ran off the end, which CurrentRecord consults.
 */
#include "engine/table/table_bindings.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/expr/exp_field_key.h"
#include "engine/table/table_handler.h"

namespace fidora {

// ---- field values for expressions ----

std::string TableFieldAccess::FilePath() const {
  return table_.path();
}
int TableFieldAccess::FieldCount() const {
  return table_.FieldCount();
}
std::string TableFieldAccess::FieldName(int field) const {
  return table_.FieldName(field);
}
char TableFieldAccess::FieldType(int field) const {
  return table_.FieldType(field);
}
int TableFieldAccess::FieldLength(int field) const {
  return static_cast<int>(table_.FieldLength(field));
}
int TableFieldAccess::FieldDecimals(int field) const {
  return static_cast<int>(table_.FieldDecimals(field));
}
std::string_view TableFieldAccess::FieldBytes(int field) const {
  return table_.FieldRaw(field);
}
double TableFieldAccess::FieldNumber(int field) const {
  return table_.GetNumber(field);
}
std::int32_t TableFieldAccess::FieldDayNumber(int field) const {
  return static_cast<std::int32_t>(table_.GetDate(field));
}
bool TableFieldAccess::FieldLogical(int field) const {
  return table_.GetLogical(field);
}
std::string TableFieldAccess::FieldMemo(int field) const {
  return table_.GetMemo(field);
}
std::int64_t TableFieldAccess::RecNo() const {
  return table_.recno();
}
bool TableFieldAccess::IsDeleted() const {
  // Qualified with TDbfFile, so the data file's own deleted flag for the record is asked, not an
  // override in the handler.
  return table_.TDbfFile::IsDeleted();
}
bool TableFieldAccess::IsBof() const {
  return table_.Bof();
}
bool TableFieldAccess::IsEof() const {
  return table_.Eof();
}

// ---- the index's view ----

IndexKeyValue ToIndexKey(const TxVariant& value) {
  switch (value.kind()) {
    case TxVariant::Kind::Number:
      return IndexKeyValue::Number(value.AsNumber());
    case TxVariant::Kind::DayNumber:
      return IndexKeyValue::Date(value.AsDayNumber());
    case TxVariant::Kind::Logical:
      return IndexKeyValue::Logical(value.AsLogical());
    case TxVariant::Kind::Text:
    case TxVariant::Kind::Raw:
      return IndexKeyValue::Text(value.bytes());
    case TxVariant::Kind::None:
      break;
  }
  // None, and any kind not listed, falls through to an empty text key.
  return IndexKeyValue::Text(std::string());
}

namespace {

class TableExpression : public IndexExpression {
 public:
  TableExpression(TTableHandler& table, const std::string& text)
      : table_(table),
        handler_(&table.Link(), table.table_name(), text),
        field_key_(FieldKey::Recognise(handler_)) {}

  IndexKeyValue Evaluate(bool before_image) override {
    // The before-image is used only when it belongs to the current record; otherwise the buffer's
    // value is returned even when before_image is asked for.
    if (before_image && table_.before_recno() == table_.recno())
      return table_.WithBeforeImage([this] { return Value(); });
    return Value();
  }

  bool EvaluateText(std::string& text) override {
    // Only a key made of fields yields text without the tree; false tells the caller to use
    // Evaluate instead.
    if (!field_key_) return false;
    field_key_->Evaluate(text);
    return true;
  }

 private:
  // A key made of fields is put together without the tree: the same text, sooner.
  IndexKeyValue Value() {
    if (field_key_) {
      IndexKeyValue key = IndexKeyValue::Text({});
      field_key_->Evaluate(key.text);
      return key;
    }
    TxVariant v;
    handler_.EvaluateInto(v);
    return ToIndexKey(v);
  }
  TTableHandler& table_;
  // Declared before field_key_ so it is built first: FieldKey::Recognise in the constructor reads
  // its tree.
  TxExpHandler handler_;
  std::optional<FieldKey> field_key_;  // refers to handler_'s tree
};

}  // namespace

std::unique_ptr<IndexExpression> TableIndexView::Compile(const std::string& text) {
  // Turned on for the table's shared link and left on, so it applies to this compile and any later
  // one on the table.
  table_.Link().SetStrWidthFromNode(true);
  return std::make_unique<TableExpression>(table_, text);
}

bool TableIndexView::FieldSize(const std::string& name, uint16_t* length, uint16_t* decimals) {
  const int n = table_.FieldIndex(name);
  // FieldIndex gives 0 for an unknown name, and then length and decimals are left untouched.
  if (n == 0) return false;
  *length = static_cast<uint16_t>(table_.FieldLength(n));
  *decimals = static_cast<uint16_t>(table_.FieldDecimals(n));
  return true;
}

uint32_t TableIndexView::RecordCount() {
  return table_.record_count();
}

uint32_t TableIndexView::CurrentRecord() {
  // While a build pass is still reading (build_end_ false), while the handler is building, or
  // during a write notice, recno is returned as is; otherwise a table at Eof reports 0, no current
  // record.
  if (!build_end_ || table_.state() == TTableHandler::State::kBuilding || table_.in_write_notice())
    return table_.recno();
  return table_.Eof() ? 0 : table_.recno();
}

bool TableIndexView::HasBeforeImage() {
  return table_.in_write_notice();
}

bool TableIndexView::RecordModified() {
  // Modified flags are checked from 0 through FieldCount inclusive; if none is set, the whole
  // record buffer is compared byte for byte with the before-image.
  for (int n = 0; n <= table_.FieldCount(); ++n)
    if (table_.modified(static_cast<size_t>(n))) return true;
  return std::memcmp(table_.record_buffer(), table_.before_image(), table_.record_length()) != 0;
}

void TableIndexView::BuildFirst() {
  // ReadRecord on TDbfFile walks the data file in physical order, so no master order or filter
  // steers the build; build_end_ becomes true once no record is read.
  build_end_ = !table_.TDbfFile::ReadRecord(kRecFirst);
}
void TableIndexView::BuildNext() {
  build_end_ = !table_.TDbfFile::ReadRecord(kRecNext);
}
bool TableIndexView::BuildAtEnd() {
  return build_end_;
}
size_t TableIndexView::BuildMemory() {
  return table_.build_memory();
}
std::unique_ptr<ScratchFile> TableIndexView::OpenScratchFile() {
  const std::string& path = table_.path();
  // For the path /data/cust.dbf the directory is /data/ and the name is table_name() plus .sort; a
  // path without a slash gives an empty directory, because rfind's npos plus 1 is 0.
  return std::make_unique<ScratchFile>(table_.io(), path.substr(0, path.rfind('/') + 1),
                                       table_.table_name() + ".sort");
}
bool TableIndexView::ExactSeek() {
  return table_.exact();
}
void TableIndexView::Status(int stat1, int stat2, int stat3) {
  table_.StatusNotice(stat1, stat2, stat3);
}

}  // namespace fidora
