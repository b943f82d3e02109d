// Table text is case-folded on the ASCII letters only: the accented letters of code page 437
// stay as they are in UPPER and LOWER, in index keys, seeks, filters and Locate. The table is
// written by an independent program (python3-dbf, code page 437); the expected keys come from
// its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <numeric>

#include "support/file_bytes.h"
#include "support/run_program.h"
#include "table_fixture.h"

namespace fidora::test {
namespace {

// As text of the Python script (UTF-8); python3-dbf stores them in code page 437. "Übel" and
// "èbel" are one key under Windows-1252 rules applied to code page 437 (both 0x8A).
const char* const kNames[] = {"Übel",  "èbel", "Straße", "ärger", "Ärger", "müller", "MÜLLER",
                              "Émile", "zoë",  "smith",  "Åsa",   "ñandú", "apfel",  "Zebra"};
constexpr size_t kWidth = 12;  // SURNAME C 12

std::string MakeNames(const TempDir& dir) {
  std::string script =
      "import dbf\n"
      "t = dbf.Table('" +
      dir.dir() +
      "names.dbf', 'SURNAME C(12); NUM N(3,0)', dbf_type='db3', codepage='cp437')\n"
      "t.open(mode=dbf.READ_WRITE)\n";
  for (size_t i = 0; i < std::size(kNames); ++i)
    script += fmt::format("t.append(('{}', {}))\n", kNames[i], i + 1);
  script += "t.close()\n";
  std::ofstream(dir.dir() + "make.py") << script;
  EXPECT_EQ(std::system(("/usr/bin/python3 '" + dir.dir() + "make.py'").c_str()), 0);
  return dir.dir() + "names.dbf";
}

// SURNAME of every record as the file stores it.
std::vector<std::string> StoredNames(const std::string& path) {
  const std::vector<uint8_t> b = FileBytes(path);
  const uint32_t count = U32(b, 4), header = U16(b, 8), length = U16(b, 10);
  std::vector<std::string> out;
  for (uint32_t r = 0; r < count; ++r) {
    const auto* at = b.data() + header + r * length + 1;
    out.emplace_back(reinterpret_cast<const char*>(at), kWidth);
  }
  return out;
}

std::string AsciiFold(std::string text, bool upper) {
  for (char& c : text) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

struct NamesTable {
  TempDir dir;
  std::string path = MakeNames(dir);
  std::vector<std::string> stored = StoredNames(path);
  std::unique_ptr<TTableHandler> t = OpenHandler(path, true);
};

TEST(TableTextCase, UpperAndLowerChangeOnlyAsciiLetters) {
  NamesTable n;
  ASSERT_EQ(n.stored.size(), std::size(kNames));
  // The file holds code page 437: Ü is 0x9A, ß 0xE1, Ä 0x8E.
  EXPECT_EQ(n.stored[0].substr(0, 4),
            "\x9A"
            "bel");
  EXPECT_EQ(n.stored[2].substr(0, 6),
            "Stra\xE1"
            "e");
  const auto upper = n.t->IndexView().Compile("UPPER(SURNAME)");
  const auto lower = n.t->IndexView().Compile("LOWER(SURNAME)");
  for (uint32_t r = 1; r <= n.stored.size(); ++r) {
    SCOPED_TRACE(kNames[r - 1]);
    n.t->ReadRecord(r);
    const std::string want_upper = AsciiFold(n.stored[r - 1], true);
    EXPECT_EQ(upper->Evaluate(false).text, want_upper);
    std::string straight;
    ASSERT_TRUE(upper->EvaluateText(straight));  // the fast path
    EXPECT_EQ(straight, want_upper);
    EXPECT_EQ(lower->Evaluate(false).text, AsciiFold(n.stored[r - 1], false));
  }
  n.t->ReadRecord(1);
  EXPECT_EQ(upper->Evaluate(false).text.substr(0, 4),
            "\x9A"
            "BEL");
  n.t->ReadRecord(5);
  EXPECT_EQ(lower->Evaluate(false).text.substr(0, 5),
            "\x8E"
            "rger");
}

TEST(TableTextCase, IndexSeekFilterAndLocateFoldAsciiOnly) {
  NamesTable n;
  TTableHandler& t = *n.t;
  t.IndexOn(n.dir.dir() + "upname.ntx", "", "UPPER(SURNAME)", "", false, true);
  t.OpenIndexes("upname.ntx", "UPNAME");

  // The order the folded bytes give (equal keys by record number).
  std::vector<uint32_t> by_bytes(n.stored.size());
  std::iota(by_bytes.begin(), by_bytes.end(), 1u);
  std::stable_sort(by_bytes.begin(), by_bytes.end(), [&](uint32_t a, uint32_t b) {
    return AsciiFold(n.stored[a - 1], true) < AsciiFold(n.stored[b - 1], true);
  });
  EXPECT_EQ(Walk(t), by_bytes);
  EXPECT_EQ(CheckIndex(t, "UPNAME"), std::vector<std::string>{});
  const ProgramResult check = RunProgram(std::string(FIDORA_BINARY_DIR) + "/tools/dbf/fidora-dbf",
                                         {"check", n.path, n.dir.dir() + "upname.ntx"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.out, fmt::format("{}upname.ntx: ok, {} keys\n", n.dir.dir(), n.stored.size()));

  // Seeks: ü and Ü are different keys; ASCII letters meet whatever their case was.
  const struct {
    std::string key;
    uint32_t record;  // 0: not found
  } seeks[] = {
      {"\x9A"
       "BEL",
       1},
      {"\x8A"
       "BEL",
       2},
      {"M\x81LLER", 6},
      {"M\x9ALLER", 7},
      {"\x81"
       "BEL",
       0},
      {"STRA\xE1"
       "E",
       3},
      {"\x84RGER", 4},
      {"\x8ERGER", 5},
  };
  t.set_exact(true);
  for (const auto& s : seeks) {
    SCOPED_TRACE(s.key);
    EXPECT_EQ(t.Find(s.key), s.record != 0);
    if (s.record != 0) {
      EXPECT_EQ(t.recno(), s.record);
    }
  }

  // Case-insensitive Locate (a scan: the tag's key is no field list) and filter.
  const struct {
    std::string value;
    uint32_t record;
  } locates[] = {
      {"\x9A"
       "BEL",
       1},
      {"\x9A"
       "bel",
       1},
      {"\x8A"
       "bel",
       2},
      {"m\x81Ller", 6},
      {"M\x9ALLER", 7},
      {"strA\xE1"
       "E",
       3},
      {"\x84"
       "rger",
       4},
      {"\x81"
       "bel",
       0},
  };
  for (const auto& l : locates) {
    SCOPED_TRACE(l.value);
    EXPECT_EQ(t.Locate("SURNAME", {l.value}, 0, false, true), l.record != 0);
    if (l.record != 0) {
      EXPECT_EQ(t.recno(), l.record);
    }
  }
  t.SetOrder("", false);
  t.SetFilterRequested(true);
  t.SetFilter(
      "SURNAME = '\x9A"
      "BEL'",
      true, false);
  EXPECT_EQ(Walk(t), std::vector<uint32_t>{1});
  t.SetFilter(
      "UPPER(SURNAME) = 'M\x81LLER' .OR. SURNAME = '\x8E"
      "RGER'",
      true, false);
  EXPECT_EQ(Walk(t), (std::vector<uint32_t>{5, 6}));
}

}  // namespace
}  // namespace fidora::test
