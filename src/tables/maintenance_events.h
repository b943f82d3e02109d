// MaintenanceEvents: what the maintenance routines (structure check, general reindex, deletion
// of old records, safe pack, index check) tell the one who runs them, and how they let the
// rest of the program run meanwhile. The server passes OperatorEvents (progress to a terminal
// and the operator, messages in the message box, socket events served); the table tool passes
// its own, which prints to the terminal. The routines never reach for the window or the shell.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace fidora {

class ActivityRecord;
class OperatorView;
class TRxTx;
class StatusLogFile;

class MaintenanceEvents {
 public:
  virtual ~MaintenanceEvents() = default;
  // A progress line (never empty). One beginning with "+" updates the line before it: a
  // percentage, "+" TAB "TRACKER.DBF - 40%" or "+" TAB "26%".
  virtual void Progress(std::string_view text) = 0;
  // A message the operator must see (a message box with OK); returns once it was seen.
  virtual void Message(std::string_view text, std::string_view caption) = 0;
  // A line for the permanent record (the status log).
  virtual void Log(std::string_view text) = 0;
  // What a routine did ("Deleted 600 records ..."): for the permanent record and for the one
  // who ran it.
  virtual void Report(std::string_view text) { Log(text); }
  // Lets waiting events run (other terminals are served meanwhile).
  virtual void LetEventsRun() {}
  // A general reindex ended (successfully or not) after `took`.
  virtual void ReindexDone(std::chrono::steady_clock::duration /*took*/) {}
};

// The server's events: progress with SendProgress (to the request's terminal as "PROGRESS"
// lines when there is one, and to the operator), messages with the operator's ShowInfo, the
// status log (reports also on the operator's screen), the operator view's event processing,
// and reindex times to the activity record. `rx` may be null; nothing is owned, and all must
// outlive the object.
class OperatorEvents : public MaintenanceEvents {
 public:
  OperatorEvents(OperatorView& view, StatusLogFile& log, ActivityRecord& activity,
                 const TRxTx* rx = nullptr)
      : view_(view), log_(log), activity_(activity), rx_(rx) {}
  void Progress(std::string_view text) override;
  void Message(std::string_view text, std::string_view caption) override;
  // A status log that cannot be written is reported to the operator instead.
  void Log(std::string_view text) override;
  void Report(std::string_view text) override;
  void LetEventsRun() override;
  void ReindexDone(std::chrono::steady_clock::duration took) override;

 private:
  OperatorView& view_;
  StatusLogFile& log_;
  ActivityRecord& activity_;
  const TRxTx* rx_;
};

}  // namespace fidora
