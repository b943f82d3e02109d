// The safe pack: the guarded exclusive pack that the general reindex applies to each table
// before it rebuilds the table's index files. It never raises: a table that is open here or
// that another program holds open is reported to the operator and left as it is.
#pragma once

#include <string>
#include <vector>

namespace fidora {

class TXbDataSet;
class MaintenanceEvents;

// Packs the dataset's table (deleted records removed, memo texts compacted, by the engine's
// rename-based pack). With keep_one_record, a table left empty gets one blank record. The
// index files named in `indexes` (in the table's directory) are marked invalid while the table
// is held exclusively, before the pack switches it: a stop before they are rebuilt leaves
// indexes that say they are damaged, never ones that point at other records. The dataset must
// be closed; it is left closed and shared. False, after a message to the operator ("Safe Pack
// Failed"), when the dataset was open or the table could not be packed.
bool SafePack(TXbDataSet& dataset, bool keep_one_record, MaintenanceEvents& events,
              const std::vector<std::string>& indexes = {});

// Marks the named index files of the open dataset's directory invalid (those that exist). The
// dataset must hold its table exclusively.
void InvalidateIndexFiles(const TXbDataSet& dataset, const std::vector<std::string>& indexes);

}  // namespace fidora
