// Locate on a table handler: the first record whose listed fields (";"-separated) hold the
// values, as they would be stored. A search from the top goes through a tag whose key starts
// with those fields and has no FOR condition (the master tag, or in physical order the first
// open tag that qualifies); otherwise the records are scanned in the handler's order from
// the start record on. The locator works on the handler's order, seek settings and record
// buffer, puts them back, and leaves the record found current; it lives for one call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fidora {

class TTableHandler;
class TNtxTag;

class TableLocator {
 public:
  explicit TableLocator(TTableHandler& table) : t_(table) {}
  bool Locate(const std::string& fields, const std::vector<std::string>& values,
              uint32_t start_record, bool partial, bool case_insensitive);

 private:
  bool ByTag(TNtxTag& tag, const std::string& fields, const std::vector<std::string>& values,
             bool partial);
  bool ByScan(const std::string& fields, const std::vector<std::string>& values,
              uint32_t start_record, bool partial, bool case_insensitive);

  TTableHandler& t_;
};

}  // namespace fidora
