// DBF READ and APPEND through the real server on a small shop: any table read with a filter,
// a field list and record numbers, records appended with the index files named, and names
// that would leave the data directory refused.
#include "support/shop_server.h"

namespace fidora::test {
namespace {

// Upper-cases byte by byte and only for ASCII letters; the server reports table names in upper
// case, so an expected message built from a real path must match that.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Adds tables to this test's own copy of the shop (data_) rather than to the shared one, so later
// tests still start from the same files.
class DbfCommands : public ShopServerTest {
 protected:
  void WriteTable(const std::string& file, const std::vector<std::string>& fields,
                  const std::vector<std::string>& rows) {
    // The table gets no index files.
    WriteShopTable(data_, {file, fields, rows, {}});
  }
};

TEST_F(DbfCommands, ReadSelectsFieldsInTableOrderWithRecordNumbers) {
  // The field list names CLUBDESC before CLUB, but the columns come back in table order. RECNO=1
  // adds a RECNO;N;8;0 column numbered from 1. The lower-case "club" is answered as "CLUB".
  EXPECT_EQ(
      WithoutTime(AskBlock({"DBF|READ|club", "FIELDS=CLUBDESC|CLUB", "RECNO=1"})),
      (std::vector<std::string>{"DBF|READ|CLUB", "DATA", "CLUB;C;10;0|CLUBDESC;C;30;0|RECNO;N;8;0",
                                "GOLD|Gold members|1", "SILVER|Silver members|2", "STAFF||3",
                                "|DATA", "STAT|OK|"}));
  // All columns, numbers in their general form; RECNO only for "1"; a list naming no column.
  const std::vector<std::string> all = AskBlock({"DBF|READ|CLUB", "RECNO=true"});
  // 8 lines are the command echo, DATA, the field line, three records, "|DATA" and STAT. "true"
  // adds no RECNO column here.
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all[2], "CLUB;C;10;0|CLUBDESC;C;30;0|CLUBPTS;N;6;0|CLUBREWRD;N;6;0|CLUBDOLL;N;10;2");
  // The stored 2.50 reads as "2.5" because numbers come in their general form.
  EXPECT_EQ(all[4], "SILVER|Silver members|20|50|2.5");
  // A list naming no existing column still gives the same 8 lines, with an empty field line and
  // empty record lines.
  const std::vector<std::string> none = AskBlock({"DBF|READ|CLUB", "FIELDS=NOSUCH"});
  ASSERT_EQ(none.size(), 8u);
  EXPECT_EQ(none[2], "");
  EXPECT_EQ(none[3], "");
}

TEST_F(DbfCommands, ReadFiltersWithTheTripleQuoteRule) {
  // Only CLUB is returned, and the filter keeps only the GOLD record.
  EXPECT_EQ(WithoutTime(AskBlock({"DBF|READ|CLUB", "FIELDS=CLUB", "FILTER=CLUB = \"\"\"GOLD\""})),
            (std::vector<std::string>{"DBF|READ|CLUB", "DATA", "CLUB;C;10;0", "GOLD", "|DATA",
                                      "STAT|OK|"}));
  // An unfinished expression and one that gives a number rather than true or false both fail the
  // whole read with a single STAT line.
  for (const char* filter : {"FILTER=CLUB = ", "FILTER=CLUBPTS + 1"}) {
    const std::vector<std::string> reply = AskBlock({"DBF|READ|CLUB", filter});
    ASSERT_EQ(reply.size(), 1u) << filter;
    // substr(7) drops "FILTER=", leaving the expression as the server echoes it.
    const std::string used = std::string(filter).substr(7);
    EXPECT_EQ(reply[0].rfind("STAT|TDM.DBF_Read - Could not open table CLUB.dbf. Error text \"", 0),
              0u)
        << reply[0];
    // The tail is 16 characters, then the expression, then 2 more, which is 18 plus its length.
    // For "CLUBPTS + 1" (11 characters), the last 29 characters are compared.
    EXPECT_EQ(reply[0].substr(reply[0].size() - used.size() - 18),
              "\". Used filter \"" + used + "\".")
        << reply[0];
  }
}

TEST_F(DbfCommands, ReadStopsAtTheReplyLimit) {
  // The table starts with no records; the append below fills it through the server.
  WriteTable("BIG.DBF", {"N;N;6;0"}, {});
  std::vector<std::string> append = {"DBF|APPEND|BIG", "DATA", "N"};
  // DATA, the header "N", 1000 values and "|DATA" make one block.
  for (int i = 1; i <= 1000; ++i) append.push_back(std::to_string(i));
  append.push_back("|DATA");
  ASSERT_EQ(WithoutTime(AskBlock(append)), std::vector<std::string>{"STAT|OK|"});
  const std::vector<std::string> reply = Ask("DBF|READ|BIG");
  // 1002 lines are 3 opening lines, 997 records and 2 closing lines, so a read of 1000 records
  // stops after 997.
  ASSERT_EQ(reply.size(), 1002u);
  EXPECT_EQ(reply[3], "1");
  EXPECT_EQ(reply[999], "997");
  EXPECT_EQ(reply[1000], "|DATA");
  EXPECT_EQ(reply[1001].rfind("STAT|OK|", 0), 0u);
}

TEST_F(DbfCommands, ReadAndAppendRefuseBadRequestsAndNamesOutsideTheDataDirectory) {
  const std::string missing = (data_ / "NOSUCH.dbf").string();
  // The name is upper-cased and given ".dbf". Backslashes count as separators. An absolute path is
  // refused even when it points inside the data directory.
  const std::vector<std::pair<std::string, std::string>> reads = {
      {"DBF", "STAT|Incomplete command after : DBF"},
      {"DBF|READ", "STAT|TDM.DBF_Read - Syntax Error : DBF|READ"},
      {"dbf|read|nosuch",
       "STAT|TDM.DBF_Read - Could not open table NOSUCH.dbf. Error text \"Cannot find file " +
           missing + "\". Used filter \"\"."},
      {"DBF|READ|../TRACKER",
       "STAT|TDM.DBF_Read - Could not open table ../TRACKER.dbf. Error text \"The name leaves "
       "the data directory\". Used filter \"\"."},
      {"DBF|READ|sub\\..\\..\\TRACKER",
       "STAT|TDM.DBF_Read - Could not open table SUB\\..\\..\\TRACKER.dbf. Error text \"The name "
       "leaves the data directory\". Used filter \"\"."},
      {"DBF|READ|" + (data_ / "CLUB").string(),
       "STAT|TDM.DBF_Read - Could not open table " + Upper((data_ / "CLUB").string()) +
           ".dbf. Error text \"The name leaves the data directory\". Used filter \"\"."},
      {"DBF|FOO", "STAT|Unknown Command - \"FOO\""},
  };
  for (const auto& [request, line] : reads)
    EXPECT_EQ(Ask(request), std::vector<std::string>{line}) << request;

  // A table of the server's own directory, reached from a copy one level down.
  std::filesystem::create_directories(data_ / "sub");
  // A real CLUB.DBF above the data directory means "../CLUB" fails on the name check and not on a
  // missing file.
  std::filesystem::copy_file(data_ / "CLUB.DBF", root_ / "CLUB.DBF");
  const std::string outside = "STAT|TDM.DBF_Append - The name leaves the data directory";
  EXPECT_EQ(AskBlock({"DBF|APPEND|../CLUB", "DATA", "CLUB", "EVIL", "|DATA"}),
            std::vector<std::string>{outside});
  EXPECT_EQ(AskBlock({"DBF|APPEND|CLUB", "INDEX=../../x", "DATA", "CLUB", "EVIL", "|DATA"}),
            std::vector<std::string>{outside});
  // Neither refused append wrote a record.
  EXPECT_EQ(Records("CLUB.DBF").size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(root_ / "x.ntx"));

  // Error #1 is a missing table name. #2 is a second line that is neither an option nor DATA. #3
  // is "|DATA" taken as the header line.
  const std::vector<std::pair<std::vector<std::string>, std::string>> appends = {
      {{"DBF|APPEND"}, "STAT|TDM.DBF_Append - Syntax Error #1 : DBF|APPEND"},
      {{"DBF|APPEND|CLUB", "CLUB", "X"}, "STAT|TDM.DBF_Append - Syntax Error #2 : CLUB"},
      {{"DBF|APPEND|CLUB", "index=CLUB", "DATA", "|DATA"},
       "STAT|TDM.DBF_Append - Syntax Error #3 : |DATA"},
      {{"DBF|APPEND|CLUB", "DATA", "NOSUCH", "X", "|DATA"},
       "STAT|TDM.DBF_Append - Field 'NOSUCH' not found"},
      {{"DBF|APPEND|CLUB", "INDEX=NOSUCH", "DATA", "CLUB", "X", "|DATA"}, ""},
  };
  for (const auto& [lines, line] : appends) {
    const std::vector<std::string> reply = AskBlock(lines);
    ASSERT_EQ(reply.size(), 1u) << lines[0];
    // An empty expected line means only the prefix is checked, because the text for a missing
    // index file is not pinned.
    if (line.empty())
      EXPECT_EQ(reply[0].rfind("STAT|TDM.DBF_Append - ", 0), 0u) << reply[0];
    else
      EXPECT_EQ(reply[0], line);
  }
  EXPECT_EQ(Records("CLUB.DBF").size(), 3u);
}

TEST_F(DbfCommands, AppendWritesRecordsAndTheIndexesNamed) {
  // The header is matched without regard to case. A row with more values than header fields is
  // answered "Error|" plus the row and skipped, while the other rows still go in and the reply
  // stays OK.
  EXPECT_EQ(WithoutTime(AskBlock({"DBF|APPEND|TRACKLOG", "index=TRACKLOG,TRAKHIST", "DATA",
                                  "accountnum|SALEDATE|PRODCODE|AMOUNT", "1002|05/02/2026|P8|7.25",
                                  "1002|06/02/2026|P9|1|extra", "1002|07/02/2026|Q1|2", "|DATA"})),
            (std::vector<std::string>{"Error|1002|06/02/2026|P9|1|extra", "STAT|OK|"}));
  const std::vector<std::string> log = Records("TRACKLOG.DBF");
  // 9 records from the shop plus 2 appended make 11. Fields the header does not name are written
  // blank or zero.
  ASSERT_EQ(log.size(), 11u);
  EXPECT_EQ(log[9], "1002|05/02/2026|P8|0|||7.25|0");
  // Both named index files must agree exactly with the grown table.
  ExpectIndexesExact("TRACKLOG.DBF");
  // The appended rows are found through the index the request named.
  EXPECT_EQ(Ask("SHOPPER|HISTORY|1002|0").size(), 7u);
}

// A block that cannot be appended whole is answered with its error line and appends nothing:
// a value a column cannot take, a date that is no date, an empty date, a block without its
// "¦DATA" line, an index file that is missing. The same block put right goes in once.
TEST_F(DbfCommands, AppendOfABlockThatFailsAppendsNoRecord) {
  // Each bad block holds a good row before its bad one, so a partial append would show in the
  // records.
  struct Case {
    std::vector<std::string> block;
    std::string error;
    std::vector<std::string> fixed;  // the block put right
  };
  const std::string convert =
      "STAT|TDM.DBF_Append - Could not convert variant of type (String) into type ";
  const std::vector<Case> cases = {
      {{"DBF|APPEND|TRACKLOG", "index=TRACKLOG,TRAKHIST", "DATA", "ACCOUNTNUM|QTY|SALEDATE",
        "1003|1|01/03/2026", "1003|1x|01/03/2026", "|DATA"},
       convert + "(Integer)",
       {"DBF|APPEND|TRACKLOG", "index=TRACKLOG,TRAKHIST", "DATA", "ACCOUNTNUM|QTY|SALEDATE",
        "1003|1|01/03/2026", "1003|2|01/03/2026", "|DATA"}},
      {{"DBF|APPEND|TRACKLOG", "index=TRACKLOG,TRAKHIST", "DATA", "ACCOUNTNUM|QTY|SALEDATE",
        "1004|1|01/03/2026", "1004|1|31/02/2026", "|DATA"},
       convert + "(Date)",
       {"DBF|APPEND|TRACKLOG", "index=TRACKLOG,TRAKHIST", "DATA", "ACCOUNTNUM|QTY|SALEDATE",
        "1004|1|01/03/2026", "1004|1|28/02/2026", "|DATA"}},
      {{"DBF|APPEND|TRACKLOG", "index=TRACKLOG,TRAKHIST", "DATA", "ACCOUNTNUM|SALEDATE",
        "1005|01/03/2026", "1005|", "|DATA"},
       convert + "(Date)",
       {"DBF|APPEND|TRACKLOG", "index=TRACKLOG,TRAKHIST", "DATA", "ACCOUNTNUM|SALEDATE",
        "1005|01/03/2026", "1005|02/03/2026", "|DATA"}},
      {{"DBF|APPEND|CLUB", "DATA", "CLUB", "LAST"},
       "STAT|TDM.DBF_Append - The request ends without its \"|DATA\" line",
       {"DBF|APPEND|CLUB", "DATA", "CLUB", "LAST", "|DATA"}},
      {{"DBF|APPEND|TRACKLOG", "index=TRACKLOG,TRAKHIST,NOSUCH", "DATA", "ACCOUNTNUM", "1006",
        "|DATA"},
       "STAT|TDM.DBF_Append - ",
       {"DBF|APPEND|TRACKLOG", "index=TRACKLOG,TRAKHIST", "DATA", "ACCOUNTNUM", "1006", "|DATA"}},
  };
  // These snapshots are taken before any case and compared after each one, in both tables.
  const std::vector<std::string> log = Records("TRACKLOG.DBF"), clubs = Records("CLUB.DBF");
  for (const Case& c : cases) {
    const std::vector<std::string> reply = AskBlock(c.block);
    // c.block[4] is the first row after the header, or "LAST" for the CLUB case; it names the case
    // in a failure message.
    ASSERT_EQ(reply.size(), 1u) << c.block[4] << ": " << testing::PrintToString(reply);
    EXPECT_EQ(reply[0].rfind(c.error, 0), 0u) << reply[0];
    EXPECT_EQ(Records("TRACKLOG.DBF"), log);
    EXPECT_EQ(Records("CLUB.DBF"), clubs);
  }
  // Each fixed block must now succeed once, which shows the failures left no state behind.
  for (const Case& c : cases)
    EXPECT_EQ(WithoutTime(AskBlock(c.fixed)), std::vector<std::string>{"STAT|OK|"}) << c.fixed[4];
  // The fixed TRACKLOG blocks add 2, 2, 2 and 1 rows, 7 in all.
  EXPECT_EQ(Records("TRACKLOG.DBF").size(), log.size() + 7);
  EXPECT_EQ(Records("CLUB.DBF").size(), clubs.size() + 1);
  // LAST comes with an empty CLUBDESC, because the block named only the CLUB column.
  EXPECT_EQ(Records("CLUB.DBF").back().substr(0, 6), "LAST||");
  // The failed attempts must not have left the indexes out of step with the table.
  ExpectIndexesExact("TRACKLOG.DBF");
}

}  // namespace
}  // namespace fidora::test
