/*
 * Stores admitted record numbers as bits in 16 384-byte pages, each allocated and zeroed on first
 * use and indexed by n / 131 072. highest_ lets Test reject numbers above any ever included
 * without touching the pages.
 */
#include "engine/table/filter_set.h"

#include <cstring>

namespace fidora {

void FilterSet::Include(uint32_t n) {
  // Record 200 000 lands in page 1 as bit 68 928, which is byte 8 616, bit 0.
  const size_t page = n / kPageRecords;
  if (pages_.size() <= page) pages_.resize(page + 1);
  if (!pages_[page]) {
    pages_[page] = std::make_unique<uint8_t[]>(kPageBytes);
    std::memset(pages_[page].get(), 0, kPageBytes);
  }
  const uint32_t bit = n % kPageRecords;
  pages_[page][bit / 8] = static_cast<uint8_t>(pages_[page][bit / 8] | (1u << (bit % 8)));
  if (n > highest_) highest_ = n;
}

void FilterSet::Exclude(uint32_t n) {
  const size_t page = n / kPageRecords;
  // A page that was never allocated has no bit to clear.
  if (page >= pages_.size() || !pages_[page]) return;
  const uint32_t bit = n % kPageRecords;
  pages_[page][bit / 8] = static_cast<uint8_t>(pages_[page][bit / 8] & ~(1u << (bit % 8)));
}

bool FilterSet::Test(uint32_t n) const {
  if (n > highest_) return false;
  const size_t page = n / kPageRecords;
  if (page >= pages_.size() || !pages_[page]) return false;
  const uint32_t bit = n % kPageRecords;
  return (pages_[page][bit / 8] >> (bit % 8)) & 1;
}

void FilterSet::Clear() {
  pages_.clear();
  // Clearing frees every page and lets highest_ start again from 0.
  highest_ = 0;
}

}  // namespace fidora
