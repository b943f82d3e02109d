#include "shell/server_objects.h"

#include <utility>

#include "server/server_commands.h"

namespace fidora {

TServerObjects::TServerObjects(TServerSettings& settings_in, FileIo& io_in, TStatusLogEcho echo,
                               TErrorHandler report)
    : settings(settings_in),
      io(io_in),
      activity(io_in),
      log(io_in, settings_in, view,
          [this, echo = std::move(echo)](TLinePriority priority, std::string_view message) {
            activity.AddHistory(message);
            if (echo) echo(priority, message);
          }),
      errors(std::move(report)),
      sockets(log, errors),
      dm(io_in, log),
      sdm(io_in, log),
      dispatcher(commands, settings_in, view, activity, errors, log) {
  dm.tCreate.Questions = &questions;
  RegisterServerCommands(commands, {settings, lock, dm, view, log, activity, io});
  RegisterTableCommands(commands, dm);
  RegisterShopperCommands(commands, sdm);
}

TServerParts TServerObjects::Parts() {
  return {settings, lock, view, log, activity, errors, sockets, dispatcher, dm, sdm};
}

}  // namespace fidora
