// ServerObjects: the objects of one server, made together in the order they need each other
// and handed by reference to their users. The composition root (RunServer) makes one over the
// system's I/O; a test makes its own over the I/O and with the operator view it wants. The
// settings are the caller's: they are read before the objects exist (the crash reporter, the
// data directory).
#pragma once

#include "engine/table/alias_table.h"
#include "engine/table/engine_questions.h"
#include "engine/table/open_table_cache.h"
#include "kit/command_table.h"
#include "kit/table_locks.h"
#include "net/socket_list.h"
#include "protocol/activity.h"
#include "protocol/application_errors.h"
#include "protocol/lock_wait.h"
#include "protocol/operator_view.h"
#include "protocol/server_settings.h"
#include "protocol/status_log.h"
#include "server/dispatcher.h"
#include "server/transaction_log.h"
#include "shell/server_main.h"
#include "shopper/shopper_module.h"
#include "tables/data_module.h"
#include "tables/owner_report.h"

namespace fidora {

class FileIo;

// The engine's OK/Cancel questions, put to the operator as Yes/No ones.
class EngineQuestionsToOperator : public EngineQuestions {
 public:
  explicit EngineQuestionsToOperator(OperatorView& view) : view_(view) {}
  bool ConfirmOkCancel(std::string_view message, std::string_view caption) override {
    return view_.AskYesNo(message, caption);
  }

 private:
  OperatorView& view_;
};

struct ServerObjects {
  // `settings` and `io` must outlive the objects. Every status-log line goes to the activity
  // history and then to `echo`; errors escaping an event go to `report` (standard error when
  // empty). A request waiting for another program's lock pauses through `lock_pause` (the
  // event loop, so other requests are served meanwhile; a plain sleep through `io` when empty).
  // The operator view routes to none until the caller routes it.
  ServerObjects(ServerSettings& settings, FileIo& io, StatusLogEcho echo = {},
                ErrorHandler report = {}, LockWaitPause lock_pause = {});
  ServerObjects(const ServerObjects&) = delete;
  ServerObjects& operator=(const ServerObjects&) = delete;

  ServerParts Parts();

  ServerSettings& settings;
  FileIo& io;
  ServerLock lock;
  OperatorRelay view;
  ActivityRecord activity;
  EngineQuestionsToOperator questions{view};  // asked by the table module's tCreate
  StatusLogFile log;
  ApplicationErrors errors;
  TransactionLog tx_log;
  LockWait lock_wait;
  OwnerReportToStatusLog owner_report;  // io, telling log of files whose owner was not kept
  LockWaitIo tables_io;  // the seam of the modules' tables: over owner_report, their lock
                         // pauses going to lock_wait
  TCritical table_locks;
  AliasTable aliases;          // the datasets' alias table: the configuration's "Alias" section
  OpenTableCache table_cache;  // the modules' tables kept open between requests; made before
                               // the modules, whose datasets keep tables in it as they close
  TSocketList sockets;
  TDM dm;
  TSDM sdm;
  CommandTable commands;
  Dispatcher dispatcher;
};

}  // namespace fidora
