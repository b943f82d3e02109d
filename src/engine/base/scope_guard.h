// The clean-up of a step that fails: a guard holds it from where the state it undoes was
// set up, and runs it when the scope is left by an exception. The normal path ends the guard
// with Dismiss (nothing to undo) or Run (the same clean-up, done now, where its own failure is
// raised). Run by the destructor, the clean-up's own failure is dropped: the error that is
// leaving the scope is the one reported.
#pragma once

#include <utility>

namespace fidora {

template <class F>
class [[nodiscard]] FailureGuard {
 public:
  explicit FailureGuard(F clean_up) : clean_up_(std::move(clean_up)) {}
  ~FailureGuard() {
    if (!armed_) return;
    try {
      clean_up_();
    } catch (...) {
    }
  }
  FailureGuard(const FailureGuard&) = delete;
  FailureGuard& operator=(const FailureGuard&) = delete;

  void Dismiss() { armed_ = false; }
  void Run() {
    armed_ = false;
    clean_up_();
  }

 private:
  F clean_up_;
  bool armed_ = true;
};

}  // namespace fidora
