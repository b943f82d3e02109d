/*
 * Builds the generic module on one file seam, applies the alias settings to both datasets, and
 * points tCreate at tWork so it creates Clipper tables that never overwrite. Cache and data-path
 * binding cover both datasets together.
 */
#include "tables/data_module.h"

#include "kit/dataset_binding.h"
#include "kit/record_lock.h"

namespace fidora {

TDM::TDM(FileIo& io, StatusLogFile& log, TCritical& table_locks, AliasTable& aliases)
    : tGeneric(io), tWork(io), status_log_(log), table_locks_(table_locks) {
  ApplyModuleSettings(tGeneric, &aliases);
  ApplyModuleSettings(tWork, &aliases);
  tCreate.DBFType = TxDBFTypes::Clipper;
  tCreate.AutoOverwrite = false;
  tCreate.DBFTable = &tWork;
}

void TDM::KeepTablesIn(OpenTableCache* cache) {
  fidora::KeepTablesIn(DataSets(), cache);
}

void TDM::SetDataPath(const std::string& data_path, OperatorView& view) {
  BindToDataPath(DataSets(), data_path, view);
}

void RegisterTableCommands(CommandTable& table, TDM& dm) {
  table.Add("DBF", [&dm](TRxTx& rx) { dm.DBF(rx); });
}

// Only forwards to the retrying helper, passing this module's status log.
bool TDM::RLock(TXbDataSet& dataset) {
  return LockRecordOrFail(dataset, status_log_);
}

}  // namespace fidora
