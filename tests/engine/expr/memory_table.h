// A table held in memory behind the expression engine's table seam: Clipper-layout records
// (deletion flag, then the fields' bytes) and a current record, for tests that bind
// expressions to fields without files.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/expr/exp_dates.h"
#include "engine/expr/exp_text.h"
#include "engine/expr/exp_value.h"
#include "engine/expr/table_access.h"

namespace fidora::test {

// One column: its name, one-letter type, width in bytes and number of decimals.
struct MemoryField {
  std::string name;
  char type;
  int length;
  int decimals;
};

class MemoryTable : public TableAccess {
 public:
  // Offsets start at 1 because byte 0 of each record holds the deletion flag; for example, fields
  // of widths 10 and 20 sit at offsets 1 and 11, and the record is 31 bytes long.
  explicit MemoryTable(std::vector<MemoryField> fields) : fields_(std::move(fields)) {
    int offset = 1;
    for (const auto& f : fields_) {
      offsets_.push_back(offset);
      offset += f.length;
    }
    recordLength_ = offset;
  }

  // Appends a record from field texts as stored (padded or cut to each field's length).
  void Append(const std::vector<std::string>& values, bool deleted = false) {
    std::string record(static_cast<size_t>(recordLength_), ' ');
    record[0] = deleted ? '*' : ' ';
    // Fields without a value stay blank, and values beyond the field list are ignored.
    for (size_t i = 0; i < values.size() && i < fields_.size(); ++i) {
      std::string v = values[i];
      const auto len = static_cast<size_t>(fields_[i].length);
      // Numeric texts ('N' or 'F') are right-aligned by padding on the left, so "-3" in width 10
      // becomes eight blanks then "-3"; a longer text is then cut on the right by resize.
      if (fields_[i].type == 'N' || fields_[i].type == 'F')
        v.insert(0, len > v.size() ? len - v.size() : 0, ' ');
      v.resize(len, ' ');
      record.replace(static_cast<size_t>(offsets_[i]), len, v);
    }
    records_.push_back(record);
    // The new record becomes current, so a SetMemo call right after Append attaches to it.
    recNo_ = static_cast<std::int64_t>(records_.size());
  }
  // Memos are keyed by record number and 1-based field number; a pair with no entry reads as an
  // empty text.
  void SetMemo(int field, std::string text) { memos_[{recNo_, field}] = std::move(text); }
  // The number is not checked; reading a field when the current record is outside 1..count throws
  // std::out_of_range from at().
  void Go(std::int64_t recNo) { recNo_ = recNo; }
  void SetFlags(bool bof, bool eof) { bof_ = bof, eof_ = eof; }

  std::string FilePath() const override { return "/data/TRACKER.DBF"; }
  int FieldCount() const override { return static_cast<int>(fields_.size()); }
  std::string FieldName(int f) const override { return field(f).name; }
  char FieldType(int f) const override { return field(f).type; }
  int FieldLength(int f) const override { return field(f).length; }
  int FieldDecimals(int f) const override { return field(f).decimals; }
  std::string_view FieldBytes(int f) const override {
    return std::string_view(record()).substr(
        static_cast<size_t>(offsets_[static_cast<size_t>(f - 1)]),
        static_cast<size_t>(field(f).length));
  }
  // A blank field reads as 0; a non-blank text that ParseDecimal rejects throws.
  double FieldNumber(int f) const override {
    const std::string text(TrimBoth(FieldBytes(f)));
    double value = 0;
    if (!text.empty() && !ParseDecimal(text, value)) throw std::runtime_error("bad number");
    return value;
  }
  std::int32_t FieldDayNumber(int f) const override {
    return DayNumberFromText(std::string(FieldBytes(f)));
  }
  bool FieldLogical(int f) const override {
    // Only the first byte counts: T, t, Y, y, J and j are true, and anything else, blank included,
    // is false.
    const char c = FieldBytes(f)[0];
    return std::string_view("TtYyJj").find(c) != std::string_view::npos;
  }
  std::string FieldMemo(int f) const override {
    const auto it = memos_.find({recNo_, f});
    return it == memos_.end() ? std::string() : it->second;
  }
  std::int64_t RecNo() const override { return recNo_; }
  // Any flag byte other than a blank counts as deleted.
  bool IsDeleted() const override { return record()[0] != ' '; }
  bool IsBof() const override { return bof_; }
  bool IsEof() const override { return eof_; }

 private:
  const MemoryField& field(int f) const { return fields_.at(static_cast<size_t>(f - 1)); }
  const std::string& record() const { return records_.at(static_cast<size_t>(recNo_ - 1)); }

  std::vector<MemoryField> fields_;
  std::vector<int> offsets_;
  int recordLength_ = 1;
  std::vector<std::string> records_;
  std::map<std::pair<std::int64_t, int>, std::string> memos_;
  // Stays 0, meaning no current record, until the first Append or Go.
  std::int64_t recNo_ = 0;
  bool bof_ = false, eof_ = false;
};

}  // namespace fidora::test
