// Locate: a record by the values of some fields, through a tag whose key starts with those
// fields, or else by a scan.
#include <algorithm>

#include "engine/base/scope_guard.h"
#include "engine/base/table_case.h"
#include "engine/base/xb_error.h"
#include "engine/table/table_handler.h"

namespace fidora {

namespace {

// Splits a ";" list of field names, dropping every space and every empty piece: "name; city;;"
// gives {"name", "city"}; the ";" appended to the input flushes the last name.
std::vector<std::string> SplitFields(const std::string& list) {
  std::vector<std::string> out;
  std::string current;
  for (char c : list + ";") {
    if (c == ';') {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else if (c != ' ') {
      current += c;
    }
  }
  return out;
}

// "UPPER(A)+B" -> "UPPER(A);B;": the form in which a key's field list is compared.
std::string KeyFieldForm(const std::string& text) {
  std::string out;
  for (char c : TableUpperCase(text)) {
    if (c == ' ') continue;
    out += (c == '+' || c == '-') ? ';' : c;
  }
  // Every name ends in ";" so that a prefix test compares whole names, and an empty key still
  // gives ";".
  if (out.empty() || out.back() != ';') out += ';';
  return out;
}

}  // namespace

bool TTableHandler::Locate(const std::string& fields, const std::vector<std::string>& values,
                           uint32_t start_record, bool partial, bool case_insensitive) {
  found_ = false;
  // Only an empty table returns at once; a table whose records are all hidden still goes on to the
  // search.
  if (!ReadRecord(kRecFirst) && record_count() == 0) return false;
  const std::vector<std::string> names = SplitFields(fields);
  std::string wanted;
  // Fields "name;city" give wanted "NAME;CITY;", the same form KeyFieldForm gives a key.
  for (const std::string& n : names) wanted += TableUpperCase(n) + ";";

  TNtxTag* chosen = nullptr;
  // A tag qualifies when it has no FOR condition and its key's field form starts with wanted: key
  // "NAME+CITY+ZIP" ("NAME;CITY;ZIP;") does, "UPPER(NAME)+CITY" does not.
  auto qualifies = [&](TNtxTag* tag) {
    return tag && !tag->HasFor() && KeyFieldForm(tag->KeyExpression()).rfind(wanted, 0) == 0;
  };
  // With a master tag only that tag is tried; in physical order the open tags are tried by number
  // and the first that qualifies is used.
  if (master_) {
    if (qualifies(master_)) chosen = master_;
  } else {
    for (int i = 1; i <= TagCount() && !chosen; ++i)
      if (qualifies(TagByNumber(i))) chosen = TagByNumber(i);
  }
  TNtxTag* const master = master_;
  FailureGuard restore_master([&] { master_ = master; });
  // A tag is used only for a search from the top; a start record always means a scan.
  const bool found = chosen && start_record == 0
                         ? LocateByTag(*chosen, fields, values, partial)
                         : LocateByScan(fields, values, start_record, partial, case_insensitive);
  // On success the master order is put back and the found record read again, so the position and
  // the end and begin flags are in that order's terms; on a throw the guard puts master_ back.
  restore_master.Dismiss();
  const uint32_t at = recno();
  master_ = master;
  if (found) ReadRecord(static_cast<int64_t>(at));
  found_ = found;
  return found;
}

bool TTableHandler::LocateByTag(TNtxTag& tag, const std::string& fields,
                                const std::vector<std::string>& values, bool partial) {
  // The key is computed from a scratch record holding the values as they would be stored.
  const std::vector<std::string> names = SplitFields(fields);
  SavedRecord saved(*this);
  BlankRecord();
  for (size_t i = 0; i < names.size(); ++i)
    SetFieldText(names[i], i < values.size() ? values[i] : std::string());
  // The key covers the tag's whole expression, so key fields not listed come from the blank
  // record.
  const std::string key = tag.CurrentRecordKey();
  saved.Restore();
  const bool was_exact = exact_, was_near = near_;
  // A partial locate seeks with exact off; near is cleared for this seek, and both are put back
  // after Find.
  exact_ = !partial;
  near_ = false;
  master_ = &tag;
  const bool found = Find(TrimKey(key));
  exact_ = was_exact;
  near_ = was_near;
  return found;
}

bool TTableHandler::LocateByScan(const std::string& fields, const std::vector<std::string>& values,
                                 uint32_t start_record, bool partial, bool case_insensitive) {
  const std::vector<std::string> names = SplitFields(fields);
  std::vector<int> numbers;
  std::vector<std::string> wanted;
  SavedRecord saved(*this);
  BlankRecord();
  for (size_t i = 0; i < names.size(); ++i) {
    // Each value is stored into the blank record and read back, so it is compared in the form the
    // field holds, uppercased when case_insensitive.
    numbers.push_back(FieldNo(names[i]));
    SetFieldText(numbers.back(), i < values.size() ? values[i] : std::string());
    std::string text = FieldText(numbers.back());
    wanted.push_back(case_insensitive ? TableUpperCase(text) : text);
  }
  saved.Restore();
  const bool ahead = read_ahead_.On();
  // Read-ahead is switched on only in physical order, and its earlier setting is restored after
  // the scan.
  if (!master_) SetReadAhead(true);
  // With a start record the scan begins after it: start_record is read, one step forward is taken,
  // the ReadRecord(kRecNext) result is dropped and at_end_ decides whether the scan runs.
  bool ok = start_record > 0 ? ReadRecord(start_record) && (ReadRecord(kRecNext), !at_end_)
                             : ReadRecord(kRecFirst);
  bool found = false;
  for (; ok && !found; ok = ReadRecord(kRecNext)) {
    found = true;
    for (size_t i = 0; i < numbers.size() && found; ++i) {
      std::string text = FieldText(numbers[i]);
      if (case_insensitive) text = TableUpperCase(text);
      // When partial, only the last field may match by its beginning; earlier fields must be
      // equal.
      if (partial && i + 1 == numbers.size())
        found = text.compare(0, wanted[i].size(), wanted[i]) == 0;
      else
        found = text == wanted[i];
    }
    // Breaking here keeps the match as the current record; without one the loop ends when
    // ReadRecord returns false.
    if (found) break;
  }
  read_ahead_.SetOn(ahead);
  return found;
}

}  // namespace fidora
