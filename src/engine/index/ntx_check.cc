/*
 * Walker recurses from the root through every child page and records each key into the NtxWalk as
 * it passes. It reports bad offsets, pages reached twice, uneven leaf depth, malformed pages and
 * keys out of order. Entries come out in key order because a branch visits each slot's child
 * before that slot's key. CheckNtxAgainstTable runs the walk and groups its entries by record. It
 * then passes the table physically, comparing each admitted record's formatted key with its entry.
 */
#include "engine/index/ntx_check.h"

#include <fmt/format.h>

#include <map>
#include <set>

#include "engine/index/ntx_key.h"

namespace fidora {

namespace {

class Walker {
 public:
  Walker(IndexStorage& storage, NtxWalk& out) : storage_(storage), out_(out) {
    size_ = storage_.Size();
  }

  void Page(uint32_t offset, size_t depth) {
    // No new page is visited once more than 50 problems stand, which bounds the work on a badly
    // damaged file.
    if (out_.problems.size() > 50) return;
    if (offset == 0 || offset % kNtxPageSize != 0 || offset + kNtxPageSize > size_) {
      Problem(fmt::format("page offset {} is not a page of the file", offset));
      return;
    }
    // The seen set stops a cycle of child links from recursing without end.
    if (!seen_.insert(offset).second) {
      Problem(fmt::format("page {} is reached twice", offset));
      return;
    }
    if (depth > 32) {
      Problem(fmt::format("page {} lies deeper than 32 levels", offset));
      return;
    }
    std::vector<uint8_t> bytes(kNtxPageSize);
    storage_.Read(offset, bytes.data(), kNtxPageSize);
    NtxPage page;
    if (!NtxPage::Decode(bytes.data(), out_.header.Shape(), &page)) {
      Problem(fmt::format("page {} is malformed (count {})", offset, GetU16(bytes.data())));
      return;
    }
    ++out_.pages;
    if (page.leaf) {
      // The root has depth 1, so 0 means that no leaf has been reached yet; the first leaf sets
      // the depth that all others must match.
      if (leaf_depth_ == 0)
        leaf_depth_ = depth;
      else if (leaf_depth_ != depth)
        Problem(fmt::format("leaf page {} lies at depth {}, other leaves at {}", offset, depth,
                            leaf_depth_));
      for (const NtxItem& item : page.items) Entry(item, offset);
      return;
    }
    // Slot count carries only the rightmost child, so its key is never an entry; a slot without a
    // child skips its key too.
    for (uint16_t k = 0; k <= page.count; ++k) {
      const NtxItem& item = page.items[k];
      if (item.child == 0) {
        Problem(fmt::format("branch page {} has no child in slot {}", offset, k));
        continue;
      }
      Page(item.child, depth + 1);
      // Recursing first puts all of the child's keys ahead of this separator in entries.
      if (k < page.count) Entry(item, offset);
    }
  }

  size_t leaf_depth() const { return leaf_depth_; }

 private:
  void Problem(std::string text) { out_.problems.push_back(std::move(text)); }

  void Entry(const NtxItem& item, uint32_t page) {
    NtxWalkEntry e{TrimKey(item.key), item.recno};
    if (e.recno == 0) Problem(fmt::format("page {} holds key \"{}\" for record 0", page, e.key));
    if (!out_.entries.empty()) {
      int c = CompareKeys(out_.entries.back().key, e.key, -1);
      // Equal keys pass, since c stays 0. Keys that compare equal but differ in length count as
      // rising. A descending order flips the sign before the test.
      if (c == 0 && out_.entries.back().key.size() != e.key.size()) c = -1;
      if (out_.header.descending) c = -c;
      if (c > 0)
        Problem(fmt::format("key \"{}\" (record {}) in page {} is out of order after \"{}\"", e.key,
                            e.recno, page, out_.entries.back().key));
    }
    out_.entries.push_back(std::move(e));
  }

  IndexStorage& storage_;
  NtxWalk& out_;
  uint64_t size_ = 0;
  std::set<uint32_t> seen_;
  size_t leaf_depth_ = 0;
};

}  // namespace

std::optional<NtxHeader> ReadNtxHeader(IndexStorage& storage) {
  std::vector<uint8_t> page(kNtxPageSize, 0);
  storage.Read(0, page.data(), kNtxPageSize);
  NtxHeader header = NtxHeader::Decode(page.data());
  if (header.key_expr.empty()) return std::nullopt;
  return header;
}

void MarkNtxInvalid(IndexStorage& storage) {
  const std::optional<NtxHeader> header = ReadNtxHeader(storage);
  // A root that is already 0 means the file is marked already, and nothing is written.
  if (!header || header->root == 0) return;
  const uint8_t no_root[4] = {};
  // Bytes 4 to 7 of the header hold the root offset; the rest of the header stays as it is.
  storage.Write(4, no_root, sizeof no_root);
  storage.Flush();
}

NtxWalk WalkNtx(IndexStorage& storage) {
  NtxWalk walk;
  std::vector<uint8_t> header(kNtxPageSize, 0);
  if (storage.Read(0, header.data(), kNtxPageSize) != kNtxPageSize) {
    walk.problems.push_back("the file is shorter than its header page");
    return walk;
  }
  walk.header = NtxHeader::Decode(header.data());
  const NtxHeader& h = walk.header;
  // The sizes are taken as written (another program may choose other ones than this engine
  // would for the key size); only sizes that describe no page are wrong.
  if (!h.SizesValid()) {
    walk.problems.push_back(fmt::format(
        "header sizes describe no page of {} bytes: key size {}, item size {}, max items {}, "
        "half page {}",
        kNtxPageSize, h.key_size, h.item_size, h.max_items, h.half_page));
    return walk;
  }
  if (storage.Size() % kNtxPageSize != 0)
    walk.problems.push_back(
        fmt::format("file size {} is not a whole number of pages", storage.Size()));
  // With no root there is nothing to walk; the sizes and the file length were still checked.
  if (h.root == 0) {
    walk.problems.push_back("the index is marked invalid (its header names no root page)");
    return walk;
  }
  Walker walker(storage, walk);
  walker.Page(h.root, 1);
  walk.depth = walker.leaf_depth();
  return walk;
}

std::vector<std::string> CheckNtxAgainstTable(IndexStorage& storage, IndexTable& table) {
  NtxWalk walk = WalkNtx(storage);
  std::vector<std::string> problems = walk.problems;
  if (!walk.header.SizesValid()) return problems;
  const NtxHeader& h = walk.header;

  auto key_expr = table.Compile(h.key_expr);
  auto for_expr = h.has_for && !h.for_expr.empty() ? table.Compile(h.for_expr) : nullptr;
  // The key type comes from one evaluation on whatever the record buffer holds before the pass,
  // and every record's key is formatted with it.
  const NtxKeyType type = KeyTypeOf(key_expr->Evaluate(false));

  std::map<uint32_t, std::vector<std::string>> by_record;
  // Each record met in the pass removes its group, so the groups left over name records that the
  // table does not have.
  for (const NtxWalkEntry& e : walk.entries) by_record[e.recno].push_back(e.key);

  // The pass stops once 100 problems stand.
  for (table.BuildFirst(); !table.BuildAtEnd() && problems.size() < 100; table.BuildNext()) {
    const uint32_t recno = table.CurrentRecord();
    bool admitted = true;
    if (for_expr) {
      const IndexKeyValue v = for_expr->Evaluate(false);
      // Only a logical true admits a record; any other kind of value counts as not admitted.
      admitted = v.kind == IndexKeyValue::Kind::kLogical && v.logical;
    }
    const std::string key =
        FormatKey(key_expr->Evaluate(false), type, h.key_size, h.key_decimals, true);
    auto it = by_record.find(recno);
    const size_t found = it == by_record.end() ? 0 : it->second.size();
    if (!admitted) {
      if (found > 0)
        problems.push_back(fmt::format("record {} is outside the FOR condition but has {} entr{}",
                                       recno, found, found == 1 ? "y" : "ies"));
    } else if (h.unique) {
      // A unique order holds one entry per key value; a record whose key another record
      // already held has none, and keeps none when that other record changes its key.
      if (found > 1) problems.push_back(fmt::format("record {} has {} entries", recno, found));
      // A unique order accepts a record with no entry, but a single entry must hold the record's
      // current key.
      if (found == 1 && it->second[0] != key)
        problems.push_back(fmt::format("record {} has key \"{}\" but its entry holds \"{}\"", recno,
                                       key, it->second[0]));
    } else if (found == 0) {
      problems.push_back(fmt::format("record {} (key \"{}\") has no entry", recno, key));
    } else if (found > 1) {
      problems.push_back(fmt::format("record {} has {} entries", recno, found));
    } else if (it->second[0] != key) {
      problems.push_back(fmt::format("record {} has key \"{}\" but its entry holds \"{}\"", recno,
                                     key, it->second[0]));
    }
    if (it != by_record.end()) by_record.erase(it);
  }
  for (const auto& [recno, keys] : by_record)
    problems.push_back(
        fmt::format("entry \"{}\" names record {}, which the table does not have", keys[0], recno));
  // Equal keys are neighbours in a well-ordered walk, so comparing each entry with the one before
  // finds the repeats.
  if (h.unique)
    for (size_t i = 1; i < walk.entries.size(); ++i)
      if (walk.entries[i].key == walk.entries[i - 1].key)
        problems.push_back(
            fmt::format("key \"{}\" occurs twice in the unique order", walk.entries[i].key));
  return problems;
}

}  // namespace fidora
