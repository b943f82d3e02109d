#include "kit/handler_frame.h"

#include <fmt/format.h>

#include <exception>
#include <optional>

#include "engine/table/xb_dataset.h"
#include "kit/table_locks.h"
#include "protocol/status_log.h"

namespace fidora {

namespace {

// Closing never fails in a way the reply could tell; what matters is that no table stays open
// and no filter stays on for the next request.
void CloseTables(const std::vector<TXbDataSet*>& tables) noexcept {
  for (TXbDataSet* table : tables) {
    try {
      table->Close();
    } catch (const std::exception&) {
    }
    table->SetFiltered(false);
  }
}

}  // namespace

std::string HandlerErrorLine(std::string_view owner, std::string_view name,
                             std::string_view message) {
  std::string line = "STAT\xA6";
  line.append(owner).append(".").append(name).append(" - ").append(message);
  return line;
}

std::string TableNames(std::initializer_list<const TXbDataSet*> tables) {
  std::string names;
  for (const TXbDataSet* table : tables) {
    if (!names.empty()) names += '\xA6';
    names += table->TableName();
  }
  return names;
}

void PostTruthfully(TXbDataSet& dataset, std::string_view who, StatusLogFile& log) {
  try {
    dataset.Post();
  } catch (const std::exception& error) {
    const TXbDataSet::FailedPostState& failed = dataset.FailedPost();
    if (failed.recno == 0) throw;
    if (failed.withdrawn) {
      log.WriteQuietly(fmt::format("{} - new record {} of {} withdrawn (marked deleted): {}", who,
                                   failed.recno, dataset.TableName(), error.what()),
                       LinePriority::Warning);
      throw;
    }
    log.WriteQuietly(fmt::format("{} - record {} of {} written, but: {}", who, failed.recno,
                                 dataset.TableName(), error.what()),
                     LinePriority::Warning);
    // Back to browsing without writing again: the record is as it went out.
    try {
      dataset.Cancel();
    } catch (const std::exception&) {
    }
  }
}

bool RunInFrame(TCritical& table_locks, TRxTx& rx, const HandlerFrame& frame,
                const std::function<void()>& work) {
  std::optional<TableLockGuard> locks;
  if (!frame.locks.empty()) locks.emplace(table_locks, frame.locks);
  try {
    work();
  } catch (const std::exception& error) {
    CloseTables(frame.tables);
    const std::string line = HandlerErrorLine(frame.owner, frame.name, error.what());
    // A warning: a terminal repeating a bad request is held to the cap on error lines.
    if (frame.log_errors)
      frame.log_errors->WriteQuietly(line.substr(line.find('\xA6') + 1), LinePriority::Warning);
    AddReply(rx, line);
    return false;
  }
  CloseTables(frame.tables);
  return true;
}

}  // namespace fidora
