/*
 * Wraps libedit's readline interface for the interactive client. The constructor caps the history
 * at 1000 lines and loads it from the file in $HOME, Next reads typed lines until one is usable,
 * and the destructor writes the history back to that same file.
 */
#include "client/prompt_session.h"

#include <editline/readline.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace fidora {
namespace {

constexpr int kHistoryLines = 1000;

struct FreeLine {
  void operator()(char* line) const { std::free(line); }
};

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // Example: "  NOW \t" gives "NOW"; an all-blank line gives an empty view.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsWord(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  // OR with 0x20 folds ASCII upper case to lower, e.g. 'Q' to 'q', so `lower` must already be
  // lower case.
  for (size_t i = 0; i < text.size(); ++i)
    if ((text[i] | 0x20) != lower[i]) return false;
  return true;
}

}  // namespace

PromptSession::PromptSession(std::string prompt) : prompt_(std::move(prompt)) {
  using_history();
  stifle_history(kHistoryLines);
  if (const char* home = std::getenv("HOME"); home && *home) {
    history_path_ = std::string(home) + "/.fidora_client_history";
    read_history(history_path_.c_str());
  }
}

PromptSession::~PromptSession() {
  if (!history_path_.empty()) write_history(history_path_.c_str());
}

std::optional<std::string> PromptSession::Next() {
  for (;;) {
    // readline returns a malloc'd line, which FreeLine releases; null means the end of input.
    const std::unique_ptr<char, FreeLine> typed(readline(prompt_.c_str()));
    if (!typed) {
      // Ends the prompt's line, so the shell's next prompt starts on a fresh line.
      std::fputs("\n", stdout);
      return std::nullopt;
    }
    const std::string line(Trimmed(typed.get()));
    if (line.empty()) continue;
    if (IsWord(line, "quit") || IsWord(line, "exit")) return std::nullopt;
    add_history(line.c_str());
    return line;
  }
}

}  // namespace fidora
