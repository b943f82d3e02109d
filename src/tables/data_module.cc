#include "tables/data_module.h"

#include "kit/dataset_binding.h"
#include "kit/record_lock.h"
#include "protocol/server_settings.h"

namespace fidora {

namespace {
TDM* current_module = nullptr;
}  // namespace

TDM* DM() {
  return current_module;
}
void SetDM(TDM* module) {
  current_module = module;
}

TDM::TDM(FileIo& io, TCritical& table_locks) : tGeneric(io), tWork(io), table_locks_(table_locks) {
  ApplyModuleSettings(tGeneric);
  ApplyModuleSettings(tWork);
  tCreate.DBFType = TxDBFTypes::Clipper;
  tCreate.AutoOverwrite = false;
  tCreate.DBFTable = &tWork;
}

void TDM::SetDataPath() {
  BindToDataPath(DataSets(), ServerSettings().DataPath);
}

bool TDM::RLock(TXbDataSet& dataset) {
  return LockRecordOrFail(dataset);
}

}  // namespace fidora
