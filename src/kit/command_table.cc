/*
 * Keeps command words in a vector in insertion order and looks them up by exact linear search;
 * adding a word again replaces its entry's handler and flag in place.
 */
#include "kit/command_table.h"

namespace fidora {

void CommandTable::Add(std::string_view word, CommandFunction handler, bool by_reference) {
  for (CommandEntry& entry : entries_)
    if (entry.word == word) {
      entry.handler = std::move(handler);
      entry.by_reference = by_reference;
      return;
    }
  entries_.push_back({std::string(word), std::move(handler), by_reference});
}

// The pointer points into entries_, so a later Add that grows the vector can invalidate it.
const CommandEntry* CommandTable::Find(std::string_view word) const {
  for (const CommandEntry& entry : entries_)
    if (entry.word == word) return &entry;
  return nullptr;
}

std::vector<std::string_view> CommandTable::Words() const {
  std::vector<std::string_view> words;
  for (const CommandEntry& entry : entries_) words.push_back(entry.word);
  return words;
}

}  // namespace fidora
