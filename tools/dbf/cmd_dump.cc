// dump: the records of a table as lines of display texts joined by "¦", or as CSV.
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "engine/base/xb_error.h"
#include "engine/dbf/dbf_fields.h"
#include "tools/dbf/bound_expression.h"
#include "tools/dbf/command.h"
#include "tools/dbf/dump.h"
#include "tools/dbf/table_access.h"
#include "tools/dbf/text_coding.h"

namespace fidora::tool {
namespace {

std::vector<DumpExtension>& Extensions() {
  static std::vector<DumpExtension> extensions;
  return extensions;
}

// dump's own options; extensions add theirs.
std::vector<OptionSpec> DumpOptions() {
  std::vector<OptionSpec> specs = {{"--recno", false},  {"--deleted", false}, {"--csv", false},
                                   {"--header", false}, {"--fields", true},   {"--limit", true}};
  for (const DumpExtension& e : Extensions())
    specs.insert(specs.end(), e.options.begin(), e.options.end());
  return specs;
}

bool PhysicalStep(TDbfFields& t, bool first) {
  return t.ReadRecord(first ? kRecFirst : kRecNext);
}

// Field n's text; one damaged value must not hide the rest of the table, so it is shown as
// stored, with a warning naming the table and record.
std::string FieldShown(TDbfFields& t, int n) {
  try {
    return ShownText(t, n);
  } catch (const EXbError& e) {
    std::cerr << "fidora-dbf: " << t.path() << ": record " << t.recno() << ": " << e.what() << "\n";
    std::string_view raw = t.FieldRaw(n);
    while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
    return ShownFromStored(raw);
  }
}

// One value of a CSV row: quoted, with its quotes doubled, when it holds a comma, a quote or
// a line break.
std::string CsvValue(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) (quoted += c) += (c == '"' ? "\"" : "");
  return quoted + "\"";
}

// The fields "--fields A,B" names, in its order (names without regard to case); every field
// without the option.
std::vector<int> ChosenFields(TDbfFields& t, const ParsedArgs& a) {
  std::vector<int> fields;
  if (!a.Has("--fields")) {
    for (int i = 1; i <= t.FieldCount(); ++i) fields.push_back(i);
    return fields;
  }
  const std::string list = a.Value("--fields");
  for (size_t start = 0; start <= list.size();) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string name = list.substr(start, comma - start);
    if (name.empty()) throw UsageError("--fields needs field names separated by commas");
    const int n = t.FieldIndex(name);
    if (n == 0) throw EXbError(XbErrorKind::kNotFound, NoFieldMessage(name, t.path()));
    fields.push_back(n);
    start = comma + 1;
  }
  return fields;
}

// "--limit N": at most N records are shown; no limit without it.
uint64_t RecordLimit(const ParsedArgs& a) {
  if (!a.Has("--limit")) return UINT64_MAX;
  const std::string text = a.Value("--limit");
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError("--limit needs a whole number of records, not '" + text + "'");
  return std::stoull(text);
}

// A record as dump prints it: the values joined by "¦", or as a CSV row.
class RecordPrinter {
 public:
  RecordPrinter(const ParsedArgs& a, std::vector<int> fields, std::ostream& out)
      : csv_(a.Has("--csv")),
        header_(csv_ || a.Has("--header")),
        recno_(a.Has("--recno")),
        deleted_(a.Has("--deleted")),
        fields_(std::move(fields)),
        out_(out) {}

  // The header row of field names: always for CSV, with --header for the "¦" form.
  void Header(TDbfFields& t) {
    if (!header_) return;
    std::vector<std::string> names;
    if (deleted_) names.emplace_back("DELETED");
    if (recno_) names.emplace_back("RECNO");
    for (const int i : fields_) names.push_back(t.FieldName(i));
    Row(names);
  }

  void Record(TDbfFields& t) {
    std::vector<std::string> values;
    if (deleted_ && (csv_ || header_)) values.emplace_back(t.IsDeleted() ? "*" : "");
    if (deleted_ && !csv_ && !header_ && t.IsDeleted()) values.emplace_back("*");
    if (recno_) values.push_back(std::to_string(t.recno()));
    for (const int i : fields_) values.push_back(FieldShown(t, i));
    Row(values);
  }

 private:
  void Row(const std::vector<std::string>& values) {
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) line += csv_ ? std::string_view(",") : kBar;
      line += csv_ ? CsvValue(values[i]) : values[i];
    }
    line += csv_ ? "\r\n" : "\n";
    out_ << line;
  }

  const bool csv_;
  const bool header_;
  const bool recno_;
  const bool deleted_;
  const std::vector<int> fields_;
  std::ostream& out_;
};

int Dump(const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs(args, DumpOptions());
  if (a.positional.size() != 1) throw UsageError("dump needs TABLE");
  const uint64_t limit = RecordLimit(a);
  auto t = OpenTable(a.positional[0], false);
  RecordPrinter printer(a, ChosenFields(*t, a), std::cout);
  DumpPlan plan;
  plan.table = t.get();
  plan.args = &a;
  for (const DumpExtension& e : Extensions())
    if (e.prepare) e.prepare(plan);
  const auto step = plan.step ? plan.step : PhysicalStep;
  const bool show_deleted = a.Has("--deleted");
  printer.Header(*t);
  uint64_t shown = 0;
  for (bool more = shown < limit && step(*t, true); more; more = shown < limit && step(*t, false)) {
    if (t->IsDeleted() && !show_deleted) continue;
    bool pass = true;
    for (const auto& filter : plan.filters) pass = pass && filter(*t);
    if (!pass) continue;
    printer.Record(*t);
    ++shown;
  }
  std::cout.flush();
  return 0;
}

}  // namespace

void AddDumpExtension(CommandRegistry& registry, DumpExtension extension) {
  if (ToolCommand* dump = registry.FindMutable("dump"); dump && !extension.usage.empty())
    dump->usage += " " + extension.usage;
  Extensions().push_back(std::move(extension));
}

void RegisterDumpCommand(CommandRegistry& registry) {
  registry.Add({"dump",
                "dump TABLE [--recno] [--deleted] [--csv] [--header] [--fields A,B...] "
                "[--limit N]",
                "one line per live record, display texts joined by \"¦\"; --recno puts the "
                "record number first, --deleted adds deleted records prefixed \"*¦\" (with "
                "--header a DELETED column holds \"*\" or nothing); --header prints a first "
                "line of the column names; --fields shows those fields only, in that order; "
                "--limit stops after N records shown; a value "
                "that cannot be converted is shown as stored, with a warning; --csv writes a "
                "spreadsheet's CSV instead (RFC 4180: a header row of field names, values "
                "quoted where needed, CRLF line ends, UTF-8; with --deleted a DELETED column "
                "holds \"*\" for deleted records, with --recno a RECNO column)",
                Dump});
}

}  // namespace fidora::tool
