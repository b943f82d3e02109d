// Automatic shopper numbers for SHOPPER APPEND with accountnum=AUTO.
#pragma once

#include <optional>
#include <string>

namespace fidora {

class TXbDataSet;

// The first free shopper number at or above the settings' start (1 by default), up to
// 999999, when the settings allow automatic numbering; nullopt otherwise. `shoppers` must be
// open in the order TRAKNUM; the settings table of `settings` is opened and closed.
std::optional<std::string> NextAutoNumber(TXbDataSet& shoppers, TXbDataSet& settings);

}  // namespace fidora
