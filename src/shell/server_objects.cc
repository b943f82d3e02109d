/*
 * Builds one server's objects in member declaration order, each taking references to objects made
 * before it. Afterwards it wires the table module's question handler and the shared table cache,
 * then fills the command table. Parts hands these objects on by reference as a ServerParts.
 */
#include "shell/server_objects.h"

#include <utility>

#include "server/server_commands.h"

namespace fidora {

ServerObjects::ServerObjects(ServerSettings& settings_in, FileIo& io_in, StatusLogEcho echo,
                             ErrorHandler report, LockWaitPause lock_pause)
    : settings(settings_in),
      io(io_in),
      activity(io_in),
      log(io_in, settings_in, view,
          [this, echo = std::move(echo)](LinePriority priority, std::string_view message) {
            // Each status-log line enters the activity history before the optional echo. Activity
            // is declared, and so built, before log.
            activity.AddHistory(message);
            if (echo) echo(priority, message);
          }),
      errors(std::move(report)),
      tx_log(io_in, errors),
      lock_wait(io_in, std::move(lock_pause)),
      owner_report(io_in, view, log),
      tables_io(owner_report, lock_wait),
      table_locks(io_in, lock_wait),
      aliases(io_in),
      sockets(log, errors),
      dm(tables_io, log, table_locks, aliases),
      sdm(tables_io, log, table_locks, aliases),
      dispatcher(commands, settings_in, view, activity, errors, log, tx_log) {
  // The questions member is declared before dm and is therefore already built here.
  dm.tCreate.Questions = &questions;
  dm.KeepTablesIn(&table_cache);
  sdm.KeepTablesIn(&table_cache);
  // The server, table and shopper commands are added to the one table the dispatcher was given.
  RegisterServerCommands(commands, {settings, lock, dm, view, log, activity, io, lock_wait});
  RegisterTableCommands(commands, dm);
  RegisterShopperCommands(commands, sdm);
}

// The values follow the field order of ServerParts, which is aggregate-initialized.
ServerParts ServerObjects::Parts() {
  return {settings, io,         lock,   view,      log, activity, errors,
          sockets,  dispatcher, tx_log, lock_wait, dm,  sdm};
}

}  // namespace fidora
