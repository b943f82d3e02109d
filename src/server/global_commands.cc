#include "server/global_commands.h"

#include <mutex>

#include "protocol/field_helpers.h"
#include "protocol/lock_wait.h"
#include "protocol/server_settings.h"
#include "server/data_file.h"
#include "tables/data_module.h"
#include "tables/general_reindex.h"
#include "tables/maintenance_events.h"

namespace fidora {

namespace {

// Acknowledges under ServerLock. On the one thread a data-path change or a reindex is never
// under way beside it (a reindex waits for any request parked on a lock), so the reply is at once.
void AcknowledgeUnderServerLock(TRxTx& rx, ServerLock& server_lock, const char* name) {
  try {
    const std::lock_guard lock(server_lock);
    ReplyOK(rx);
  } catch (const std::exception& e) {
    AddReply(rx, std::string("STAT\xA6"
                             "fMain.") +
                     name + " - " + e.what());
  }
}

}  // namespace

void Net_Global(TRxTx& rx, ServerLock& lock) {
  std::string line = CurrentLine(rx);
  const std::string request = line;
  NextField(line);
  const std::string sub_command = NextFieldU(line);
  if (sub_command == "TRANS")
    Global_Trans(rx, lock);
  else if (sub_command == "PIZZA")
    Global_Pizza(rx, lock);
  else
    AddReply(rx,
             "STAT\xA6"
             "fMain.Net_Global - " +
                 request);
}

void Global_Trans(TRxTx& rx, ServerLock& lock) {
  AcknowledgeUnderServerLock(rx, lock, "Global_Trans");
}

void Global_Pizza(TRxTx& rx, ServerLock& lock) {
  AcknowledgeUnderServerLock(rx, lock, "Global_Pizza");
}

void Net_File(TRxTx& rx, const ServerSettings& settings, FileIo& io) {
  std::string line = CurrentLine(rx);
  const std::string request = line;
  NextField(line);
  const std::string sub_command = NextFieldU(line);
  const std::string name = Trim(NextField(line));
  if ((sub_command != "GET" && sub_command != "PUT") || IsBlank(name)) {
    AddReply(rx,
             "STAT\xA6"
             "fMain.Net_File - " +
                 request);
    return;
  }
  const DataFile file = FindDataFile(settings.DataPath, name, io);
  const std::string failure =
      "FILE\xA6"
      "FAIL\xA6" +
      name;
  if (sub_command == "GET") {
    if (file.kind != DataFileKind::Regular) {
      AddReply(rx, failure + " does not exist!");
      return;
    }
    AddReply(rx, request);
    ReplyOK(rx);
    rx.SendFileName = file.path;
    return;
  }
  // A file that could not be looked up may be there: the terminal is warned off it.
  if (file.kind == DataFileKind::Outside)
    AddReply(rx, failure + " does not exist!");
  else if (file.kind != DataFileKind::Missing)
    AddReply(rx, failure + " would be over-written!");
}

void Net_Reindex(TRxTx& rx, TDM& dm, ServerLock& server_lock, MaintenanceEvents& events,
                 OperatorView& view, const LockWait& lock_wait) {
  // The reindex packs the tables a request waiting for a record lock has open: it waits
  // until that request is done.
  if (lock_wait.Inside()) throw RequestParked();
  const std::lock_guard lock(server_lock);
  const std::string error = DoReindex(dm, events, view);
  if (error.empty())
    ReplyOK(rx);
  else
    AddReply(rx, "STAT\xA6" + error);
}

}  // namespace fidora
