// CommandTable: the top-level command words and their handlers. The composition root makes
// one, has each module register its family's words in it (RegisterServerCommands,
// RegisterTableCommands, RegisterShopperCommands) and hands it to the dispatcher.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/rx_tx.h"

namespace fidora {

// A command handler gets its own copy of the record (sharing the lists with the slot), except
// handlers registered `by_reference`, which see the dispatcher's record (FILE sets the file name
// to send after the reply).
using CommandFunction = std::function<void(TRxTx& rx)>;

struct CommandEntry {
  std::string word;
  CommandFunction handler;
  bool by_reference = false;
};

class CommandTable {
 public:
  // Adds the word at the end of the table, or gives a word already there this handler.
  void Add(std::string_view word, CommandFunction handler, bool by_reference = false);
  // The entry of the word, or nullptr.
  const CommandEntry* Find(std::string_view word) const;
  // The words in the order they were added.
  std::vector<std::string_view> Words() const;

 private:
  std::vector<CommandEntry> entries_;
};

}  // namespace fidora
