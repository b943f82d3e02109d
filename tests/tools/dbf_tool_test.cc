// fidora-dbf as a support engineer uses it: help for each command, the tables of a directory,
// partial dumps, error texts that say what is wrong, and the warning for lossy text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace fidora::test {
namespace {

// The field separator of fidora-dbf's input and output in these tests; every expected row below is
// its fields joined by it.
const std::string kBar = "\u00A6";

// Runs the built fidora-dbf with `args`, feeding `input` to its standard input; the result carries
// the exit status and both output streams that the tests check.
ProgramResult Dbf(const std::vector<std::string>& args, const std::string& input = "") {
  return RunProgram(std::string(FIDORA_BINARY_DIR) + "/tools/dbf/fidora-dbf", args, input);
}

// A shop of two tables with an index each, and an index of neither.
struct Shop {
  // dir must stay declared first: members are initialised in declaration order, and club and
  // people are built from dir.dir(), which must already end in a path separator.
  TempDir dir;
  std::string club = dir.dir() + "CLUB.DBF";
  std::string people = dir.dir() + "PEOPLE.DBF";
  // Setup steps use EXPECT rather than ASSERT, so a failed step is reported and the test still
  // runs, failing later on the contents.
  Shop() {
    EXPECT_EQ(Dbf({"create", club, "CLUB;C;4", "DESC;C;20"}).status, 0);
    // Two records, Gold then Silver; the dump in the lossy-text test expects this order ahead of
    // the appended rows.
    EXPECT_EQ(Dbf({"append", club}, "G1" + kBar + "Gold\nS1" + kBar + "Silver\n").status, 0);
    EXPECT_EQ(Dbf({"index", club, dir.dir() + "CLUBNUM.NTX", "CLUB"}).status, 0);
    EXPECT_EQ(Dbf({"create", people, "NAME;C;12", "CLUB;C;4", "POINTS;N;5"}).status, 0);
    EXPECT_EQ(Dbf({"append", people}, "Smith" + kBar + "G1" + kBar + "10\nJones" + kBar + "S1" +
                                          kBar + "20\n" + "smithers" + kBar + "G1" + kBar + "30\n")
                  .status,
              0);
    // The key is UPPER(NAME), which is what lets seek find "Smith" from "smith"; it is built after
    // the append so it covers all three records.
    EXPECT_EQ(Dbf({"index", people, dir.dir() + "PNAME.NTX", "UPPER(NAME)"}).status, 0);
  }
};

// The command names of the general help: lines of two blanks and a lower-case word.
std::vector<std::string> Commands() {
  std::vector<std::string> names;
  std::istringstream help(Dbf({"--help"}).out);
  for (std::string line; std::getline(help, line);) {
    // Example: "  dump TABLE [options]" gives "dump"; on a line with no further blank, find
    // returns npos, so substr takes the rest of the line.
    if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] >= 'a' && line[2] <= 'z')
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return names;
}

TEST(DbfTool, EveryCommandHasItsOwnHelp) {
  const std::vector<std::string> commands = Commands();
  // Guards against a help text whose format no longer matches Commands(): with no names found, the
  // loop below would pass without checking anything.
  ASSERT_GE(commands.size(), 20u);
  for (const std::string& command : commands) {
    // Three ways to reach a command's help: a trailing --help, -h after a positional argument "x",
    // and help COMMAND.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {command, "--help"}, {command, "x", "-h"}, {"help", command}}) {
      const ProgramResult r = Dbf(args);
      EXPECT_EQ(r.status, 0) << command << r.err;
      // rfind with start 0 only matches at position 0, so this checks that the output begins with
      // the usage line.
      EXPECT_EQ(r.out.rfind("usage: fidora-dbf " + command, 0), 0u) << command << r.out;
      // The output must be longer than the usage line alone, so some description follows it.
      EXPECT_GT(r.out.size(), 40 + command.size()) << command << ": no description";
    }
  }
  // A usage error gives the command's usage line and where its help is, not the whole help.
  const ProgramResult bad = Dbf({"dump"});
  // Status 2 marks bad usage, unlike the status 1 of the runtime errors tested further down.
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("usage: fidora-dbf dump TABLE"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("fidora-dbf dump --help"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.err.find("commands:"), std::string::npos) << bad.err;
}

TEST(DbfTool, TablesListsEachTableWithItsIndexes) {
  Shop shop;
  const ProgramResult r = Dbf({"tables", shop.dir.dir()});
  EXPECT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> row;
    for (std::string w; words >> w;) row.push_back(w);
    rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 3u) << r.out;
  EXPECT_EQ(rows[0], (std::vector<std::string>{"table", "records", "bytes", "updated", "indexes"}));
  ASSERT_EQ(rows[1].size(), 5u) << r.out;
  EXPECT_EQ(rows[1][0], "CLUB.DBF");
  EXPECT_EQ(rows[1][1], "2");
  // The bytes column is the table file's size on disk.
  EXPECT_EQ(rows[1][2], std::to_string(std::filesystem::file_size(shop.club)));
  EXPECT_EQ(rows[1][3].size(), 10u);  // dd/mm/yyyy
  EXPECT_EQ(rows[1][4], "CLUBNUM.NTX");
  // CLUB is a field of both tables: the index on CLUB belongs to both by its expression.
  EXPECT_EQ(rows[2][0], "PEOPLE.DBF");
  EXPECT_EQ(rows[2][1], "3");
  // Every column from the fifth on is an index; both must be listed, CLUBNUM.NTX first.
  EXPECT_EQ(std::vector<std::string>(rows[2].begin() + 4, rows[2].end()),
            (std::vector<std::string>{"CLUBNUM.NTX", "PNAME.NTX"}));

  // A missing directory is a runtime error, status 1, not bad usage.
  const ProgramResult none = Dbf({"tables", shop.dir.dir() + "nowhere"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("is not a directory"), std::string::npos) << none.err;
}

TEST(DbfTool, DumpChoosesFieldsRowsAndHeader) {
  Shop shop;
  struct Case {
    std::vector<std::string> options;
    std::string out;
  };
  // Example of the filter case: POINTS > 15 skips Smith (10), so --limit 1 gives Jones, which
  // shows the filter is applied before the limit counts rows.
  const std::vector<Case> cases = {
      {{"--limit", "2"}, "Smith" + kBar + "G1" + kBar + "10\nJones" + kBar + "S1" + kBar + "20\n"},
      {{"--limit", "0"}, ""},
      {{"--fields", "points,NAME"},
       "10" + kBar + "Smith\n20" + kBar + "Jones\n30" + kBar + "smithers\n"},
      {{"--header", "--fields", "NAME", "--limit", "1", "--recno"},
       "RECNO" + kBar + "NAME\n1" + kBar + "Smith\n"},
      {{"--csv", "--fields", "NAME,POINTS", "--limit", "1"}, "NAME,POINTS\r\nSmith,10\r\n"},
      {{"--header", "--filter", "POINTS > 15", "--limit", "1", "--fields", "NAME"},
       "NAME\nJones\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"dump", shop.people};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramResult r = Dbf(args);
    // The first option names the failing case in the message.
    EXPECT_EQ(r.status, 0) << c.options[0] << r.err;
    EXPECT_EQ(r.out, c.out) << c.options[0];
  }
  // A negative limit is rejected as bad usage, status 2.
  EXPECT_EQ(Dbf({"dump", shop.people, "--limit", "-1"}).status, 2);
}

TEST(DbfTool, ErrorsSayWhatIsWrong) {
  Shop shop;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each message is matched as a substring, so the table path after "in table " can vary with the
  // temporary directory.
  const std::vector<Case> cases = {
      {{"dump", shop.people, "--fields", "NAME,NOSUCH"}, "no field NOSUCH in table "},
      {{"dump", shop.people, "--filter", "NOSUCHFIELD = 1"},
       "filter \"NOSUCHFIELD = 1\": no field NOSUCHFIELD in table "},
      {{"dump", shop.people, "--filter", "POINTS > > 1"},
       "filter \"POINTS > > 1\": Syntax Error in expression"},
      {{"dump", shop.people, "--filter", "NAME"},
       "filter \"NAME\": Filter expression must return boolean result"},
      {{"eval", shop.people, "NOSUCH"}, "expression \"NOSUCH\": no field NOSUCH in table "},
  };
  for (const Case& c : cases) {
    const ProgramResult r = Dbf(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The real cause must be reported, not a generic failure to open the table.
    EXPECT_EQ(r.err.find("Could not open table"), std::string::npos) << r.err;
  }
}

TEST(DbfTool, LossyTextWarnsOncePerRunWithTheCount) {
  Shop shop;
  const ProgramResult r =
      Dbf({"append", shop.club}, "E1" + kBar + "5 \u20AC off\nE2" + kBar + "\u20AC\u20AC\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "fidora-dbf: warning: 3 characters of the input have no equivalent in the tables' "
            "code page 437 and were stored as look-alikes (\"\u20AC\" as \"E\")\n");
  // The third row shows the look-alike as it was stored: "5 E off".
  EXPECT_EQ(Dbf({"dump", shop.club, "--limit", "3", "--fields", "DESC"}).out,
            "Gold\nSilver\n5 E off\n");
  const ProgramResult clean = Dbf({"append", shop.club}, "F1" + kBar + "caf\u00E9\n");
  EXPECT_EQ(clean.err, "");
}

TEST(DbfTool, SeekFoldsItsKeyLikeTheIndex) {
  Shop shop;
  const std::string index = shop.dir.dir() + "PNAME.NTX";
  // The output begins with the record number, here 1 for Smith.
  EXPECT_EQ(Dbf({"seek", shop.people, index, "smith"}).out,
            "1" + kBar + "Smith" + kBar + "G1" + kBar + "10\n");
  // "SMITHE" equals no key; seek returns record 3, whose key SMITHERS begins with it.
  EXPECT_EQ(Dbf({"seek", shop.people, index, "SMITHE"}).out,
            "3" + kBar + "smithers" + kBar + "G1" + kBar + "30\n");
  // An index without a fold compares the key as typed.
  EXPECT_EQ(Dbf({"seek", shop.club, shop.dir.dir() + "CLUBNUM.NTX", "g1"}).out, "not found\n");
  // Only the exit status is checked here; an exact match of the key as typed succeeds.
  EXPECT_EQ(Dbf({"seek", shop.club, shop.dir.dir() + "CLUBNUM.NTX", "G1"}).status, 0);
}

}  // namespace
}  // namespace fidora::test
