/*
 * Builds the reply text for a dataset's records. BuildFieldHeader picks the columns and writes
 * their header line, and FormatRecordLine writes each record's values for those column numbers, so
 * the header's columns vector must reach every record line unchanged. A closed dataset is opened
 * only while the header is built.
 */
#include "kit/record_text.h"

#include <fmt/format.h>

#include "engine/base/scope_guard.h"
#include "engine/table/xb_dataset.h"
#include "protocol/awk_parser.h"
#include "protocol/field_helpers.h"

namespace fidora {

namespace {

std::vector<std::string> SplitFieldList(std::string_view field_list) {
  std::vector<std::string> names;
  if (IsBlank(field_list)) return names;
  const TAwkParser parser(kFieldSeparator, field_list);
  for (int i = 1; i <= parser.FieldCount(); ++i) names.push_back(parser.Field(i));
  return names;
}

FieldHeader SelectColumns(TXbDataSet& dataset, std::string_view field_list) {
  const std::vector<std::string> wanted = SplitFieldList(field_list);
  TDataSetHandler& table = dataset.ActiveHandler();
  FieldHeader header;
  for (int i = 0; i < dataset.FieldCount(); ++i) {
    const int n = i + 1;
    const std::string name = table.FieldName(n);
    // A blank list gives an empty vector, so each column counts once; otherwise a name listed
    // twice, as "A¦A", puts its column twice in the header and in every record line.
    size_t times = wanted.empty() ? 1 : 0;
    for (const std::string& entry : wanted) times += entry == name ? 1 : 0;
    for (size_t k = 0; k < times; ++k) {
      if (!header.columns.empty()) header.line += kFieldSeparator;
      header.line += fmt::format("{};{};{};{}", name, table.FieldType(n), table.FieldLength(n),
                                 table.FieldDecimals(n));
      header.columns.push_back(i);
    }
  }
  return header;
}

}  // namespace

FieldHeader BuildFieldHeader(TXbDataSet& dataset, std::string_view field_list) {
  if (dataset.Active()) return SelectColumns(dataset, field_list);
  dataset.Open();
  // If SelectColumns throws, the guard closes the dataset it just opened; on the normal path Run
  // closes it before the header is returned.
  FailureGuard close([&] { dataset.Close(); });
  FieldHeader header = SelectColumns(dataset, field_list);
  close.Run();
  return header;
}

std::string FormatRecordLine(TXbDataSet& dataset, const std::vector<int>& columns) {
  std::string line;
  bool first = true;
  for (int column : columns) {
    if (!first) line += kFieldSeparator;
    first = false;
    line += dataset.Fields(column).Value().AsText();
  }
  return line;
}

}  // namespace fidora
