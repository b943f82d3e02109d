// The interactive prompt of fidora-client: line editing and a history kept between sessions
// in ~/.fidora_client_history, through libedit's readline interface.
#pragma once

#include <optional>
#include <string>

namespace fidora {

class PromptSession {
 public:
  // Loads the history file (when $HOME is set and the file exists).
  explicit PromptSession(std::string prompt);
  // Writes the history file back.
  ~PromptSession();
  PromptSession(const PromptSession&) = delete;
  PromptSession& operator=(const PromptSession&) = delete;

  // The next request typed, trimmed of blanks; blank lines are skipped and added to no
  // history. No value at the end of input (Ctrl+D) or on "quit" or "exit".
  std::optional<std::string> Next();

 private:
  std::string prompt_;
  std::string history_path_;
};

}  // namespace fidora
