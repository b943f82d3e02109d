// The server's own commands: NOW, NAME, VERS, HELP, GLOBAL, REINDEX and FILE, registered in the
// command table by RegisterServerCommands.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "kit/command_table.h"
#include "protocol/rx_tx.h"

namespace fidora {

class FileIo;
class LockWait;
class ActivityRecord;
class TDM;
class OperatorView;
class ServerLock;
class StatusLogFile;
struct ServerSettings;

// The oldest terminal program version the server works with.
inline constexpr char kMinimumClientVersion[] = "15.17.23";

// The local time now, from the FileIo's clock. Terminals ask for it many times a second, so
// the conversion of one second is kept for the next reading in the same second.
class LocalClock {
 public:
  explicit LocalClock(FileIo& io) : io_(io) {}
  const std::tm& Now();

 private:
  FileIo& io_;
  std::time_t converted_ = -1;
  std::tm local_{};
};

// What the server's own commands work with; nothing is owned, everything must outlive the
// command table they are registered in.
struct ServerCommandUsers {
  const ServerSettings& settings;
  ServerLock& lock;
  TDM& dm;  // the generic table module: REINDEX rebuilds its tables
  OperatorView& view;
  StatusLogFile& log;
  ActivityRecord& activity;
  FileIo& io;                 // the clock of NOW, the files of FILE
  const LockWait& lock_wait;  // REINDEX parks a request served inside another's lock wait
};

// Adds VERS, NOW, GLOBAL, REINDEX, FILE, NAME and HELP to `table`.
void RegisterServerCommands(CommandTable& table, const ServerCommandUsers& users);

void Net_Now(TRxTx& rx, LocalClock& clock);
void Net_Name(TRxTx& rx);
void Net_Vers(TRxTx& rx, const ServerSettings& settings);
void Net_Help(TRxTx& rx);

// The machine's network name; empty when the system gives none.
std::string ComputerName();

// The status line VERS gives for a terminal version (already trimmed and upper-cased); empty
// when the version is accepted.
std::string ClientVersionProblem(std::string_view client_version);

}  // namespace fidora
