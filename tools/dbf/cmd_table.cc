// info and create: a table's structure.
#include <fmt/format.h>
#include <fmt/printf.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "engine/base/file_names.h"
#include "engine/base/xb_error.h"
#include "engine/dbf/dbf_build.h"
#include "engine/dbf/dbf_date.h"
#include "tools/dbf/command.h"
#include "tools/dbf/table_access.h"
#include "tools/dbf/tool_io.h"

namespace fidora::tool {
namespace {

// Opens the table read-only and prints its header values, then one NAME;T;L;D line per field.
// Fields are numbered from 1 through FieldCount inclusive.
int Info(const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs(args, {});
  if (a.positional.size() != 1) throw UsageError("info needs TABLE");
  auto t = OpenTable(a.positional[0], false);
  // The version byte is printed as two upper-case hex digits, such as 0x03 or 0xF5.
  std::cout << fmt::format("version: 0x{:02X}\n", t->version());
  std::cout << "last update: " << TxDBFDate::Instance().DayToDisplay(t->last_update()) << "\n";
  std::cout << "records: " << t->record_count() << "\n";
  std::cout << "header length: " << t->header_length() << "\n";
  std::cout << "record length: " << t->record_length() << "\n";
  for (int i = 1; i <= t->FieldCount(); ++i)
    std::cout << fmt::format("{};{};{};{}\n", t->FieldName(i), t->FieldType(i), t->FieldLength(i),
                             t->FieldDecimals(i));
  return 0;
}

// Empty text counts as 0, so "NAME;C;;" gives length 0. Any non-digit, including a sign, throws.
// The cap is checked before each multiply, so the largest value accepted is 1000000*10+9 =
// 10000009, which stays well inside uint32_t.
uint32_t ParseCount(const std::string& text, const std::string& def) {
  if (text.empty()) return 0;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || v > 1000000) throw UsageError("bad field definition " + def);
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}

int Create(const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs(args, {{"--replace", false}});
  if (a.positional.size() < 2) throw UsageError("create needs TABLE and at least one DEF");
  TDbfBuild build(a.positional[0], ToolIo());
  // The existence test and the error message both use the resolved file name. Without --replace,
  // an existing table stops the command before any field is added.
  if (!a.Has("--replace") && ::access(ResolveFileName(build.path(), ToolIo()).c_str(), F_OK) == 0)
    throw EXbError(fmt::sprintf("Table %s exists already (use --replace)",
                                ResolveFileName(build.path(), ToolIo())));
  for (size_t i = 1; i < a.positional.size(); ++i) {
    const std::string& def = a.positional[i];
    // Splits on ";" and keeps empty pieces: "AMOUNT;N;10;2" gives {AMOUNT, N, 10, 2}, and
    // "NAME;C;" gives {NAME, C, ""}.
    const std::vector<std::string> parts = [&] {
      std::vector<std::string> p;
      size_t start = 0;
      for (size_t at; (at = def.find(';', start)) != std::string::npos; start = at + 1)
        p.push_back(def.substr(start, at - start));
      p.push_back(def.substr(start));
      return p;
    }();
    // Needs two to four pieces and a type of exactly one character. A missing length or decimal
    // count is passed as 0.
    if (parts.size() < 2 || parts.size() > 4 || parts[1].size() != 1)
      throw UsageError("bad field definition " + def + " (NAME;T;L;D)");
    build.AddField(parts[0], parts[1][0], parts.size() > 2 ? ParseCount(parts[2], def) : 0,
                   parts.size() > 3 ? ParseCount(parts[3], def) : 0);
  }
  // Runs only after every DEF has parsed, so a bad definition throws before anything is written.
  build.Build();
  std::cout << build.path() << "\n";
  return 0;
}

}  // namespace

void RegisterTableCommands(CommandRegistry& registry) {
  registry.Add({"info", "info TABLE",
                "version byte, last update, record count, header and record length, then "
                "one line NAME;T;L;D per field",
                Info});
  registry.Add({"create", "create TABLE DEF... [--replace]",
                "create a Clipper-type table; DEF is NAME;T;L;D (a .dbt memo file comes with "
                "M fields); an existing table is only replaced with --replace",
                Create});
}

}  // namespace fidora::tool
