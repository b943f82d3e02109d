/*
 * Keeps TCritical's set of held names. TryEnter checks and inserts all of a request's names under
 * one mutex, so a set is taken whole or not at all. Enter polls TryEnter, and Leave removes one
 * occurrence of each name.
 */
#include "kit/table_locks.h"

#include <algorithm>

#include "engine/base/file_io.h"
#include "protocol/awk_parser.h"
#include "protocol/field_helpers.h"
#include "protocol/lock_wait.h"

namespace fidora {

namespace {
std::vector<std::string> SplitNames(std::string_view names) {
  const TAwkParser parser(kFieldSeparator, names);
  std::vector<std::string> result;
  for (int i = 1; i <= parser.FieldCount(); ++i) result.push_back(UpperCase(parser.Field(i)));
  return result;
}
}  // namespace

bool TCritical::TryEnter(std::string_view names) {
  const std::vector<std::string> wanted = SplitNames(names);
  std::lock_guard guard(lock_);
  for (const std::string& name : wanted)
    if (std::find(held_.begin(), held_.end(), name) != held_.end()) return false;
  // Duplicates in one request, as "A¦A", are both inserted, so the matching Leave needs the same
  // text to remove both.
  held_.insert(held_.end(), wanted.begin(), wanted.end());
  return true;
}

void TCritical::Enter(std::string_view names) {
  while (!TryEnter(names)) {
    // The holder is a request waiting further up this thread's stack: it cannot go on before
    // this one returns.
    if (lock_wait_.Inside()) throw RequestParked();
    // The mutex is not held while sleeping, so another thread's Leave can free the names in
    // between.
    io_.SleepFor(kPollInterval);
  }
}

void TCritical::Leave(std::string_view names) {
  const std::vector<std::string> given = SplitNames(names);
  std::lock_guard guard(lock_);
  for (const std::string& name : given) {
    const auto at = std::find(held_.begin(), held_.end(), name);
    if (at != held_.end()) held_.erase(at);
  }
}

std::vector<std::string> TCritical::Held() const {
  std::lock_guard guard(lock_);
  return held_;
}

}  // namespace fidora
