/*
 * Packs one table under an exclusive open, first marking its listed index files invalid so that a
 * stop mid-pack leaves them flagged instead of pointing at moved records. Both the success path
 * and the failure path close the dataset and make it shared again.
 */
#include "tables/safe_pack.h"

#include "engine/base/file_names.h"
#include "engine/index/index_disk_storage.h"
#include "engine/index/ntx_check.h"
#include "engine/table/xb_dataset.h"
#include "tables/maintenance_events.h"

namespace fidora {

namespace {
constexpr char kCaption[] = "Safe Pack Failed";
}  // namespace

void InvalidateIndexFiles(const TXbDataSet& dataset, const std::vector<std::string>& indexes) {
  const std::string table = dataset.TablePath();
  // The directory keeps its trailing slash; with no slash, rfind gives npos, npos + 1 wraps to 0
  // and the directory is empty.
  const std::string directory = table.substr(0, table.rfind('/') + 1);
  for (const std::string& index : indexes) {
    const ResolvedName name = ResolveName(directory + index, dataset.Io());
    // An index file that does not exist is skipped, and nothing is created for it.
    if (!name.exists) continue;
    IndexDiskStorage storage(name, true, true, dataset.Io());
    MarkNtxInvalid(storage);
  }
}

bool SafePack(TXbDataSet& dataset, bool keep_one_record, MaintenanceEvents& events,
              const std::vector<std::string>& indexes) {
  if (dataset.Active()) {
    events.Message("Open table can not be packed - Table " + dataset.TableName(), kCaption);
    return false;
  }
  dataset.SetExclusive(true);
  try {
    dataset.Open();
    InvalidateIndexFiles(dataset, indexes);
    dataset.Pack();
    // Append and Post before Close give a table that the pack emptied one blank record.
    if (keep_one_record && dataset.RecordCount() == 0) {
      dataset.Append();
      dataset.Post();
    }
    dataset.Close();
    dataset.SetExclusive(false);
    return true;
  } catch (const std::exception&) {
    // Left closed, so that the caller can open it again, shared.
    dataset.Close();
    dataset.SetExclusive(false);
    events.Message("Could not get exclusive access to " + dataset.TableName(), kCaption);
    return false;
  }
}

}  // namespace fidora
