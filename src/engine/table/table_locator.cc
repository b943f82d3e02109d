#include "engine/table/table_locator.h"

#include <algorithm>

#include "engine/base/scope_guard.h"
#include "engine/base/table_case.h"
#include "engine/base/xb_error.h"
#include "engine/table/table_handler.h"

namespace fidora {

namespace {

// Splits at ";", dropping spaces and empty names: " a ;;b" gives {"a", "b"}.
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
  // A "+" or "-" between names becomes ";" and the form always ends in one ";", so "NAME;" is a
  // prefix of "NAME;CITY;" but not of "NAMEX;".
  if (out.empty() || out.back() != ';') out += ';';
  return out;
}

}  // namespace

bool TableLocator::Locate(const std::string& fields, const std::vector<std::string>& values,
                          uint32_t start_record, bool partial, bool case_insensitive) {
  t_.found_ = false;
  // Only an empty table stops here; when no record is visible the search still runs.
  if (!t_.ReadRecord(kRecFirst) && t_.record_count() == 0) return false;
  const std::vector<std::string> names = SplitFields(fields);
  std::string wanted;
  for (const std::string& n : names) wanted += TableUpperCase(n) + ";";

  TNtxTag* chosen = nullptr;
  // Fields "name;city" make wanted "NAME;CITY;", which key "NAME+CITY+ZIP" starts with; a tag with
  // a FOR condition never qualifies.
  auto qualifies = [&](TNtxTag* tag) {
    return tag && !tag->HasFor() && KeyFieldForm(tag->KeyExpression()).rfind(wanted, 0) == 0;
  };
  if (t_.master_) {
    if (qualifies(t_.master_)) chosen = t_.master_;
  } else {
    for (int i = 1; i <= t_.TagCount() && !chosen; ++i)
      if (qualifies(t_.TagByNumber(i))) chosen = t_.TagByNumber(i);
  }
  TNtxTag* const master = t_.master_;
  // ByTag replaces master_; the guard puts it back if the search throws, and on success it is put
  // back by hand after the record number is taken.
  FailureGuard restore_master([&] { t_.master_ = master; });
  const bool found = chosen && start_record == 0
                         ? ByTag(*chosen, fields, values, partial)
                         : ByScan(fields, values, start_record, partial, case_insensitive);
  restore_master.Dismiss();
  const uint32_t at = t_.recno();
  t_.master_ = master;
  // Reading the found record again in the original order sets the position flags for that order.
  if (found) t_.ReadRecord(static_cast<int64_t>(at));
  t_.found_ = found;
  return found;
}

bool TableLocator::ByTag(TNtxTag& tag, const std::string& fields,
                         const std::vector<std::string>& values, bool partial) {
  // The key is computed from a scratch record holding the values as they would be stored.
  const std::vector<std::string> names = SplitFields(fields);
  // The values go into a blank record so the tag computes its key from them as stored; saved puts
  // the caller's buffer back.
  SavedRecord saved(t_);
  t_.BlankRecord();
  for (size_t i = 0; i < names.size(); ++i)
    t_.SetFieldText(names[i], i < values.size() ? values[i] : std::string());
  const std::string key = tag.CurrentRecordKey();
  saved.Restore();
  const bool was_exact = t_.exact_, was_near = t_.near_;
  // exact and near are put back whether Find returns or throws; a partial locate seeks with exact
  // off.
  FailureGuard restore([&] {
    t_.exact_ = was_exact;
    t_.near_ = was_near;
  });
  t_.exact_ = !partial;
  t_.near_ = false;
  t_.master_ = &tag;
  const bool found = t_.Find(TrimKey(key));
  restore.Run();
  return found;
}

bool TableLocator::ByScan(const std::string& fields, const std::vector<std::string>& values,
                          uint32_t start_record, bool partial, bool case_insensitive) {
  const std::vector<std::string> names = SplitFields(fields);
  std::vector<int> numbers;
  std::vector<std::string> wanted;
  SavedRecord saved(t_);
  t_.BlankRecord();
  for (size_t i = 0; i < names.size(); ++i) {
    numbers.push_back(t_.FieldNo(names[i]));
    t_.SetFieldText(numbers.back(), i < values.size() ? values[i] : std::string());
    std::string text = t_.FieldText(numbers.back());
    wanted.push_back(case_insensitive ? TableUpperCase(text) : text);
  }
  saved.Restore();
  const bool ahead = t_.read_ahead_.On();
  if (!t_.master_) t_.SetReadAhead(true);
  // A start record above 0 scans from the record after it; the comma drops the result of
  // ReadRecord(kRecNext) and at_end_ decides.
  bool ok = start_record > 0 ? t_.ReadRecord(start_record) && (t_.ReadRecord(kRecNext), !t_.at_end_)
                             : t_.ReadRecord(kRecFirst);
  bool found = false;
  for (; ok && !found; ok = t_.ReadRecord(kRecNext)) {
    found = true;
    for (size_t i = 0; i < numbers.size() && found; ++i) {
      std::string text = t_.FieldText(numbers[i]);
      if (case_insensitive) text = TableUpperCase(text);
      // Partial compares only the last field by its start: text.compare(0, n, wanted) is 0 when
      // text begins with wanted.
      if (partial && i + 1 == numbers.size())
        found = text.compare(0, wanted[i].size(), wanted[i]) == 0;
      else
        found = text == wanted[i];
    }
    if (found) break;
  }
  // Read-ahead, switched on only in physical order, is set back to what it was before the scan.
  t_.read_ahead_.SetOn(ahead);
  return found;
}

// A locator holds only the handler reference, so a new one is built for each call.
bool TTableHandler::Locate(const std::string& fields, const std::vector<std::string>& values,
                           uint32_t start_record, bool partial, bool case_insensitive) {
  return TableLocator(*this).Locate(fields, values, start_record, partial, case_insensitive);
}

}  // namespace fidora
