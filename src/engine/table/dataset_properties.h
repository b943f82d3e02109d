// The property values of a dataset: what it is told while closed (names, access, index
// files, filter, conversions), kept as they were set. Those that the handler carries too are
// handed to it when the dataset opens (ApplyTo) and, while open, by the dataset's setters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/lock_protocol.h"
#include "engine/table/field_list.h"
#include "engine/table/table_handler.h"

namespace fidora {

struct FilterSettings {
  bool case_insensitive = false;
  bool no_partial_compare = false;
};

struct DataSetProperties {
  std::string database_name;
  std::string table_name;
  std::vector<std::string> index_files;
  std::string index_name;
  bool exclusive = false, read_only = false;
  std::string filter;
  bool filtered = false;
  FilterSettings filter_options;
  bool use_deleted = false, auto_flush = false, translate_ascii = true;
  TxLokProtocol lock_protocol = TxLokProtocol::Default;
  uint32_t user_id = 0;
  TxIntFields large_integer_as = TxIntFields::asInteger;
  bool exact_count = false;

  // The settings of a handler just opened; read-ahead off.
  void ApplyTo(TTableHandler& handler) const {
    handler.set_auto_flush(auto_flush);
    handler.set_use_deleted(use_deleted);
    handler.SetLockProtocol(lock_protocol);
    handler.set_user_id(user_id);
    handler.SetReadAhead(false);
  }
  // Compiles the handler's filter from filter and filter_options.
  void ApplyFilterTo(TTableHandler& handler) const {
    handler.SetFilter(filter, filter_options.case_insensitive, !filter_options.no_partial_compare);
  }
};

}  // namespace fidora
