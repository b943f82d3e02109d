// The dataset component on real tables: opening by name, field values and their null rules,
// the record life cycle, navigation at the ends, Find, Locate, index lists, IndexOn, filters,
// pack progress and raw access.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dataset_fixture.h"
#include "engine/base/xb_error.h"
#include "engine/dbf/dbf_date.h"
#include "engine/table/dataset_error.h"

namespace fidora::test {
namespace {

// Each spec gives a name, a type letter, a width and a decimal count; the cleared values in the
// null test show this: NUM (width 4) clears to "   0" and AMOUNT (width 8, 2 decimals) to "
// 0.00". BIG has 12 digits so that 999999999999 fits and the large-integer mapping can be tested.
const std::vector<FieldSpec> kPeople = {{"NAME", 'C', 10, 0},  {"NUM", 'N', 4, 0},
                                        {"AMOUNT", 'N', 8, 2}, {"DAY", 'D', 8, 0},
                                        {"OK", 'L', 1, 0},     {"BIG", 'N', 12, 0}};

// Each test gets a fresh temporary directory holding an empty PEOPLE.DBF, with ds_ bound to it but
// closed, so each test chooses when to open and with which settings.
class DataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file is created in upper case while the dataset is bound to "people"; the opening test
    // relies on this to show the name resolving to the file on disk.
    BuildTable(dir_, "PEOPLE.DBF", kPeople);
    Bind(ds_, dir_, "people");
  }
  // Rows NAME = names[i], NUM = i + 1.
  void Fill(const std::vector<std::string>& names) {
    // Fill opens the dataset itself, so tests that call it start closed; Fill({"Ann", "Bob"})
    // gives record 2 with NAME "Bob" and NUM 2, and leaves the last appended record current.
    ds_.Open();
    for (size_t i = 0; i < names.size(); ++i)
      AppendValues(ds_, {{"NAME", names[i]}, {"NUM", std::to_string(i + 1)}});
  }
  void IndexByName() {
    // The key is UPPER(NAME), which is why Find requests are written in capitals ("BOB"); the list
    // then holds only this file with tag PEOPLE active.
    ds_.IndexOn(dir_.dir() + "PEOPLE.NTX", "", "UPPER(NAME)", "", false, true);
    ds_.SetIndexList("PEOPLE.NTX", "PEOPLE");
  }
  // Overwrites the stored bytes of field `name` in record `recno`.
  void Poke(uint32_t recno, const std::string& name, const std::string& bytes) {
    // Edit and Post run as usual, but the raw setter skips value conversion, so bytes the typed
    // setters would refuse, such as "20240230", can be stored; the record stays current
    // afterwards.
    ds_.SetRecNo(recno);
    ds_.Edit();
    ds_.SetRawFieldText(name, bytes);
    ds_.Post();
  }

  // dir_ is declared before ds_, so ds_ is destroyed first and closes its files before the
  // directory goes.
  TempDir dir_;
  TXbDataSet ds_{SystemFileIo()};
};

TEST_F(DataSetTest, ATableNameWithoutExtensionOpensTheDbfInTheDirectory) {
  // The extension is added to the bound name ("people.DBF"), while the handler reports the file
  // found on disk; an empty table has record number 0 and is at both Eof and Bof.
  ds_.Open();
  EXPECT_TRUE(ds_.Active());
  EXPECT_EQ(ds_.TablePath(), dir_.dir() + "people.DBF");
  EXPECT_EQ(std::filesystem::path(ds_.Handler()->path()).filename(), "PEOPLE.DBF");
  EXPECT_EQ(ds_.FieldCount(), 6);
  EXPECT_EQ(ds_.RecNo(), 0u);
  EXPECT_TRUE(ds_.Eof() && ds_.Bof());
}

TEST_F(DataSetTest, OpenFailuresLeaveTheDatasetClosed) {
  TXbDataSet none{SystemFileIo()};
  none.SetDatabaseName(dir_.dir());
  // Rethrowing from the inner catch lets the check cover both the exception type and its message.
  EXPECT_THROW(
      {
        try {
          none.Open();
        } catch (const EDatabaseError& e) {
          EXPECT_STREQ(e.what(), "Table name missing");
          throw;
        }
      },
      EDatabaseError);
  none.SetTableName("missing");
  try {
    none.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot find file " + dir_.dir() + "missing.DBF");
  }
  EXPECT_FALSE(none.Active());
  // A missing index file is reported with its full path and, like a missing table, leaves the
  // dataset closed.
  ds_.SetIndexFiles({"NOPE.NTX"});
  try {
    ds_.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot find file " + dir_.dir() + "NOPE.NTX");
  }
  EXPECT_FALSE(ds_.Active());
}

TEST_F(DataSetTest, StateRulesHaveTheirMessages) {
  ds_.Open();
  try {
    // Table and database names can only change while the dataset is closed.
    ds_.SetTableName("other");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot perform this operation on an open dataset");
  }
  EXPECT_THROW(ds_.SetDatabaseName("/tmp"), EDatabaseError);
  AppendValues(ds_, {{"NAME", "Ann"}});
  try {
    // After Append and its post the dataset is browsing again, so a field write without Edit is
    // refused.
    ds_.FieldByName("NAME").SetAsString("Bob");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Dataset not in edit or insert mode");
  }
  ds_.Close();
  ds_.SetTableName("PEOPLE.DBF");  // same name in other case: the index list stays
  ds_.SetIndexFiles({"A.NTX"});
  ds_.SetTableName("PEOPLE.DBF");
  EXPECT_EQ(ds_.IndexFiles().size(), 1u);
  // A name other than the current one clears the index list.
  ds_.SetTableName("OTHER");
  EXPECT_TRUE(ds_.IndexFiles().empty());
}

TEST_F(DataSetTest, NullRulesOfEachValueType) {
  Fill({"Ann"});
  // Each stored value below is written raw and read back: an all-blank character field is null, a
  // blank number reads as 0 and is not null, and an impossible date (February 30) is null.
  Poke(1, "NAME", std::string(10, ' '));
  Poke(1, "NUM", "    ");
  Poke(1, "DAY", "20240230");
  ds_.SetRecNo(1);
  EXPECT_TRUE(ds_.FieldByName("NAME").IsNull());
  EXPECT_FALSE(ds_.FieldByName("NUM").IsNull());
  EXPECT_EQ(ds_.FieldByName("NUM").Value(), FieldValue(int64_t{0}));
  EXPECT_TRUE(ds_.FieldByName("DAY").IsNull());
  // A logical field that was never set is false, not null.
  EXPECT_FALSE(ds_.FieldByName("OK").IsNull());
  EXPECT_FALSE(ds_.FieldByName("OK").AsBoolean());
  for (const char* stored : {"00000000", "2024021", "2024-2-1", "        "}) {
    Poke(1, "DAY", stored);
    EXPECT_TRUE(ds_.FieldByName("DAY").IsNull()) << stored;
  }
  // 2024 is a leap year, so February 29 is a valid stored date.
  Poke(1, "DAY", "20240229");
  EXPECT_EQ(ds_.FieldByName("DAY").AsDate(), TxDBFDate::EncodeDay(2024, 2, 29));
  // A lower-case "y" reads as true.
  Poke(1, "OK", "y");
  EXPECT_TRUE(ds_.FieldByName("OK").AsBoolean());
  // A null value clears each kind of field.
  ds_.Edit();
  // Clear writes the blank form of each type: numbers as a right-aligned zero with the field's
  // decimals, logicals as "F".
  for (const char* f : {"NAME", "NUM", "AMOUNT", "DAY", "OK"}) ds_.FieldByName(f).Clear();
  ds_.Post();
  EXPECT_EQ(ds_.RawFieldText("NAME"), std::string(10, ' '));
  EXPECT_EQ(ds_.RawFieldText("NUM"), "   0");
  EXPECT_EQ(ds_.RawFieldText("AMOUNT"), "    0.00");
  EXPECT_EQ(ds_.RawFieldText("DAY"), std::string(8, ' '));
  EXPECT_EQ(ds_.RawFieldText("OK"), "F");
}

TEST_F(DataSetTest, FieldValueTypesFollowTheDescriptors) {
  ds_.SetLargeIntegerAs(TxIntFields::asFloat);
  ds_.Open();
  // The kind follows the descriptor: width 4 without decimals is SmallInt, decimals give Float,
  // and only BIG's kind depends on SetLargeIntegerAs, which is set while the dataset is closed.
  EXPECT_EQ(ds_.FieldByName("NAME").DataType(), FieldKind::String);
  EXPECT_EQ(ds_.FieldByName("NUM").DataType(), FieldKind::SmallInt);
  EXPECT_EQ(ds_.FieldByName("AMOUNT").DataType(), FieldKind::Float);
  EXPECT_EQ(ds_.FieldByName("DAY").DataType(), FieldKind::Date);
  EXPECT_EQ(ds_.FieldByName("OK").DataType(), FieldKind::Boolean);
  EXPECT_EQ(ds_.FieldByName("BIG").DataType(), FieldKind::Float);
  ds_.Close();
  ds_.SetLargeIntegerAs(TxIntFields::asLargeInt);
  ds_.Open();
  EXPECT_EQ(ds_.FieldByName("BIG").DataType(), FieldKind::LargeInt);
  AppendValues(ds_, {{"BIG", "999999999999"}});
  EXPECT_EQ(ds_.FieldByName("BIG").AsInteger(), 999999999999);
  ds_.Close();
  // A 32-bit value type does not wrap a stored number beyond its range.
  ds_.SetLargeIntegerAs(TxIntFields::asInteger);
  ds_.Open();
  EXPECT_EQ(ds_.FieldByName("BIG").DataType(), FieldKind::Integer);
  EXPECT_EQ(ds_.FieldByName("BIG").AsInteger(), 999999999999);
  // FindField reports an unknown name with nullptr, FieldByName with an exception.
  EXPECT_EQ(ds_.FindField("nosuch"), nullptr);
  EXPECT_THROW(ds_.FieldByName("nosuch"), EDatabaseError);
}

TEST_F(DataSetTest, AConversionFailureKeepsTheFieldsValue) {
  Fill({"Ann"});
  ds_.Edit();
  ds_.FieldByName("NUM").SetAsString("12");
  try {
    // The failed conversion throws EVariantError and leaves the 12 set before it, which Post then
    // stores.
    ds_.FieldByName("NUM").SetAsString("twelve");
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (String) into type (Smallint)");
  }
  // An empty string is not a null for a number with decimals; the null path is Clear.
  EXPECT_THROW(ds_.FieldByName("AMOUNT").SetAsString(""), EVariantError);
  EXPECT_THROW(ds_.FieldByName("DAY").SetAsString("31/02/2024"), EVariantError);
  EXPECT_THROW(ds_.FieldByName("OK").SetAsString("maybe"), EVariantError);
  ds_.Post();
  EXPECT_EQ(ds_.FieldByName("NUM").AsInteger(), 12);
}

TEST_F(DataSetTest, EditPostCancelAndAppendMoveTheRightRecords) {
  Fill({"Ann", "Bob", "Cy"});
  // Trace: Cancel restores "Bob"; Append followed by Cancel returns to record 2 with the count
  // still 3; Next then posts NUM 9 on record 2 and moves to 3.
  EXPECT_EQ(ds_.RecNo(), 3u);  // the appended record is current
  ds_.SetRecNo(2);
  ds_.Edit();
  ds_.FieldByName("NAME").SetAsString("Bobby");
  ds_.Cancel();
  EXPECT_EQ(ds_.FieldByName("NAME").AsString(), "Bob");
  ds_.Unlock();  // Cancel keeps the lock Edit took
  ds_.Edit();
  ds_.FieldByName("NAME").SetAsString("Bobby");
  ds_.Post();
  ds_.Append();
  ds_.FieldByName("NAME").SetAsString("Dee");
  ds_.Cancel();  // back to the record it was on, nothing appended
  EXPECT_EQ(ds_.RecNo(), 2u);
  EXPECT_EQ(ds_.RecordCount(), 3u);
  ds_.Edit();
  ds_.FieldByName("NUM").SetAsString("9");
  ds_.Next();  // navigation posts the change
  EXPECT_EQ(ds_.RecNo(), 3u);
  ds_.Close();
  // Closing and reopening reads the file again, so the checks below see only what was written.
  ds_.Open();
  EXPECT_EQ(Column(ds_, "NAME"), (std::vector<std::string>{"Ann", "Bobby", "Cy"}));
  ds_.SetRecNo(2);
  EXPECT_EQ(ds_.FieldByName("NUM").AsInteger(), 9);
}

// Physical order selected by name reads ahead; Edit must not write back a stale copy of a
// record another open changed meanwhile.
TEST_F(DataSetTest, EditReadsTheRecordAfterLockingItNotFromTheReadAheadBuffer) {
  Fill({"Ann", "Bob", "Cy"});
  IndexByName();
  ds_.SetIndexName("");
  ds_.First();  // fills the buffer
  // A second dataset on the same files changes NUM of record 2 after ds_ has buffered it; the
  // checks through `other` then show that both NUM 99 and NAME "Bobby" reached the file.
  TXbDataSet other{SystemFileIo()};
  Bind(other, dir_, "people");
  other.Open();
  other.SetRecNo(2);
  other.Edit();
  other.FieldByName("NUM").SetAsInteger(99);
  other.Post();
  ds_.SetRecNo(2);
  ds_.Edit();
  EXPECT_EQ(ds_.FieldByName("NUM").AsInteger(), 99);
  ds_.FieldByName("NAME").SetAsString("Bobby");
  ds_.Post();
  other.SetRecNo(2);
  EXPECT_EQ(other.FieldByName("NAME").AsString(), "Bobby");
  EXPECT_EQ(other.FieldByName("NUM").AsInteger(), 99);
}

TEST_F(DataSetTest, StepsPastEitherEndKeepTheEndRecord) {
  Fill({"Ann", "Bob", "Cy"});
  // Stepping past either end sets Eof or Bof but leaves the record number on the end record: 3
  // after Last and Next, 1 after First and Prior.
  ds_.Last();
  ds_.Next();
  EXPECT_TRUE(ds_.Eof());
  EXPECT_EQ(ds_.RecNo(), 3u);
  ds_.Prior();
  EXPECT_EQ(ds_.RecNo(), 2u);
  ds_.First();
  ds_.Prior();
  EXPECT_TRUE(ds_.Bof());
  EXPECT_EQ(ds_.RecNo(), 1u);
}

TEST_F(DataSetTest, DeleteMakesTheNextOrThePreviousRecordCurrent) {
  Fill({"Ann", "Bob", "Cy"});
  ds_.SetRecNo(2);
  // Deleting record 2 of 3 makes record 3 current; after the third delete nothing is visible,
  // RecNo is 0 and a further Delete is refused.
  ds_.Delete();
  EXPECT_EQ(ds_.RecNo(), 3u);
  ds_.Delete();  // the last visible one: the previous becomes current
  EXPECT_EQ(ds_.RecNo(), 1u);
  ds_.Delete();
  EXPECT_EQ(ds_.RecNo(), 0u);
  EXPECT_TRUE(ds_.Eof());
  try {
    ds_.Delete();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot delete the record");
  }
  ds_.SetRecNo(2);  // a deleted record is still read by number
  EXPECT_EQ(ds_.FieldByName("NAME").AsString(), "Bob");
}

TEST_F(DataSetTest, FindWithAndWithoutNear) {
  // Physical order is Cy=1, Ann=2, Eve=3, Bob=4; Find refuses to run before an index is active.
  Fill({"Cy", "Ann", "Eve", "Bob"});
  EXPECT_THROW(
      {
        try {
          ds_.Find("ANN", true, false);
        } catch (const EDatabaseError& e) {
          EXPECT_STREQ(e.what(), "No index is assigned for Find operation");
          throw;
        }
      },
      EDatabaseError);
  IndexByName();
  EXPECT_EQ(Column(ds_, "NAME"), (std::vector<std::string>{"Ann", "Bob", "Cy", "Eve"}));
  // The arguments after the key are exact and near, as the comments below show by example.
  EXPECT_TRUE(ds_.Find("BOB", true, false));
  EXPECT_EQ(ds_.FieldByName("NAME").AsString(), "Bob");
  // A missing key: Eof and the last record current.
  EXPECT_FALSE(ds_.Find("DAN", true, false));
  EXPECT_TRUE(ds_.Eof());
  EXPECT_EQ(ds_.FieldByName("NAME").AsString(), "Eve");
  // With near the next greater key becomes current.
  EXPECT_FALSE(ds_.Find("DAN", true, true));
  EXPECT_FALSE(ds_.Eof());
  EXPECT_EQ(ds_.FieldByName("NAME").AsString(), "Eve");
  // With near, "BA" lands on the next greater key, "BOB".
  EXPECT_FALSE(ds_.Find("BA", true, true));
  EXPECT_EQ(ds_.FieldByName("NAME").AsString(), "Bob");
  // A prefix matches only without exact.
  EXPECT_TRUE(ds_.Find("B", false, false));
  EXPECT_FALSE(ds_.Find("B", true, false));
  // A key past every entry leaves Eof even with near.
  EXPECT_FALSE(ds_.Find("ZZZ", false, true));
  EXPECT_TRUE(ds_.Eof());
}

TEST_F(DataSetTest, FindTranslatesTheKeyToTheTablesCodePage) {
  ds_.Open();
  AppendValues(ds_, {{"NAME", "M\xFCller"}});
  // The dataset stores text in the table's code page: 0xFC in the value becomes the byte 0x81 on
  // disk.
  EXPECT_EQ(ds_.RawFieldText("NAME").substr(0, 6), "M\x81ller");
  IndexByName();
  // UPPER leaves the OEM byte of "ü" as it is: the key holds 0x81 where the request has 0xFC.
  EXPECT_TRUE(ds_.Find("M\xFCLLER", true, false));
  // Reading through the field translates 0x81 back to 0xFC.
  EXPECT_EQ(ds_.FieldByName("NAME").AsString(), "M\xFCller");
}

TEST_F(DataSetTest, LocateFindsOrStaysWhereItWas) {
  Fill({"Ann", "Bob", "bobby"});
  ds_.SetRecNo(1);
  // With default options the compare is case-sensitive, so "BOB" does not match "Bob" and the
  // current record stays 1.
  EXPECT_FALSE(ds_.Locate("NAME", {FieldValue("BOB")}));
  EXPECT_EQ(ds_.RecNo(), 1u);
  EXPECT_TRUE(ds_.Locate("NAME", {FieldValue("BOB")}, {true, false}));
  EXPECT_EQ(ds_.RecNo(), 2u);
  // Partial: only the last field may be a prefix.
  EXPECT_FALSE(ds_.Locate("NAME;NUM", {FieldValue("bob"), FieldValue(3)}, {false, true}));
  // Record 3 holds NUM 3 and "bobby"; "bob" may match it as a prefix only when NAME is the last
  // field, so NAME;NUM fails and NUM;NAME succeeds.
  EXPECT_TRUE(ds_.Locate("NUM;NAME", {FieldValue(3), FieldValue("bob")}, {false, true}));
  EXPECT_EQ(ds_.RecNo(), 3u);
}

TEST_F(DataSetTest, TwoIndexOnInARowLeaveNoIndexOpenAndPhysicalOrder) {
  Fill({"Cy", "Ann", "Bob"});
  IndexByName();
  // Each IndexOn closes the dataset's index files, so after two builds no tag is open and the
  // table is back in physical order on record 1.
  EXPECT_EQ(ds_.Handler()->TagCount(), 1);
  ds_.IndexOn(dir_.dir() + "BYNAME.NTX", "", "NAME", "", false, true);
  ds_.IndexOn(dir_.dir() + "BYNUM.NTX", "", "STR(NUM,4)", "", false, false);
  EXPECT_EQ(ds_.Handler()->TagCount(), 0);
  EXPECT_EQ(ds_.Handler()->MasterTag(), nullptr);
  EXPECT_EQ(ds_.RecNo(), 1u);
  EXPECT_EQ(Column(ds_, "NAME"), (std::vector<std::string>{"Cy", "Ann", "Bob"}));
  // The descending file orders by number from the top.
  ds_.SetIndexList("BYNUM.NTX", "");
  // OpenIndexFile gives -1 for BYNUM.NTX, which the list has just opened.
  EXPECT_EQ(ds_.OpenIndexFile("BYNUM.NTX"), -1);
  // Names in the list may be quoted and spaced around the comma; the second argument picks the
  // BYNUM tag, so the order is NUM 3, 2, 1: Bob, Ann, Cy.
  ds_.SetIndexList("\"BYNUM.NTX\" , BYNAME.NTX", "BYNUM");
  EXPECT_EQ(Column(ds_, "NAME"), (std::vector<std::string>{"Bob", "Ann", "Cy"}));
  EXPECT_EQ(ds_.IndexFiles(), (std::vector<std::string>{"BYNUM.NTX", "BYNAME.NTX"}));
  try {
    ds_.SetIndexFiles({"BYNUM.NTX", "BYNUM.NTX"});
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Index file " + dir_.dir() + "BYNUM.NTX already open");
  }
  ds_.Close();
  ds_.Open();  // at open a repeated name is skipped
  // Only one tag is open after the reopen, as the repeated BYNUM.NTX is skipped.
  EXPECT_EQ(ds_.Handler()->TagCount(), 1);
}

TEST_F(DataSetTest, WhileAnIndexIsBuiltTheDatasetRefusesOtherCalls) {
  Fill({"Cy", "Ann", "Bob"});
  std::vector<std::string> refusals;
  int notices = 0;
  // The status callback runs during the build; every First it tries is refused with the busy
  // message, so the refusals match the notices one for one.
  ds_.OnStatus = [&](int, int, int) {
    ++notices;
    try {
      ds_.First();
    } catch (const EDatabaseError& e) {
      refusals.push_back(e.what());
    }
  };
  ds_.IndexOn(dir_.dir() + "BUSY.NTX", "", "NAME", "", false, true);
  ASSERT_GT(notices, 0);
  EXPECT_EQ(refusals.size(), static_cast<size_t>(notices));
  EXPECT_EQ(refusals.front(), "Table is busy building an index");
  EXPECT_EQ(ds_.RecNo(), 1u);  // usable again afterwards
}

TEST_F(DataSetTest, ChangingTheOrderKeepsTheRecordAndPostsKeepTheIndexCurrent) {
  Fill({"Cy", "Ann", "Bob"});
  IndexByName();
  // Changing to physical order and back keeps record 3 current; Post and Append then update the
  // active index, so "Al" sorts first and "Zed" last.
  ds_.SetRecNo(3);  // Bob
  ds_.SetIndexName("");
  EXPECT_EQ(ds_.RecNo(), 3u);
  ds_.SetIndexName("people");
  EXPECT_EQ(ds_.RecNo(), 3u);
  ds_.Edit();
  ds_.FieldByName("NAME").SetAsString("Al");
  ds_.Post();
  AppendValues(ds_, {{"NAME", "Zed"}});
  EXPECT_EQ(Column(ds_, "NAME"), (std::vector<std::string>{"Al", "Ann", "Cy", "Zed"}));
  // An unknown tag name fails with EXbError rather than EDatabaseError.
  EXPECT_THROW(ds_.SetIndexName("NOTAG"), EXbError);
}

TEST_F(DataSetTest, FiltersApplyWhenFilteredAndOptionsChangeTheComparison) {
  Fill({"Ann", "Bob", "ann", "Annette"});
  // The filter is kept but only applied once Filtered is set.
  ds_.SetFilter("NAME = 'An*'");
  EXPECT_EQ(Column(ds_, "NAME").size(), 4u);  // stored, not applied
  ds_.SetFiltered(true);
  // By default the compare is case-sensitive and the "*" matches any rest, so "ann" and "Bob" are
  // left out.
  EXPECT_EQ(Column(ds_, "NAME"), (std::vector<std::string>{"Ann", "Annette"}));
  ds_.SetFilterOptions({true, false});
  // The first option makes the compare case-insensitive, which brings in "ann".
  EXPECT_EQ(Column(ds_, "NAME"), (std::vector<std::string>{"Ann", "ann", "Annette"}));
  ds_.SetFilterOptions({true, true});  // no partial compare: "*" is only a character
  EXPECT_TRUE(Column(ds_, "NAME").empty());
  // With every row filtered out no record is current.
  EXPECT_EQ(ds_.RecNo(), 0u);
  ds_.SetFiltered(false);
  EXPECT_EQ(Column(ds_, "NAME").size(), 4u);
  ds_.Close();
  // Options and Filtered set while closed take effect at the next Open.
  ds_.SetFilterOptions({true, false});
  ds_.SetFiltered(true);
  ds_.Open();
  EXPECT_EQ(Column(ds_, "NAME"), (std::vector<std::string>{"Ann", "ann", "Annette"}));
  // A filter that is only a field name is refused with EXbError.
  EXPECT_THROW(ds_.SetFilter("NAME"), EXbError);
}

TEST_F(DataSetTest, PackReportsItsProgressAndZapEmptiesTheTable) {
  Fill({"Ann", "Bob", "Cy"});
  ds_.SetRecNo(2);
  ds_.Delete();
  // Exclusive is set with the dataset closed, as Pack refuses a shared open.
  ds_.Close();
  std::vector<std::array<int, 3>> notices;
  ds_.OnStatus = [&](int a, int b, int c) { notices.push_back({a, b, c}); };
  ds_.SetExclusive(true);
  ds_.Open();
  ds_.Pack();
  EXPECT_EQ(Column(ds_, "NAME"), (std::vector<std::string>{"Ann", "Cy"}));
  ASSERT_GE(notices.size(), 3u);
  // The test fixes the first notice, the first number of the second and a final all-zero notice.
  EXPECT_EQ(notices.front(), (std::array<int, 3>{-1, 6, 3}));
  EXPECT_EQ(notices[1][0], 6);
  EXPECT_EQ(notices.back(), (std::array<int, 3>{0, 0, 0}));
  // Zap runs on the same exclusive open and leaves no records.
  ds_.Zap();
  EXPECT_EQ(ds_.RecordCount(), 0u);
  ds_.Close();
  ds_.SetExclusive(false);
  ds_.Open();
  EXPECT_THROW(ds_.Pack(), EXbError);  // needs the table to itself
}

TEST(DataSetMemo, MemoTextIsTranslatedRawAccessIsNot) {
  TempDir dir;
  BuildTable(dir, "NOTES.DBF", {{"ID", 'C', 4, 0}, {"NOTE", 'M', 10, 0}, {"QTY", 'N', 4, 0}});
  TXbDataSet ds{SystemFileIo()};
  Bind(ds, dir, "NOTES");
  ds.Open();
  ds.Append();
  ds.FieldByName("ID").SetAsString("1");
  // A memo that was never written is null.
  EXPECT_TRUE(ds.FieldByName("NOTE").IsNull());
  ds.FieldByName("NOTE").SetAsString("Caf\xE9 au lait");
  // The raw setter still right-aligns a number to the field width, as "   7" shows.
  ds.SetRawFieldText("QTY", "7");
  ds.Post();
  EXPECT_EQ(ds.FieldByName("NOTE").AsString(), "Caf\xE9 au lait");
  // ReadMemo returns the stored bytes, where 0xE9 has become 0x82; MemoLength counts these 12
  // bytes.
  EXPECT_EQ(ds.ReadMemo("NOTE"), "Caf\x82 au lait");
  EXPECT_EQ(ds.MemoLength("NOTE"), 12u);
  EXPECT_EQ(ds.RawFieldText("QTY"), "   7");
  ds.Edit();
  // WriteMemo stores its bytes untranslated, and reading through the field turns 0x82 back into
  // 0xE9.
  ds.WriteMemo("NOTE", "raw \x82");
  ds.Post();
  EXPECT_EQ(ds.FieldByName("NOTE").AsString(), "raw \xE9");
}

}  // namespace
}  // namespace fidora::test
