// OperatorView: what the server shows to and asks of its operator. The shell makes the
// implementation (the window, or the headless console on standard error) and hands it to
// the objects that talk to the operator. The base class is the silent view: it shows nothing
// and answers every question with No.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "protocol/text_lines.h"

namespace fidora {

class OperatorView {
 public:
  virtual ~OperatorView() = default;

  // Whether the main window is visible; requests and replies are shown only then.
  virtual bool IsVisible() const { return false; }
  virtual void ShowRequest(const TextLines& /*request*/) {}
  // The reply of the last request; `one_line` replies also update the time shown.
  virtual void ShowReply(const TextLines& /*reply*/, bool /*one_line*/) {}
  // A progress text of a long routine; one beginning with "+" replaces the previous one.
  virtual void ShowProgress(std::string_view /*text*/) {}
  // A line of the log pane (start-up, data path, reindex frames).
  virtual void AddLogLine(std::string_view /*text*/) {}
  // What a maintenance routine did, for the log pane. The status log gets the same line, and
  // its echo already puts it on a console, so a view without a window shows nothing more.
  virtual void ShowResult(std::string_view /*text*/) {}
  // Empties the log pane (a reindex starts on a clear pane).
  virtual void ClearLog() {}
  virtual void ShowDataPath(std::string_view /*path*/) {}
  // The peers connected on the listed port, one line each.
  virtual void ShowClients(const std::vector<std::string>& /*clients*/) {}
  // Message box with OK; returns when the operator has closed it.
  virtual void ShowInfo(std::string_view /*message*/, std::string_view /*caption*/) {}
  // Yes/No question; true only for Yes.
  virtual bool AskYesNo(std::string_view /*message*/, std::string_view /*caption*/) {
    return false;
  }
  // Lets pending events run (socket events included).
  virtual void ProcessEvents() {}
};

// The view the server's objects are handed when the one behind it changes while they live
// (the console until the window is made, the console again once it is gone): passes every
// call on to the view it is routed to, silent while routed to none.
class OperatorRelay : public OperatorView {
 public:
  // `view` is not owned and must outlive the route; nullptr routes to the silent view.
  void Route(OperatorView* view) { target_ = view ? view : &silent_; }
  OperatorView* Routed() const { return target_ == &silent_ ? nullptr : target_; }

  bool IsVisible() const override { return target_->IsVisible(); }
  void ShowRequest(const TextLines& request) override { target_->ShowRequest(request); }
  void ShowReply(const TextLines& reply, bool one_line) override {
    target_->ShowReply(reply, one_line);
  }
  void ShowProgress(std::string_view text) override { target_->ShowProgress(text); }
  void AddLogLine(std::string_view text) override { target_->AddLogLine(text); }
  void ShowResult(std::string_view text) override { target_->ShowResult(text); }
  void ClearLog() override { target_->ClearLog(); }
  void ShowDataPath(std::string_view path) override { target_->ShowDataPath(path); }
  void ShowClients(const std::vector<std::string>& clients) override {
    target_->ShowClients(clients);
  }
  void ShowInfo(std::string_view message, std::string_view caption) override {
    target_->ShowInfo(message, caption);
  }
  bool AskYesNo(std::string_view message, std::string_view caption) override {
    return target_->AskYesNo(message, caption);
  }
  void ProcessEvents() override { target_->ProcessEvents(); }

 private:
  OperatorView silent_;
  OperatorView* target_ = &silent_;
};

}  // namespace fidora
