// The application's error handler: errors that escape an event (socket, timer, menu) are
// caught at the edge of that event and handed to it; the server goes on. The composition root
// makes one that reports through the crash reporter and hands it to the places that catch;
// one made without a reporter writes the error to standard error.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace fidora {

using ErrorHandler = std::function<void(std::string_view where, std::string_view message)>;

class ApplicationErrors {
 public:
  ApplicationErrors() = default;
  explicit ApplicationErrors(ErrorHandler report) : report_(std::move(report)) {}
  ApplicationErrors(const ApplicationErrors&) = delete;
  ApplicationErrors& operator=(const ApplicationErrors&) = delete;

  // Reports the error; a report that fails itself falls back to standard error.
  void Handle(std::string_view where, std::string_view message) noexcept;

  // Runs `event`; any exception escaping it is handled here.
  template <typename F>
  void RunGuarded(std::string_view where, F&& event) noexcept {
    try {
      event();
    } catch (const std::exception& e) {
      Handle(where, e.what());
    } catch (...) {
      Handle(where, "unknown exception");
    }
  }

 private:
  ErrorHandler report_;
};

// Raised where an internal rule is broken ("Out of memory when allocating sockets", ...).
class EAssertionFailed : public std::exception {
 public:
  explicit EAssertionFailed(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace fidora
