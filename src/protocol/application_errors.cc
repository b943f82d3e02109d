#include "protocol/application_errors.h"

#include <fmt/format.h>

#include <cstdio>

namespace fidora {

void ApplicationErrors::Handle(std::string_view where, std::string_view message) noexcept {
  try {
    if (report_) {
      report_(where, message);
      return;
    }
  } catch (...) {
    // The report itself failed (disk full, folder gone): fall back to standard error.
  }
  try {
    fmt::print(stderr, "Error in {}: {}\n", where, message);
  } catch (...) {
  }
}

}  // namespace fidora
