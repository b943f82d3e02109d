// Expressions on tables: "dump --filter EXPR" keeps the records for which EXPR is true, and
// "eval TABLE EXPR [--recno N]" prints EXPR's result type and value for each live record (or
// for record N) as Type¦value.
#include <iostream>
#include <memory>

#include "engine/base/xb_error.h"
#include "tools/dbf/bound_expression.h"
#include "tools/dbf/command.h"
#include "tools/dbf/dump.h"
#include "tools/dbf/table_access.h"
#include "tools/dbf/text_coding.h"

namespace fidora::tool {
namespace {

// Registers dump's --filter as an extension. Its prepare step runs inside dump after the table is
// open, and the filter it adds is ANDed with any others in dump's record loop.
void AddFilterOption(CommandRegistry& registry) {
  DumpExtension filter;
  filter.options = {{"--filter", true}};
  filter.usage = "[--filter EXPR]";
  filter.prepare = [](DumpPlan& plan) {
    if (!plan.args->Has("--filter")) return;
    // The expression is shared so that the copyable filter lambda can hold it. It is bound to
    // dump's own table, so Evaluate sees whichever record dump's step has just read, and the
    // lambda's argument goes unused.
    auto expression = std::make_shared<BoundExpression>(
        *plan.table, "filter", StoredFromInput(plan.args->Value("--filter")));
    plan.filters.push_back([expression](TDbfFields&) {
      const ExpValue result = expression->Evaluate();
      // The result type is checked on each record: the first record whose result is not logical is
      // reported through Fail as an expression error.
      if (result.type != ExpType::Boolean) {
        expression->Fail(XbErrorKind::kExpression, "Filter expression must return boolean result");
      }
      return result.logical;
    });
  };
  AddDumpExtension(registry, std::move(filter));
}

void PrintResult(const ExpValue& value) {
  // Prints the type name, then a bar, then the value's text converted from its stored coding for
  // display.
  std::cout << ExpTypeName(value.type) << kBar << ShownFromStored(ExpValueText(value)) << '\n';
}

int Eval(const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs(args, {{"--recno", true}});
  if (a.positional.size() != 2) throw UsageError("eval needs TABLE EXPR");
  auto table = OpenTable(a.positional[0], false);
  BoundExpression expression(*table, "expression", StoredFromInput(a.positional[1]));
  // With --recno, only that record is evaluated, whether or not it is deleted. Otherwise every
  // record is evaluated in physical order, and deleted ones are skipped.
  if (a.Has("--recno")) {
    ReadExisting(*table, ParseRecno(a.Value("--recno")));
    PrintResult(expression.Evaluate());
  } else {
    for (bool more = table->ReadRecord(kRecFirst); more; more = table->ReadRecord(kRecNext)) {
      if (!table->IsDeleted()) PrintResult(expression.Evaluate());
    }
  }
  std::cout.flush();
  return 0;
}

}  // namespace

void RegisterExpressionCommands(CommandRegistry& registry) {
  AddFilterOption(registry);
  registry.Add({"eval", "eval TABLE EXPR [--recno N]",
                "the expression's result type and value, \"Type¦value\", for each live record "
                "or for record N",
                Eval});
}

}  // namespace fidora::tool
