// fidora-dbf end to end, locks between real processes, and interop with independent DBF
// readers and writers (python3-dbf, python3-dbfread).
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/xb_error.h"
#include "engine/dbf/dbf_build.h"
#include "engine/dbf/dbf_fields.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace fidora {
namespace {

using test::ChildProcess;
using test::ProgramResult;
using test::RunProgram;

// Path of the built tool, formed by joining the FIDORA_BINARY_DIR string macro with the literal.
const std::string kTool = FIDORA_BINARY_DIR "/tools/dbf/fidora-dbf";
const std::string kPython = "/usr/bin/python3";
// The field separator the tool reads and prints, as two UTF-8 bytes; the third input line at 364
// uses the single byte \xA6 instead and is split just the same.
const std::string kBar = "\xC2\xA6";

// Runs the tool with the arguments and the text as standard input; the result carries the exit
// status and both output streams.
ProgramResult Tool(const std::vector<std::string>& args, const std::string& input = "") {
  return RunProgram(kTool, args, input);
}

// Splits on '\n' only: a last line with no newline is kept, a trailing newline adds no empty
// entry, and a '\r' before the newline stays in the line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Puts the separator between parts and never before the first, so {"a","b"} gives a, separator, b.
std::string Join(const std::vector<std::string>& parts) {
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) s += (i ? kBar : "") + parts[i];
  return s;
}

class ToolTest : public ::testing::Test {
 protected:
  // Every tool test starts from a table "shop" created by the tool itself; the tool prints the
  // path it made with ".DBF" added.
  void SetUp() override {
    table_ = dir_.dir() + "shop";
    const ProgramResult r =
        Tool({"create", table_, "NAME;C;20;0", "AMOUNT;N;8;2", "BORN;D", "OK;L", "NOTE;M"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir_.dir() + "shop.DBF\n");
  }
  test::TempDir dir_;
  std::string table_;
};

TEST_F(ToolTest, InfoShowsTheStructure) {
  // The mixed-case name "SHOP.dbf" still opens the table the tool created as shop.DBF.
  const ProgramResult r = Tool({"info", dir_.dir() + "SHOP.dbf"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "version: 0x83");
  // Only the label is checked, since the date changes from run to run.
  EXPECT_EQ(lines[1].substr(0, 13), "last update: ");
  EXPECT_EQ(lines[2], "records: 0");
  // 193 = 32-byte file header + 5 field entries of 32 bytes + 1 terminator byte.
  EXPECT_EQ(lines[3], "header length: 193");
  // 48 = 1 deletion byte + 20 + 8 + 8 + 1 + 10, the lengths listed below.
  EXPECT_EQ(lines[4], "record length: 48");
  // The date, logical and memo fields take their default lengths 8, 1 and 10 when created without
  // one.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()),
            (std::vector<std::string>{"NAME;C;20;0", "AMOUNT;N;8;2", "BORN;D;8;0", "OK;L;1;0",
                                      "NOTE;M;10;0"}));
}

TEST_F(ToolTest, AppendDumpSetDeleteRecallAndMemo) {
  // One record per input line: missing trailing values stay blank, a CRLF line end is accepted,
  // and each new record number is printed on its own line.
  ProgramResult r =
      Tool({"append", table_}, Join({"Anna", "12.5", "25/12/1990", "Y", "likes tea"}) + "\n" +
                                   Join({"Bob", "3"}) + "\r\n" +
                                   "Cy\xA6"
                                   "7\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\n2\n3\n");
  r = Tool({"dump", table_, "--recno"});
  // Numbers are shown with the field's two decimals, "Y" is shown as T, a blank logical as F, and
  // dates as dd/mm/yyyy.
  EXPECT_EQ(r.out, Join({"1", "Anna", "12.50", "25/12/1990", "T", "likes tea"}) + "\n" +
                       Join({"2", "Bob", "3.00", "", "F", ""}) + "\n" +
                       Join({"3", "Cy", "7.00", "", "F", ""}) + "\n");
  // Field names match in any case; 4.125 is rounded to two decimals (4.13), and a date may also be
  // given as yyyymmdd.
  ASSERT_EQ(Tool({"set", table_, "2", "amount=4.125", "NAME=Bobby", "born=19991231"}).status, 0);
  ASSERT_EQ(Tool({"delete", table_, "1"}).status, 0);
  r = Tool({"dump", table_});
  EXPECT_EQ(r.out, Join({"Bobby", "4.13", "31/12/1999", "F", ""}) + "\n" +
                       Join({"Cy", "7.00", "", "F", ""}) + "\n");
  // With --deleted, deleted records are listed too and are marked by a leading "*" column.
  r = Tool({"dump", table_, "--deleted", "--recno"});
  EXPECT_EQ(Lines(r.out).at(0), Join({"*", "1", "Anna", "12.50", "25/12/1990", "T", "likes tea"}));
  ASSERT_EQ(Tool({"recall", table_, "1"}).status, 0);
  EXPECT_EQ(Lines(Tool({"dump", table_}).out).size(), 3u);
  // The memo command writes the text given after --set and prints it back with no added newline.
  ASSERT_EQ(Tool({"memo", table_, "3", "NOTE", "--set", "line one\nline two"}).status, 0);
  EXPECT_EQ(Tool({"memo", table_, "3", "note"}).out, "line one\nline two");
  EXPECT_EQ(Tool({"memo", table_, "1", "NOTE"}).out, "likes tea");
}

TEST_F(ToolTest, ErrorsAndUsage) {
  // Failures on the table exit with 1 and a message "fidora-dbf: TABLE: reason"; bad command lines
  // exit with 2 and no table name; only the start of standard error is compared.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string err;  // start of standard error
  } cases[] = {
      {{"append", table_},
       Join({"a", "1", "", "", "", "extra"}) + "\n",
       1,
       "fidora-dbf: " + table_ + ": 6 values for 5 fields"},
      {{"append", table_},
       Join({"a", "lots"}) + "\n",
       1,
       "fidora-dbf: " + table_ + ": Invalid Number value for field AMOUNT"},
      {{"set", table_, "1", "AMOUNT=1"},
       "",
       1,
       "fidora-dbf: " + table_ + ": Record number 1 is not in table " + dir_.dir() + "shop.DBF"},
      {{"set", table_, "1", "NOPE=1"},
       "",
       1,
       "fidora-dbf: " + table_ + ": There is no field name " + dir_.dir() + "shop.DBF->NOPE"},
      {{"info", dir_.dir() + "none"},
       "",
       1,
       "fidora-dbf: " + dir_.dir() + "none: File " + dir_.dir() + "none.DBF could not be found"},
      {{"create", table_, "A;C;5"},
       "",
       1,
       "fidora-dbf: " + table_ + ": Table " + dir_.dir() + "shop.DBF exists"},
      {{"create", dir_.dir() + "x", "A;C"},
       "",
       1,
       "fidora-dbf: " + dir_.dir() + "x: Invalid length for field A"},
      {{"delete", table_, "zero"}, "", 2, "fidora-dbf: bad record number zero"},
      {{"dump", table_, "--bogus"}, "", 2, "fidora-dbf: unknown option --bogus"},
      {{"lock", table_, "1"}, "", 2, "fidora-dbf: lock needs TABLE RECNO --hold SECONDS"},
      {{"frobnicate"}, "", 2, "fidora-dbf: unknown command frobnicate"},
      {{"memo", table_, "1", "NAME"},
       "",
       1,
       "fidora-dbf: " + table_ + ": Field NAME is the incorrect type"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = Tool(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args[0];
  }
  // Each failing append line was refused, so the table is still empty.
  EXPECT_EQ(Tool({"dump", table_}).out, "") << "nothing was appended by the failing lines";
  // A damaged date is shown as stored, with a warning, and the dump goes on.
  ASSERT_EQ(Tool({"append", table_}, "one\ntwo\n").status, 0);
  {
    // The bad date is written straight into the record, around the tool's own date checking; the
    // block closes the table before the tool reads it.
    TDbfFields t(table_, true, true, SystemFileIo());
    t.Open();
    ASSERT_TRUE(t.ReadRecord(1));
    t.SetFieldRaw(t.FieldNo("BORN"), "1990-1-1");
    t.WriteRecord(1);
  }
  const ProgramResult dump = Tool({"dump", table_});
  EXPECT_EQ(dump.status, 0);
  // The bad date is printed as stored, record 2 is still dumped, and the exit status stays 0.
  EXPECT_EQ(dump.out, Join({"one", "0.00", "1990-1-1", "F", ""}) + "\n" +
                          Join({"two", "0.00", "", "F", ""}) + "\n");
  // The warning names the file, the record number, the field and the stored text.
  EXPECT_EQ(dump.err, "fidora-dbf: " + dir_.dir() +
                          "shop.DBF: record 1: Invalid date in field shop->BORN (1990-1-1)\n");
  const ProgramResult help = Tool({"--help"});
  EXPECT_EQ(help.status, 0);
  // Each command's synopsis must appear in the help text.
  for (const char* name : {"info TABLE", "create TABLE", "dump TABLE", "append TABLE", "set TABLE",
                           "delete TABLE", "recall TABLE", "memo TABLE", "lock TABLE"})
    EXPECT_NE(help.out.find(name), std::string::npos) << name;
}

// Text for people: UTF-8 on the command line and in the output, OEM code page 437 in the
// table (what python3-dbfread reads with that code page), stored bytes with --raw.
TEST_F(ToolTest, TextIsUtf8OutsideAndCodePage437Inside) {
  const std::string kGrusseOem = std::string("Gr\x81\xE1") + "e";  // "Grüße" in code page 437
  ProgramResult r = Tool({"append", table_}, Join({"Château Müller", "1"}) + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Tool({"set", table_, "1", "NOTE=Grüße"}).status, 0);
  {
    // Read directly, the stored bytes are code page 437, so the conversion from UTF-8 happens in
    // the tool.
    TDbfFields t(table_, true, false, SystemFileIo());
    t.Open();
    ASSERT_TRUE(t.ReadRecord(1));
    EXPECT_EQ(t.FieldText(1), "Ch\x83teau M\x81ller");
    EXPECT_EQ(t.GetMemo(5), kGrusseOem);
  }
  EXPECT_EQ(Lines(Tool({"dump", table_}).out).at(0),
            Join({"Château Müller", "1.00", "", "F", "Grüße"}));
  // --raw prints the stored bytes unchanged, both in character fields and in memos.
  EXPECT_EQ(Lines(Tool({"dump", "--raw", table_}).out).at(0),
            Join({"Ch\x83teau M\x81ller", "1.00", "", "F", kGrusseOem}));
  EXPECT_EQ(Tool({"memo", table_, "1", "NOTE"}).out, "Grüße");
  // eval prints the result's type and value joined by the separator.
  EXPECT_EQ(Tool({"eval", table_, "LEFT(NAME, 7) == 'Château'"}).out, "Boolean" + kBar + "T\n");
  // Raw input is stored as it comes: here the OEM byte of "é".
  ASSERT_EQ(Tool({"append", table_, "--raw"}, "Caf\x82\n").status, 0);
  // A byte stored raw is shown converted to UTF-8 by a normal dump.
  EXPECT_EQ(Lines(Tool({"dump", table_}).out).at(1), Join({"Café", "0.00", "", "F", ""}));
  // A character Windows-1252 cannot hold is refused, naming the file; nothing is written.
  r = Tool({"append", table_}, "日本\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "fidora-dbf: " + table_ + ": the character U+65E5 has no Windows-1252 byte\n");
  // The refused line added nothing: the table still has its two records.
  EXPECT_EQ(Lines(Tool({"dump", table_}).out).size(), 2u);
  // An independent reader decoding code page 437 gets the same names; the second record has no
  // memo, so its NOTE comes back as None.
  const ProgramResult read = RunProgram(kPython, {"-c", R"(
import dbfread, sys
for r in dbfread.DBF(sys.argv[1], encoding='cp437'): print(r['NAME'], r['NOTE'])
)",
                                                  table_ + ".DBF"});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, "Château Müller Grüße\nCafé None\n");
}

// dump --csv, read back by Python's csv module, agrees value for value with python3-dbfread.
TEST_F(ToolTest, CsvAgreesWithAnIndependentReader) {
  // The names test CSV quoting (a comma and double quotes) and non-ASCII text; the third record is
  // deleted so the --deleted rows are checked too.
  ASSERT_EQ(Tool({"append", table_}, Join({"Smith, \"Jo\"", "-2.5", "01/02/2003", "T"}) + "\n" +
                                         Join({"Ærø", "7"}) + "\n" + Join({"gone", "1"}) + "\n")
                .status,
            0);
  ASSERT_EQ(Tool({"memo", table_, "1", "NOTE", "--set", "two\r\nlines, \"quoted\""}).status, 0);
  ASSERT_EQ(Tool({"delete", table_, "3"}).status, 0);
  const ProgramResult csv = Tool({"dump", table_, "--csv", "--recno", "--deleted"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  // The dump writes CRLF line ends, and Lines leaves the '\r' on the header row.
  EXPECT_EQ(Lines(csv.out).at(0), "DELETED,RECNO,NAME,AMOUNT,BORN,OK,NOTE\r");
  // The script parses the CSV from standard input and compares it, row for row, with the reader's
  // live records followed by its deleted ones, so the dump must list deleted records after live
  // ones.
  const std::string script = R"(
import csv, datetime, dbfread, io, sys
rows = list(csv.reader(io.StringIO(sys.stdin.read(), newline='')))
table = dbfread.DBF(sys.argv[1], encoding='cp437', load=True)
theirs = [(r, '') for r in table.records] + [(r, '*') for r in table.deleted]
assert rows[0] == ['DELETED', 'RECNO', 'NAME', 'AMOUNT', 'BORN', 'OK', 'NOTE'], rows[0]
assert len(rows) == 1 + len(theirs), rows
for row, (rec, mark) in zip(rows[1:], theirs):
    assert row[0] == mark, (row, mark)
    assert row[2] == rec['NAME'], (row, rec)
    assert float(row[3]) == rec['AMOUNT'], (row, rec)
    born = datetime.datetime.strptime(row[4], '%d/%m/%Y').date() if row[4] else None
    assert born == rec['BORN'], (row, rec)
    assert (row[5] == 'T') == bool(rec['OK']), (row, rec)
    assert row[6] == (rec['NOTE'] or ''), (row, rec)
print(len(rows) - 1)
)";
  // The CSV dump is passed to the script as its standard input.
  const ProgramResult check = RunProgram(kPython, {"-c", script, table_ + ".DBF"}, csv.out);
  EXPECT_EQ(check.status, 0) << check.err << csv.out;
  EXPECT_EQ(check.out, "3\n");
  // The memo with a CRLF and quotes stays a single quoted CSV field with its inner quotes doubled.
  EXPECT_NE(csv.out.find("\"two\r\nlines, \"\"quoted\"\"\""), std::string::npos) << csv.out;
}

// A long command on a big table draws a bar on a terminal's standard error, and writes
// nothing there when standard error is a pipe.
TEST(ToolProgress, ABarOnATerminalOnlyForABigTable) {
  test::TempDir dir;
  // The demo tables include TRACKLOG with 100001 log rows, enough to count as a big table.
  ASSERT_EQ(Tool({"demo", dir.dir(), "--shoppers", "100", "--log-rows", "100001"}).status, 0);
  const std::string index = dir.dir() + "t.ntx";
  // The index expression is single-quoted because script(1) passes the command to a shell.
  const std::string command =
      kTool + " index " + dir.dir() + "TRACKLOG.DBF " + index + " 'UPPER(ACCOUNTNUM)'";
  // script(1) gives the tool a terminal and copies what it writes there.
  const ProgramResult on_tty = RunProgram("/usr/bin/script", {"-qec", command, "/dev/null"});
  ASSERT_EQ(on_tty.status, 0) << on_tty.err;
  // Each step redraws the line in place: back to its start, erased, the bar.
  EXPECT_NE(on_tty.out.find("\r\033[KTRACKLOG.DBF [###############               ]  50%"),
            std::string::npos)
      << on_tty.out.substr(0, 200);
  // The bar is drawn through to 100%.
  EXPECT_NE(on_tty.out.find("] 100%"), std::string::npos);
  // Run through a pipe, the check command prints no progress, and the index holds one key per row.
  const ProgramResult piped = Tool({"check", dir.dir() + "TRACKLOG.DBF", index});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out, index + ": ok, 100001 keys\n");
}

// Another process holds record 5: this process's lock of 5 is refused, 6 is granted, and
// an append goes through; once the holder ends, 5 is free.
TEST_F(ToolTest, RecordLockHeldByAnotherProcess) {
  std::string lines;
  for (int i = 1; i <= 6; ++i) lines += "R" + std::to_string(i) + "\n";
  ASSERT_EQ(Tool({"append", table_}, lines).status, 0);
  {
    // The child tool locks record 5, prints "locked" and holds it; the test waits for that line
    // before checking.
    ChildProcess holder(kTool, {"lock", table_, "5", "--hold", "30"});
    ASSERT_TRUE(holder.WaitForLine("locked"));
    TDbfFields t(table_, true, true, SystemFileIo());
    t.Open();
    t.SetLockProtocol(TxLokProtocol::ClipLock);
    // Record 5 is refused at once while the neighbouring record 6 is granted.
    EXPECT_FALSE(t.LockRecord(5));
    EXPECT_TRUE(t.LockRecord(6));
    t.Unlock();
    t.BlankRecord();
    // A held record lock does not stop an append, which takes the next number, 7.
    EXPECT_EQ(t.AppendRecord(), 7u);
    // The tool's own edit waits for the lock like the server and then gives up.
    const ProgramResult r = Tool({"set", table_, "5", "NAME=changed"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fidora-dbf: " + table_ + ": Record is locked by another user\n");
  }  // the holder is ended here
  TDbfFields t(table_, true, true, SystemFileIo());
  t.Open();
  t.SetLockProtocol(TxLokProtocol::ClipLock);
  // Once the holder has ended, its lock is gone and record 5 can be locked here.
  EXPECT_TRUE(t.LockRecord(5));
}

// This process holds record 2 and the other process's lock of it waits; once it is freed
// within the wait, the other process gets it.
TEST_F(ToolTest, RecordLockHeldHereIsSeenByAnotherProcess) {
  ASSERT_EQ(Tool({"append", table_}, "a\nb\n").status, 0);
  TDbfFields t(table_, true, true, SystemFileIo());
  t.Open();
  t.SetLockProtocol(TxLokProtocol::ClipLock);
  ASSERT_TRUE(t.ReadRecord(2));
  // The record lock is taken on the record just read, record 2.
  ASSERT_TRUE(t.LockCurrentRecord());
  ChildProcess waiter(kTool, {"lock", table_, "2", "--hold", "0"});
  // Within the first wait the child never prints "locked", since this process still holds record
  // 2.
  EXPECT_FALSE(waiter.WaitForLine("locked", 500));
  t.Unlock();
  // After Unlock the child gets the lock inside the longer wait and exits with 0.
  EXPECT_TRUE(waiter.WaitForLine("locked", 5000));
  EXPECT_EQ(waiter.Finish().status, 0);
}

TEST_F(ToolTest, ExclusiveOpenRefusesOtherProcesses) {
  {
    // The first flag false opens the table exclusively, so while it stays open the tool's info is
    // refused.
    TDbfFields x(table_, false, true, SystemFileIo());
    x.Open();
    const ProgramResult r = Tool({"info", table_});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "fidora-dbf: " + table_ + ": Access denied to file " + dir_.dir() + "shop.DBF\n");
  }
  // After the exclusive handle is closed at the end of the block, the tool can append again.
  ASSERT_EQ(Tool({"append", table_}, "x\n").status, 0);
  ChildProcess holder(kTool, {"lock", table_, "1", "--hold", "30"});
  ASSERT_TRUE(holder.WaitForLine("locked"));
  // The reverse also holds: another process holding a record lock makes an exclusive open here
  // throw.
  TDbfFields x(table_, false, true, SystemFileIo());
  try {
    x.Open();
    FAIL() << "exclusive open while another process has the table";
  } catch (const EXbError& e) {
    EXPECT_EQ(std::string(e.what()), "Access denied to file " + dir_.dir() + "shop.DBF");
  }
}

// Two processes append at the same time; the header lock keeps every record.
TEST_F(ToolTest, ConcurrentAppendsLoseNoRecord) {
  constexpr int kEach = 150;
  std::string a, b;
  for (int i = 0; i < kEach; ++i) {
    // Each line is a distinct name and its amount, so lost or duplicated records show up in the
    // sets below.
    a += "A" + std::to_string(i) + kBar + std::to_string(i) + "\n";
    b += "B" + std::to_string(i) + kBar + std::to_string(i) + "\n";
  }
  ChildProcess pa(kTool, {"append", table_}, a);
  ChildProcess pb(kTool, {"append", table_}, b);
  // Both children start before either is waited for, so their appends overlap.
  const ProgramResult ra = pa.Finish(), rb = pb.Finish();
  ASSERT_EQ(ra.status, 0) << ra.err;
  ASSERT_EQ(rb.status, 0) << rb.err;
  std::set<std::string> numbers;
  for (const std::string& n : Lines(ra.out + rb.out)) numbers.insert(n);
  EXPECT_EQ(numbers.size(), 2u * kEach) << "every append got its own record number";
  TDbfFields t(table_, true, false, SystemFileIo());
  t.Open();
  EXPECT_EQ(t.record_count(), 2u * kEach);
  // The file is exactly the header, every record and one final byte, so no append overwrote
  // another or left a gap.
  EXPECT_EQ(std::filesystem::file_size(t.path()),
            t.header_length() + 2u * kEach * t.record_length() + 1);
  std::set<std::string> names;
  while (t.ReadRecord(kRecNext)) names.insert(t.FieldText("NAME"));
  EXPECT_EQ(names.size(), 2u * kEach);
  EXPECT_TRUE(names.count("A0") && names.count("B149"));
}

// A Clipper table written by python3-dbf, with a 300-byte character field and a memo.
TEST(Interop, ReadsTablesWrittenByPythonDbf) {
  test::TempDir dir;
  const std::string script = R"(
import dbf, datetime, sys
t = dbf.Table(sys.argv[1], 'NAME C(300); AMOUNT N(8,2); BORN D; OK L; NOTE M', dbf_type='clp')
t.open(dbf.READ_WRITE)
t.append(('x' * 290 + 'end', 12.5, datetime.date(1990, 12, 25), True, 'memo ' * 200))
t.append(('Bob', -3.25, None, False, ''))
t.close()
)";
  const ProgramResult r = RunProgram(kPython, {"-c", script, dir.dir() + "pyclip.dbf"});
  ASSERT_EQ(r.status, 0) << r.err;
  TDbfFields t(dir.dir() + "PYCLIP", true, false, SystemFileIo());
  t.Open();
  // The table written by python3-dbf has the Clipper version byte and a 300-character field read
  // back at full length.
  EXPECT_EQ(t.version(), 0x83);
  ASSERT_EQ(t.FieldCount(), 5);
  EXPECT_EQ(t.FieldLength(1), 300u);
  EXPECT_EQ(t.record_count(), 2u);
  ASSERT_TRUE(t.ReadRecord(1));
  EXPECT_EQ(t.FieldText("NAME"), std::string(290, 'x') + "end");
  EXPECT_EQ(t.GetNumber("AMOUNT"), 12.5);
  // Dates come back as day numbers: 25 December 1990 is 2448251, and an empty date is 0.
  EXPECT_EQ(t.GetDate("BORN"), 2448251);
  EXPECT_TRUE(t.GetLogical("OK"));
  // 200 repeats of "memo " make a memo of 1000 characters, which spans more than one 512-byte
  // block.
  EXPECT_EQ(t.GetMemo(5), [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "memo ";
    return s;
  }());
  ASSERT_TRUE(t.ReadRecord(2));
  EXPECT_EQ(t.FieldText("NAME"), "Bob");
  EXPECT_EQ(t.GetNumber("AMOUNT"), -3.25);
  EXPECT_EQ(t.GetDate("BORN"), 0);
  EXPECT_FALSE(t.GetLogical("OK"));
  EXPECT_EQ(t.GetMemo(5), "");
}

// Our tables, read by python3-dbfread, give the same values.
TEST(Interop, PythonDbfreadReadsOurTables) {
  test::TempDir dir;
  // A table with the same kind of fields is built here, with a 300-character NAME and AMOUNT as N
  // 10 2.
  TDbfBuild b(dir.dir() + "ours", SystemFileIo());
  b.AddField("NAME", 'C', 300, 0);
  b.AddField("AMOUNT", 'N', 10, 2);
  b.AddField("BORN", 'D', 0, 0);
  b.AddField("OK", 'L', 0, 0);
  b.AddField("NOTE", 'M', 0, 0);
  b.Build();
  {
    TDbfFields t(b.path(), true, true, SystemFileIo());
    t.Open();
    t.BlankRecord();
    t.SetFieldText("NAME", std::string(297, 'y') + "end");
    t.SetNumber("AMOUNT", -1234.5);
    // The date is entered as dd/mm/yyyy and must be stored so the reader sees 2024-02-29.
    t.SetFieldText("BORN", "29/02/2024");
    t.SetLogical("OK", true);
    t.SetFieldText("NOTE", std::string(700, 'm'));
    t.AppendRecord();
    t.BlankRecord();
    t.SetFieldText("NAME", "second");
    t.AppendRecord();
    ASSERT_TRUE(t.ReadRecord(2));
    // Record 2 is deleted so the script's deleted list has one entry.
    t.Delete();
  }
  const std::string script = R"(
import dbfread, sys
t = dbfread.DBF(sys.argv[1], load=True)
for f in t.fields: print('F', f.name, f.type, f.length, f.decimal_count)
for r in t.records:
    print('R', len(r['NAME']), r['NAME'][-3:], r['AMOUNT'], r['BORN'], r['OK'], len(r['NOTE'] or ''))
for r in t.deleted: print('D', r['NAME'], r['AMOUNT'], r['BORN'], r['OK'], repr(r['NOTE']))
)";
  const ProgramResult r = RunProgram(kPython, {"-c", script, b.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The reader sees the default lengths 8, 1 and 10; the deleted record's blank fields come back
  // as 0.0 and None, and its NOTE is None because no memo was written.
  EXPECT_EQ(r.out,
            "F NAME C 300 0\n"
            "F AMOUNT N 10 2\n"
            "F BORN D 8 0\n"
            "F OK L 1 0\n"
            "F NOTE M 10 0\n"
            "R 300 end -1234.5 2024-02-29 True 700\n"
            "D second 0.0 None None None\n");
}

}  // namespace
}  // namespace fidora
