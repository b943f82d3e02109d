// What a test's status log and the objects beside it need, made as the composition root makes
// them: settings that name the data directory, an operator view the test routes to its own
// (silent until then), the log over a FileIo (the system's unless given), the activity record
// and the application's error handler (standard error unless given a report), and table-name
// locks whose polls sleep (no request runs inside another's lock wait). Modules, commands and
// the connection objects take these by reference: `TDM dm{io, objects.log, objects.table_locks};`.
#pragma once

#include <string>
#include <utility>

#include "engine/base/file_io.h"
#include "kit/table_locks.h"
#include "protocol/activity.h"
#include "protocol/application_errors.h"
#include "protocol/lock_wait.h"
#include "protocol/operator_view.h"
#include "protocol/server_settings.h"
#include "protocol/status_log.h"

namespace fidora::test {

struct LogObjects {
  explicit LogObjects(std::string data_path = {}, FileIo& io = SystemFileIo(),
                      StatusLogEcho echo = {}, ErrorHandler report = {})
      : log(io, settings, view, std::move(echo)),
        activity(io),
        errors(std::move(report)),
        lock_wait(io),
        table_locks(io, lock_wait) {
    settings.DataPath = std::move(data_path);
  }
  LogObjects(const LogObjects&) = delete;
  LogObjects& operator=(const LogObjects&) = delete;

  ServerSettings settings;
  OperatorRelay view;
  StatusLogFile log;
  ActivityRecord activity;
  ApplicationErrors errors;
  LockWait lock_wait;
  TCritical table_locks;
};

}  // namespace fidora::test
