/*
 * Converts between NTX header and B-tree pages and their 1024-byte images, and checks the sizes
 * that shape those pages. A page holds a count, an offset table of max_items + 1 entries and then
 * the item slots. Decoding reads slots through the page's own offset table. Encoding lays slots
 * out right behind the table in order (EmptyNtxPage, NtxSlot), so pages built here and read back
 * agree.
 */
#include "engine/index/ntx_layout.h"

#include <algorithm>
#include <cstring>

namespace fidora {

uint16_t NtxMaxItems(uint16_t key_size) {
  // Each key costs its item (key + 8) plus a 2-byte table entry; the count and the extra slot
  // account for the rest. For key_size 10: 1020 / 20 = 51, and (51 - 1) / 2 * 2 gives 50.
  const int per_page = 1020 / (key_size + 10);
  return static_cast<uint16_t>(2 * ((per_page - 1) / 2));
}

bool NtxShape::Fits() const {
  // The extra item is a branch's rightmost child slot. For key_size 10, item_size 18 and max_items
  // 50: 2 + 102 + 51 * 18 = 1022, which fits.
  const size_t items = static_cast<size_t>(max_items) + 1;
  return key_size >= 1 && item_size >= size_t{key_size} + 8 && max_items >= 2 &&
         2 + 2 * items + items * item_size <= kNtxPageSize;
}

bool NtxHeader::SizesValid() const {
  return Shape().Fits() && half_page >= 1 && half_page <= max_items;
}

namespace {

void PutText(uint8_t* at, const std::string& text, size_t limit) {
  std::memcpy(at, text.data(), std::min(text.size(), limit));
}

std::string GetText(const uint8_t* at, size_t limit) {
  // A text that fills its whole field has no terminating zero, so it is cut at limit instead.
  const auto* end = static_cast<const uint8_t*>(std::memchr(at, 0, limit));
  return std::string(reinterpret_cast<const char*>(at),
                     end ? static_cast<size_t>(end - at) : limit);
}

}  // namespace

std::vector<uint8_t> NtxHeader::Encode() const {
  std::vector<uint8_t> page(kNtxPageSize, 0);
  uint8_t* p = page.data();
  // Bit 0 of the signature word is the flag that Decode tests for a FOR expression.
  PutU16(p + 0, has_for ? 7 : 6);
  PutU16(p + 2, version);
  PutU32(p + 4, root);
  PutU32(p + 8, 0);
  PutU16(p + 12, item_size);
  PutU16(p + 14, key_size);
  PutU16(p + 16, key_decimals);
  PutU16(p + 18, max_items);
  PutU16(p + 20, half_page);
  PutText(p + 22, key_expr, kNtxMaxKeyExpr);
  p[278] = unique ? 1 : 0;
  p[279] = descending ? 1 : 0;
  if (has_for) PutText(p + 282, for_expr, kNtxMaxForExpr);
  return page;
}

NtxHeader NtxHeader::Decode(const uint8_t* p) {
  NtxHeader h;
  h.has_for = (GetU16(p) & 1) != 0;
  h.version = GetU16(p + 2);
  h.root = GetU32(p + 4);
  h.item_size = GetU16(p + 12);
  h.key_size = GetU16(p + 14);
  h.key_decimals = GetU16(p + 16);
  h.max_items = GetU16(p + 18);
  h.half_page = GetU16(p + 20);
  h.key_expr = GetText(p + 22, 256);
  h.unique = (p[278] & 1) != 0;
  h.descending = (p[279] & 1) != 0;
  // Encode writes at most 741 bytes from offset 282, which leaves the page's last byte zero as a
  // terminator.
  if (h.has_for) h.for_expr = GetText(p + 282, kNtxPageSize - 282);
  return h;
}

bool NtxPageView::Valid() const {
  const uint16_t n = count();
  if (n > shape_.max_items) return false;
  // Where the offset table ends the slots may begin; nothing of the table may be overwritten.
  const size_t table_end = 2 + 2 * (static_cast<size_t>(shape_.max_items) + 1);
  auto inside = [&](size_t k) {
    const size_t at = SlotOffset(k);
    return at >= table_end && at + shape_.item_size <= kNtxPageSize;
  };
  // Slot 0 is checked before leaf() runs, because leaf() reads slot 0's child through the table.
  if (!inside(0)) return false;
  const size_t slots = leaf() ? n : static_cast<size_t>(n) + 1;
  for (size_t k = 1; k < slots; ++k)
    if (!inside(k)) return false;
  return true;
}

bool NtxPage::Decode(const uint8_t* page, const NtxShape& shape, NtxPage* out) {
  const NtxPageView view(page, shape);
  if (!view.Valid()) return false;
  out->count = view.count();
  out->leaf = view.leaf();
  const size_t slots = out->leaf ? out->count : static_cast<size_t>(out->count) + 1;
  out->items.assign(slots, NtxItem{});
  for (size_t k = 0; k < slots; ++k)
    out->items[k] = {view.Child(k), view.Recno(k), std::string(view.Key(k))};
  return true;
}

std::vector<uint8_t> EmptyNtxPage(const NtxShape& shape) {
  std::vector<uint8_t> page(kNtxPageSize, 0);
  // This equals 2 + 2 * (max_items + 1), the first byte after the count and the offset table.
  const size_t first = 2 * static_cast<size_t>(shape.max_items) + 4;
  for (size_t k = 0; k <= shape.max_items; ++k)
    PutU16(page.data() + 2 + 2 * k, static_cast<uint16_t>(first + k * shape.item_size));
  return page;
}

uint8_t* NtxSlot(uint8_t* page, size_t k, const NtxShape& shape) {
  // Uses EmptyNtxPage's layout rather than the page's table, so it only addresses pages laid out
  // that way.
  return page + 2 * static_cast<size_t>(shape.max_items) + 4 + k * shape.item_size;
}

void PutNtxSlot(uint8_t* slot, uint32_t child, uint32_t recno, std::string_view key,
                uint16_t key_size) {
  PutU32(slot, child);
  PutU32(slot + 4, recno);
  const size_t n = std::min<size_t>(key.size(), key_size);
  std::memcpy(slot + 8, key.data(), n);
  // Bytes between key_size and item_size are left as they were, which is zero in a fresh page.
  std::memset(slot + 8 + n, ' ', key_size - n);
}

std::vector<uint8_t> EncodeNtxPage(uint16_t count, const std::vector<NtxItem>& slots,
                                   const NtxShape& shape) {
  std::vector<uint8_t> page = EmptyNtxPage(shape);
  PutU16(page.data(), count);
  // Slots beyond max_items + 1 are dropped, and count is stored as given, whatever the number of
  // slots.
  for (size_t k = 0; k < slots.size() && k <= shape.max_items; ++k)
    PutNtxSlot(NtxSlot(page.data(), k, shape), slots[k].child, slots[k].recno, slots[k].key,
               shape.key_size);
  return page;
}

}  // namespace fidora
