/*
 * Brings TRACKER.DBF, VOUCHERS.DBF and TRACKCHLOG.DBF up to required field definitions written as
 * "NAME;type;length;decimals". A missing table is created, a table whose fields differ or are
 * lacking is rebuilt with merged definitions, and any change is followed by one general reindex.
 * CheckAllTables calls CheckTable for each table; CheckTable reads the stored definitions through
 * dm.tGeneric, merges them with MergeDefinitions and passes the result to CreateTable or
 * RebuildTable. Narrowing changes and the conversion counts of each column go to the status log.
 */
#include "tables/structure_check.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/base/ansi_case.h"
#include "engine/base/disk_file.h"
#include "engine/table/field_definition.h"
#include "engine/table/xb_dataset.h"
#include "tables/data_module.h"
#include "tables/general_reindex.h"
#include "tables/maintenance_events.h"
#include "tables/table_rebuild.h"

namespace fidora {

namespace {

// Names are cut at ten characters, the DBF field-name width, as well as at the first ';'.
constexpr size_t kFieldNameLength = 10;

std::string DefinitionName(const std::string& definition) {
  // "OLD_NUMBER;C;16;0" gives "OLD_NUMBER"; with no ';', find gives npos and min keeps the first
  // ten characters.
  return definition.substr(0, std::min(definition.find(';'), kFieldNameLength));
}

bool Narrows(const std::string& stored, const std::string& required) {
  const auto from = ParseFieldDefinition(stored);
  const auto to = ParseFieldDefinition(required);
  // A definition that does not parse counts as narrowing, so the change is logged as possibly
  // cutting values.
  if (!from || !to) return true;
  // A different type (case ignored), a smaller length or fewer decimals narrows: "AMOUNT;N;10;2"
  // to "AMOUNT;N;8;2" narrows, the reverse does not.
  return AnsiUpperCase(std::string(1, from->type)) != AnsiUpperCase(std::string(1, to->type)) ||
         to->length < from->length || to->decimals < from->decimals;
}

// The definitions of an existing table, read through tGeneric: for C fields the full length
// and no decimals.
std::vector<std::string> ReadDefinitions(TXbDataSet& generic, const std::string& table) {
  generic.SetTableName(table);
  generic.Open();
  std::vector<std::string> definitions;
  TDataSetHandler& handler = generic.ActiveHandler();
  for (int n = 1; n <= handler.FieldCount(); ++n) {
    const char type = handler.FieldType(n);
    // Giving C fields 0 decimals matches the required definitions' form, so an unchanged C field
    // compares equal in MergeDefinitions.
    definitions.push_back(fmt::format("{};{};{};{}", handler.FieldName(n), type,
                                      handler.FieldLength(n),
                                      type == 'C' ? 0 : handler.FieldDecimals(n)));
  }
  generic.Close();
  return definitions;
}

// Whether the existing table lacks a field of the definitions.
bool LacksAField(TXbDataSet& generic, const std::string& table,
                 const std::vector<std::string>& definitions) {
  generic.SetTableName(table);
  generic.Open();
  bool lacks = false;
  for (const std::string& definition : definitions)
    lacks = lacks || generic.FindField(DefinitionName(definition)) == nullptr;
  generic.Close();
  return lacks;
}

}  // namespace

const std::vector<RequiredStructure>& RequiredStructures() {
  static const std::vector<RequiredStructure> tables = {
      {"TRACKER.DBF",
       {"EXP_DATE;D;8;0", "DELIVERY;C;35;0", "OFFRITEM;N;4;0", "EMAIL;C;45;0", "OFFER;C;2;0"}},
      {"VOUCHERS.DBF", {"SELLDATE;D;8;0", "NUMBER;C;16;0", "AMOUNT;N;8;2"}},
      {"TRACKCHLOG.DBF", {"DATE;D;8;0", "OLD_NUMBER;C;16;0", "NEW_NUMBER;C;16;0", "CLERK;C;20;0"}},
  };
  return tables;
}

MergedStructure MergeDefinitions(std::vector<std::string> current,
                                 const std::vector<std::string>& required) {
  MergedStructure merged;
  // Stored definitions stay first in their stored order; required fields not found among them are
  // appended after.
  merged.definitions = std::move(current);
  std::vector<std::string> names;
  for (const std::string& definition : merged.definitions)
    names.push_back(DefinitionName(definition));
  for (const std::string& definition : required) {
    const std::string name = DefinitionName(definition);
    auto same_name = [&](const std::string& n) { return AnsiSameText(n, name); };
    // A required name found nowhere among the stored names (case ignored) is appended as it is.
    if (std::none_of(names.begin(), names.end(), same_name)) {
      merged.definitions.push_back(definition);
      names.push_back(name);
      continue;
    }
    auto same = [&](const std::string& d) { return AnsiSameText(d, definition); };
    // An identical definition, case ignored, is left as stored and does not mark a change.
    if (std::any_of(merged.definitions.begin(), merged.definitions.end(), same)) continue;
    const std::string prefix = AnsiUpperCase(name + ";");
    // Every stored definition with the same name is replaced; stored "AMOUNT;N;10;2" with required
    // "AMOUNT;N;8;2" records "AMOUNT;N;10;2 -> AMOUNT;N;8;2" as narrowed.
    for (std::string& stored : merged.definitions) {
      if (AnsiUpperCase(stored.substr(0, prefix.size())) != prefix) continue;
      if (Narrows(stored, definition)) merged.narrowed.push_back(stored + " -> " + definition);
      stored = definition;
    }
    // Set for any replacement, widening included, so the table is rebuilt.
    merged.changed = true;
  }
  return merged;
}

bool CheckTable(TDM& dm, FileIo& io, const RequiredStructure& required, MaintenanceEvents& events) {
  const std::string table = required.table;
  dm.tWork.SetTableName(table);
  events.Progress("Check Table : " + table);
  const bool exists = TDiskFile(dm.tGeneric.Directory() + table, true, false, dm.Io()).exists();
  if (!exists) {
    // A new table gets the required definitions alone, merged from an empty list.
    CreateTable(dm, io, table, MergeDefinitions({}, required.fields).definitions);
    return true;
  }
  const MergedStructure merged =
      MergeDefinitions(ReadDefinitions(dm.tGeneric, table), required.fields);
  // Even with no merged change, the table is rebuilt when its header lacks a merged field name,
  // which LacksAField checks by opening it again.
  if (!merged.changed && !LacksAField(dm.tGeneric, table, merged.definitions)) return false;
  events.Progress("Updating Table : " + table);
  // Narrowing is logged before the rebuild, so it is on record before any value is cut.
  for (const std::string& narrowed : merged.narrowed)
    events.Log("Check Table : " + table + " - " + narrowed + ", stored values may be cut");
  for (const ColumnCarry& column : RebuildTable(dm, io, table, merged.definitions))
    events.Log(fmt::format("Check Table : {} - {}: {} value(s) converted, {} emptied, {} cut",
                           table, column.name, column.converted, column.emptied, column.cut));
  return true;
}

bool CheckAllTables(TDM& dm, FileIo& io, MaintenanceEvents& events) {
  bool changed = false;
  for (const RequiredStructure& required : RequiredStructures())
    changed = CheckTable(dm, io, required, events) || changed;
  if (!changed) return false;
  // A single general reindex covers every changed table; its error goes to the operator, and the
  // result is still true.
  const std::string error = ReindexGeneralData(dm, events);
  if (!error.empty()) events.Message(error, "Reindex Failed");
  return true;
}

}  // namespace fidora
