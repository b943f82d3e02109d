/*
 * Reads and writes the numbering rows of the settings table by locating a SECTION value and
 * reading or storing its VALUE. OpenedTable opens the dataset for one call and closes it on every
 * way out, including exceptions. StoreRow edits a row that exists or appends one that does not,
 * and cancels the pending change if setting or posting fails. SettingInteger parses the start
 * value strictly.
 */
#include "shopper/numbering_settings.h"

#include <charconv>

#include "engine/base/scope_guard.h"
#include "engine/base/text_trim.h"
#include "engine/table/xb_dataset.h"

namespace fidora {

namespace {

constexpr char kSectionField[] = "SECTION";
constexpr char kValueField[] = "VALUE";

// Closes the dataset when the scope ends, whatever happened in it.
class OpenedTable {
 public:
  explicit OpenedTable(TXbDataSet& dataset) : dataset_(dataset) { dataset_.Open(); }
  ~OpenedTable() { dataset_.Close(); }
  OpenedTable(const OpenedTable&) = delete;
  OpenedTable& operator=(const OpenedTable&) = delete;

 private:
  TXbDataSet& dataset_;
};

bool FindRow(TXbDataSet& settings, const char* section) {
  return settings.Locate(kSectionField, {FieldValue(section)});
}

std::optional<std::string> RowValue(TXbDataSet& settings, const char* section) {
  if (!FindRow(settings, section)) return std::nullopt;
  return settings.FieldByName(kValueField).AsString();
}

void StoreRow(TXbDataSet& settings, const char* section, const std::string& value) {
  if (FindRow(settings, section)) {
    settings.Edit();
  } else {
    settings.Append();
    settings.FieldByName(kSectionField).SetAsString(section);
  }
  // If SetAsString or Post throws, the guard cancels the edit or append so the dataset is not left
  // pending; Dismiss after a good Post stops Cancel from running.
  FailureGuard cancel([&] { settings.Cancel(); });
  settings.FieldByName(kValueField).SetAsString(value);
  settings.Post();
  cancel.Dismiss();
}

}  // namespace

std::optional<int64_t> NumberingRows::Start() const {
  if (!auto_gen_start) return std::nullopt;
  return SettingInteger(*auto_gen_start);
}

std::optional<int64_t> SettingInteger(std::string_view value) {
  value = TrimBoth(value);
  // from_chars accepts a minus sign but not a plus, so the plus is dropped first: " +42 " gives 42
  // and "-7" gives -7.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  int64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // Empty text, overflow and trailing characters all fail: "12a" stops at 'a', and twenty nines
  // exceed int64_t.
  if (value.empty() || error != std::errc() || end != value.data() + value.size())
    return std::nullopt;
  return number;
}

NumberingRows ReadNumberingRows(TXbDataSet& settings) {
  const OpenedTable open(settings);
  NumberingRows rows;
  rows.auto_gen_number = RowValue(settings, kAutoGenNumberSection);
  rows.auto_gen_start = RowValue(settings, kAutoGenStartSection);
  return rows;
}

void WriteNumberingRows(TXbDataSet& settings, bool auto_assign, int64_t start) {
  const OpenedTable open(settings);
  // Each row is posted on its own, so a failure on the second leaves the first already stored.
  StoreRow(settings, kAutoGenNumberSection, auto_assign ? "1" : "0");
  StoreRow(settings, kAutoGenStartSection, std::to_string(start));
}

}  // namespace fidora
