// An independent reader (Perl's XBase::Index) walks the NTX files this engine writes and
// finds the same keys in the same order. It misreads trees deeper than two levels, so the
// files stay at about 1 500 keys of 16 bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "support/file_bytes.h"
#include "support/raw_records.h"
#include "support/run_program.h"
#include "table_fixture.h"

namespace fidora::test {
namespace {

std::vector<std::string> PerlKeys(const std::string& ntx) {
  const std::string cmd =
      fmt::format("perl {}/tests/engine/table/ntx_keys.pl '{}' 2>&1", FIDORA_SOURCE_DIR, ntx);
  std::vector<std::string> lines;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {"popen failed"};
  char buf[512];
  while (fgets(buf, sizeof buf, p)) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    const auto tab = line.find('\t');
    if (tab != std::string::npos) {
      std::string key = line.substr(0, tab);
      while (!key.empty() && key.back() == ' ') key.pop_back();
      line = key + ":" + line.substr(tab + 1);
    }
    lines.push_back(line);
  }
  pclose(p);
  return lines;
}

std::vector<std::string> OurKeys(TNtxFile& file) {
  file.Flush();
  std::vector<std::string> out;
  const NtxWalk walk = WalkNtx(file.Storage());
  for (const auto& e : walk.entries) out.push_back(e.key + ":" + std::to_string(e.recno));
  EXPECT_TRUE(walk.problems.empty());
  EXPECT_LE(walk.depth, 2u);
  return out;
}

std::string RandomName(std::mt19937& rng) {
  return fmt::format("{:c}{:c}{:08d}", static_cast<char>('a' + rng() % 26),
                     static_cast<char>('a' + rng() % 26), rng() % 100000000);
}

TEST(NtxInterop, PerlReadsBuiltIndexes) {
  TempDir dir;
  const std::string path = MakeTable(dir, "people");
  std::mt19937 rng(11);
  std::vector<std::pair<std::string, int>> rows;
  for (int i = 0; i < 1400; ++i)
    rows.emplace_back(RandomName(rng), static_cast<int>(rng() % 2000) - 1000);
  FillTable(path, rows);
  auto t = OpenHandler(path);
  t->IndexOn(dir.dir() + "byname.ntx", "", "UPPER(NAME)", "", false, true);
  t->IndexOn(dir.dir() + "bynum.ntx", "", "UPPER(NAME)", "", false, false);
  t->OpenIndexes("byname.ntx;bynum.ntx", "BYNAME");
  const auto ours = OurKeys(*t->IndexFileOfTag("BYNAME"));
  ASSERT_EQ(ours.size(), 1400u);
  EXPECT_EQ(PerlKeys(dir.dir() + "byname.ntx"), ours);
  EXPECT_EQ(PerlKeys(dir.dir() + "bynum.ntx"), OurKeys(*t->IndexFileOfTag("BYNUM")));
}

TEST(NtxInterop, PerlReadsAnIndexGrownByUpdates) {
  TempDir dir;
  const std::string path = MakeTable(dir, "people");
  std::mt19937 rng(12);
  std::vector<std::pair<std::string, int>> rows;
  for (int i = 0; i < 300; ++i) rows.emplace_back(RandomName(rng), i);
  FillTable(path, rows);
  auto t = OpenHandler(path);
  t->IndexOn(dir.dir() + "byname.ntx", "", "UPPER(NAME)", "", false, true);
  t->OpenIndexes("byname.ntx", "BYNAME");
  // Splits, removals and separators that move, through single updates.
  for (int i = 0; i < 120; ++i) AppendRow(*t, RandomName(rng), i);
  for (int i = 0; i < 200; ++i) {
    const auto r = static_cast<uint32_t>(1 + rng() % t->record_count());
    t->ReadRecord(r);
    t->SetFieldText("NAME", RandomName(rng));
    t->WriteRecord(r);
  }
  const auto ours = OurKeys(*t->IndexFileOfTag("BYNAME"));
  EXPECT_EQ(ours.size(), 420u);
  EXPECT_EQ(PerlKeys(dir.dir() + "byname.ntx"), ours);
}

// Index files as other runtimes write them for a key of 4 bytes, where this engine would
// choose item size 12 and 70 keys a page: 72 keys a page with half page 36, and slots of 14
// bytes (2 unused) with 62 keys a page. The sorted entries fill leaves of max items keys; the
// entry after each full leaf becomes a key of the root, whose last slot points at the last leaf.
struct ForeignShape {
  uint16_t item, max, half;
};
constexpr uint16_t kForeignKey = 4;
constexpr ForeignShape kForeignShapes[] = {{12, 72, 36}, {14, 62, 31}};

void PutLe(std::vector<uint8_t>& b, size_t at, size_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> ForeignPage(const ForeignShape& s) {
  std::vector<uint8_t> p(1024, 0);
  for (size_t k = 0; k <= s.max; ++k) PutLe(p, 2 + 2 * k, 2 * s.max + 4 + k * s.item, 2);
  return p;
}

void PutForeignItem(const ForeignShape& s, std::vector<uint8_t>& p, size_t k, uint32_t child,
                    uint32_t recno, const std::string& key) {
  const size_t at = 2 * s.max + 4 + k * s.item;
  PutLe(p, at, child, 4);
  PutLe(p, at + 4, recno, 4);
  std::copy(key.begin(), key.end(), p.begin() + static_cast<std::ptrdiff_t>(at + 8));
}

// Returns the number of keys in the last leaf.
size_t WriteForeignNtx(const std::string& path, const ForeignShape& s,
                       const std::vector<std::pair<std::string, uint32_t>>& sorted) {
  std::vector<std::vector<uint8_t>> leaves(1, ForeignPage(s));
  std::vector<uint8_t> root = ForeignPage(s);
  size_t in_leaf = 0, in_root = 0;
  for (const auto& [key, recno] : sorted) {
    if (in_leaf == s.max) {  // this entry separates the full leaf from the next one
      PutForeignItem(s, root, in_root++, static_cast<uint32_t>(1024 * leaves.size()), recno, key);
      PutLe(leaves.back(), 0, in_leaf, 2);
      leaves.push_back(ForeignPage(s));
      in_leaf = 0;
      continue;
    }
    PutForeignItem(s, leaves.back(), in_leaf++, 0, recno, key);
  }
  PutLe(leaves.back(), 0, in_leaf, 2);
  PutForeignItem(s, root, in_root, static_cast<uint32_t>(1024 * leaves.size()), 0, "    ");
  PutLe(root, 0, in_root, 2);
  const auto root_at = static_cast<uint32_t>(1024 * (leaves.size() + 1));

  std::vector<uint8_t> header(1024, 0);
  PutLe(header, 0, 6, 2);
  PutLe(header, 2, 1, 2);
  PutLe(header, 4, root_at, 4);
  PutLe(header, 12, s.item, 2);
  PutLe(header, 14, kForeignKey, 2);
  PutLe(header, 18, s.max, 2);
  PutLe(header, 20, s.half, 2);
  const std::string expr = "CODE";
  std::copy(expr.begin(), expr.end(), header.begin() + 22);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header.data()), 1024);
  for (const auto& leaf : leaves) out.write(reinterpret_cast<const char*>(leaf.data()), 1024);
  out.write(reinterpret_cast<const char*>(root.data()), 1024);
  return in_leaf;
}

// CODE C 4, NUM N 5 0 with 200 records of distinct CODE values, and their index codes.ntx as
// the other runtime writes it.
struct ForeignTable {
  TempDir dir;
  std::string path;
  std::vector<std::string> codes;
  size_t last_leaf = 0;
  explicit ForeignTable(const ForeignShape& shape) {
    TDbfBuild build(dir.dir() + "items", SystemFileIo());
    build.AddField("CODE", 'C', 4, 0);
    build.AddField("NUM", 'N', 5, 0);
    build.Build();
    path = build.path();
    for (uint32_t i = 0; i < 200; ++i) codes.push_back(fmt::format("{:04d}", (i * 37 + 11) % 1000));
    AppendRawRecords(path, 200, [&](uint32_t i, std::string& out) {
      out += fmt::format(" {}{:>5}", codes[i], i);
    });
    std::vector<std::pair<std::string, uint32_t>> sorted;
    for (uint32_t i = 0; i < 200; ++i) sorted.emplace_back(codes[i], i + 1);
    std::sort(sorted.begin(), sorted.end());
    last_leaf = WriteForeignNtx(dir.dir() + "codes.ntx", shape, sorted);
  }
  std::string Ntx() const { return dir.dir() + "codes.ntx"; }
  ProgramResult Tool(const std::vector<std::string>& args) const {
    return RunProgram(std::string(FIDORA_BINARY_DIR) + "/tools/dbf/fidora-dbf", args);
  }
};

// Record numbers in the order of their CODE values (equal codes by record number).
std::vector<uint32_t> ByCode(TTableHandler& t) {
  std::vector<std::pair<std::string, uint32_t>> rows;
  for (uint32_t r = 1; r <= t.record_count(); ++r) {
    t.ReadRecord(r);
    rows.emplace_back(t.FieldText("CODE"), r);
  }
  std::sort(rows.begin(), rows.end());
  std::vector<uint32_t> out;
  for (const auto& row : rows) out.push_back(row.second);
  return out;
}

// The largest key count of any page of the file.
uint32_t FullestPage(const std::string& ntx) {
  const std::vector<uint8_t> b = FileBytes(ntx);
  uint32_t most = 0;
  for (size_t at = 1024; at + 1024 <= b.size(); at += 1024) most = std::max(most, U16(b, at));
  return most;
}

TEST(NtxInterop, ReadsAnIndexWhosePagesHaveAnotherShape) {
  for (const ForeignShape& shape : kForeignShapes) {
    SCOPED_TRACE(shape.item);
    ForeignTable f(shape);
    ASSERT_EQ(FullestPage(f.Ntx()), shape.max);
    auto t = OpenHandler(f.path);
    t->OpenIndexes("codes.ntx", "CODES");
    EXPECT_EQ(CheckIndex(*t, "CODES"), std::vector<std::string>{});
    EXPECT_EQ(Walk(*t), ByCode(*t));
    t->set_exact(true);
    for (uint32_t r : {1u, 2u, 73u, 100u, 146u, 200u}) {  // in leaves and in the root
      SCOPED_TRACE(r);
      ASSERT_TRUE(t->Find(f.codes[r - 1]));
      EXPECT_EQ(t->recno(), r);
    }
    EXPECT_FALSE(t->Find("0001"));
    t.reset();

    const ProgramResult check = f.Tool({"check", f.path, f.Ntx()});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out, f.Ntx() + ": ok, 200 keys\n");
    std::string listed;
    for (uint32_t r : ByCode(*OpenHandler(f.path)))
      listed += fmt::format("{}¦{}\n", f.codes[r - 1], r);
    const ProgramResult keys = f.Tool({"keys", f.Ntx()});
    EXPECT_EQ(keys.status, 0) << keys.err;
    EXPECT_EQ(keys.out, listed);
    EXPECT_EQ(f.Tool({"keys", f.Ntx(), "--table", f.path}).out, listed);
    const ProgramResult seek = f.Tool({"seek", f.path, f.Ntx(), f.codes[72]});
    EXPECT_EQ(seek.status, 0) << seek.err;
    EXPECT_EQ(seek.out, fmt::format("73¦{}¦72\n", f.codes[72]));
  }
}

TEST(NtxInterop, KeepsTheHeaderSizesOfAnotherProgramsIndexThroughUpdates) {
  for (const ForeignShape& shape : kForeignShapes) {
    SCOPED_TRACE(shape.item);
    ForeignTable f(shape);
    auto t = OpenHandler(f.path);
    t->OpenIndexes("codes.ntx", "CODES");
    auto append = [&](const std::string& code) {
      t->BlankRecord();
      t->SetFieldText("CODE", code);
      t->AppendRecord();
    };
    // Keys past the last one fill the last leaf to the header's max items without a split; the
    // next one splits it.
    const auto size = std::filesystem::file_size(f.Ntx());
    for (size_t i = f.last_leaf; i < shape.max; ++i) append(fmt::format("A{:03d}", i));
    EXPECT_EQ(std::filesystem::file_size(f.Ntx()), size);
    append("B000");
    EXPECT_GT(std::filesystem::file_size(f.Ntx()), size);
    // Appends split the other leaves; changed keys leave one page and enter another.
    std::mt19937 rng(21);
    auto code = [&] { return fmt::format("{:04d}", rng() % 10000); };
    for (size_t i = 0; i < 140 - (shape.max - f.last_leaf); ++i) append(code());
    for (int i = 0; i < 120; ++i) {
      const auto r = static_cast<uint32_t>(1 + rng() % t->record_count());
      t->ReadRecord(r);
      t->SetFieldText("CODE", code());
      t->WriteRecord(r);
    }
    EXPECT_EQ(CheckIndex(*t, "CODES"), std::vector<std::string>{});
    // Equal codes stand in the order their keys were inserted: compare the codes only.
    auto codes_of = [&](const std::vector<uint32_t>& records) {
      std::vector<std::string> codes;
      for (uint32_t r : records) {
        t->ReadRecord(r);
        codes.push_back(t->FieldText("CODE"));
      }
      return codes;
    };
    EXPECT_EQ(codes_of(Walk(*t)), codes_of(ByCode(*t)));
    const auto ours = OurKeys(*t->IndexFileOfTag("CODES"));
    EXPECT_EQ(ours.size(), 341u);
    t.reset();

    const std::vector<uint8_t> b = FileBytes(f.Ntx());
    EXPECT_EQ(U16(b, 12), shape.item);
    EXPECT_EQ(U16(b, 14), kForeignKey);
    EXPECT_EQ(U16(b, 18), shape.max);
    EXPECT_EQ(U16(b, 20), shape.half);
    EXPECT_LE(FullestPage(f.Ntx()), shape.max);
    EXPECT_EQ(PerlKeys(f.Ntx()), ours);
    EXPECT_EQ(f.Tool({"check", f.path, f.Ntx()}).status, 0);
  }
}

}  // namespace
}  // namespace fidora::test
