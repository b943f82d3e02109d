#include "kit/command_table.h"

namespace fidora {

void TCommandTable::Add(std::string_view word, TCommandHandler handler, bool by_reference) {
  for (TCommandEntry& entry : entries_)
    if (entry.word == word) {
      entry.handler = std::move(handler);
      entry.by_reference = by_reference;
      return;
    }
  entries_.push_back({std::string(word), std::move(handler), by_reference});
}

const TCommandEntry* TCommandTable::Find(std::string_view word) const {
  for (const TCommandEntry& entry : entries_)
    if (entry.word == word) return &entry;
  return nullptr;
}

std::vector<std::string_view> TCommandTable::Words() const {
  std::vector<std::string_view> words;
  for (const TCommandEntry& entry : entries_) words.push_back(entry.word);
  return words;
}

}  // namespace fidora
