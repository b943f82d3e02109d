/*
 * Sets up TXbDataSet objects the way this module uses them: fixed sharing, locking, translation
 * and field settings, one shared table cache, and a switch to a new data directory.
 */
#include "kit/dataset_binding.h"

#include "engine/table/xb_dataset.h"
#include "protocol/operator_view.h"

namespace fidora {

void ApplyModuleSettings(TXbDataSet& dataset, AliasTable* aliases) {
  dataset.SetAliases(aliases);
  // BindToDataPath later replaces this database name with the data path.
  dataset.SetDatabaseName("POSPATH");
  dataset.SetExclusive(false);
  dataset.SetLockProtocol(TxLokProtocol::ClipLock);
  dataset.SetTranslateASCII(true);
  dataset.SetUseDeleted(false);
  dataset.SetAutoFlush(false);
  dataset.SetLargeIntegerAs(TxIntFields::asInteger);
  dataset.SetUserID(0);
}

void KeepTablesIn(const std::vector<TXbDataSet*>& datasets, OpenTableCache* cache) {
  for (TXbDataSet* dataset : datasets) dataset->SetTableCache(cache);
}

void BindToDataPath(const std::vector<TXbDataSet*>& datasets, const std::string& data_path,
                    OperatorView& view) {
  for (TXbDataSet* dataset : datasets) {
    // An open table is reported to the operator and closed before its database name changes.
    if (dataset->Active()) {
      view.ShowInfo("Table unexpectedly found open : " + dataset->TableName(),
                    "SetDataPath in DATA");
      dataset->Close();
    }
    dataset->SetDatabaseName(data_path);
    // The cache is cleared after the path changes; datasets that share one cache clear it once
    // each.
    if (OpenTableCache* cache = dataset->TableCache()) cache->Clear();
  }
}

}  // namespace fidora
