/*
 * Creates a table file from a list of field definition lines and opens the dataset on it. Execute
 * checks that a dataset is assigned, closed and of a creatable type, and asks before replacing an
 * existing file. It then checks every definition line, and only after that builds the file with
 * TDbfBuild and opens DBFTable. An invalid list therefore raises before anything is written, so an
 * existing file stays as it was even when the overwrite was confirmed.
 */
#include "engine/table/xb_create_dataset.h"

#include <set>

#include "engine/base/ansi_case.h"
#include "engine/base/disk_file.h"
#include "engine/dbf/dbf_build.h"
#include "engine/table/dataset_error.h"
#include "engine/table/engine_questions.h"
#include "engine/table/field_definition.h"
#include "engine/table/xb_dataset.h"

namespace fidora {

namespace {

std::vector<FieldDefinition> CheckedDefinitions(const std::vector<std::string>& lines) {
  if (lines.empty()) throw EDatabaseError("Field list is invalid");
  std::vector<FieldDefinition> defs;
  std::set<std::string> names;
  for (const std::string& line : lines) {
    const auto def = ParseFieldDefinition(line);
    // A line that does not parse, or a name equal to an earlier one ignoring case (compared
    // upper-cased, so "Name" and "NAME" clash), makes the whole list invalid.
    if (!def || !names.insert(AnsiUpperCase(def->name)).second)
      throw EDatabaseError("Field list is invalid");
    defs.push_back(*def);
  }
  return defs;
}

}  // namespace

bool TCreateXbDataSet::Execute() {
  if (!DBFTable) throw EDatabaseError("A table is not assigned to this object");
  if (DBFTable->Active()) throw EDatabaseError("Cannot perform this operation on an open table");
  if (DBFType != TxDBFTypes::Clipper && DBFType != TxDBFTypes::DBaseIII)
    throw EDatabaseError("Only Clipper and dBase III tables can be created");
  const std::string path = DBFTable->TablePath();
  FileIo& io = DBFTable->Io();
  // Without AutoOverwrite and with no Questions object, an existing file makes Execute return
  // false without building anything.
  if (!AutoOverwrite && TDiskFile(path, true, false, io).exists() &&
      (!Questions ||
       !Questions->ConfirmOkCancel("Table exists.  Do you want to overwrite?", "Confirm")))
    return false;
  const std::vector<FieldDefinition> defs = CheckedDefinitions(CreateFields);
  TDbfBuild build(path, io);
  for (const FieldDefinition& d : defs) build.AddField(d.name, d.type, d.length, d.decimals);
  build.Build();
  DBFTable->Open();
  return true;
}

}  // namespace fidora
