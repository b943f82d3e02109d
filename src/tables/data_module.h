// TDM: the generic table module. It holds the table-creation component and the two
// datasets without a fixed table that the generic DBF commands and the maintenance work use,
// the record-lock helper with retry that every service calls, and the DBF command family.
#pragma once

#include <vector>

#include "engine/table/xb_create_dataset.h"
#include "engine/table/xb_dataset.h"
#include "kit/command_table.h"
#include "protocol/rx_tx.h"

namespace fidora {

class AliasTable;
class TCritical;
class OperatorView;
class StatusLogFile;

class TDM {
 public:
  // Every table of the module goes through `io`; its status-log lines go to `log`; its handlers
  // take their table names in `table_locks`; its database names are looked up in `aliases`.
  // All must outlive the module.
  TDM(FileIo& io, StatusLogFile& log, TCritical& table_locks, AliasTable& aliases);
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

  // Lets the module's datasets, and the per-request ones of DBF READ and APPEND, keep their
  // tables open between requests in `cache` (dataset_binding.h).
  void KeepTablesIn(OpenTableCache* cache);
  // Binds tGeneric and tWork to the data directory (dataset_binding.h); a dataset found open
  // is reported to `view`.
  void SetDataPath(const std::string& data_path, OperatorView& view);

  // Locks the dataset's current record: up to 100 attempts 50 ms apart. After the last
  // refusal writes "TDM.RLock - Failed on " + TableName to the status log and raises
  // EDataModule "Ostra Pos Failed to lock record in " + TableName.
  bool RLock(TXbDataSet& dataset);

  // The DBF family (field style): READ, APPEND and HELP.
  void DBF(TRxTx& rx);
  // DBF¦READ¦table, with optional FILTER=, FIELDS= and RECNO=1 lines: the table's records
  // (at most 997 of them) in record order.
  void DBF_Read(TRxTx& rx);
  // DBF¦APPEND¦table, [INDEX=name,...], DATA, the column line, one line per record, ¦DATA.
  void DBF_Append(TRxTx& rx);

  FileIo& Io() const { return tGeneric.Io(); }
  StatusLogFile& StatusLog() const { return status_log_; }

  // The module's datasets in component order.
  std::vector<TXbDataSet*> DataSets() { return {&tGeneric, &tWork}; }

  TCreateXbDataSet tCreate;  // DBFType Clipper, AutoOverwrite false, DBFTable tWork
  TXbDataSet tGeneric;
  TXbDataSet tWork;

 private:
  StatusLogFile& status_log_;
  TCritical& table_locks_;
};

// Adds the module's family, DBF, to `table`; `dm` must outlive the table.
void RegisterTableCommands(CommandTable& table, TDM& dm);

}  // namespace fidora
