// Binding a data module's datasets to the data directory.
#pragma once

#include <string>
#include <vector>

namespace fidora {

class AliasTable;
class TXbDataSet;
class OperatorView;
class OpenTableCache;

// The settings every dataset of the two data modules is made with: the alias table `aliases`
// (TXbDataSet::SetAliases), database name "POSPATH", shared, Clipper locks, OEM translation,
// deleted records hidden, no auto flush.
void ApplyModuleSettings(TXbDataSet& dataset, AliasTable* aliases);

// Lets every dataset keep its table open between requests in `cache` (open_table_cache.h),
// which must outlive them; nullptr: every Close closes the files.
void KeepTablesIn(const std::vector<TXbDataSet*>& datasets, OpenTableCache* cache);

// For each dataset in order: one found open is reported ("Table unexpectedly found open : "
// + its table name, caption "SetDataPath in DATA") and closed; then its database name
// becomes data_path. Table names, index lists and orders stay; the tables their cache keeps
// open are closed. The report goes to `view`.
void BindToDataPath(const std::vector<TXbDataSet*>& datasets, const std::string& data_path,
                    OperatorView& view);

}  // namespace fidora
