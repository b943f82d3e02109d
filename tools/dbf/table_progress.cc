/*
 * Turns the engine's status callbacks into progress lines for a ProgressView. It also wraps an
 * IndexTable so that a check's record walk reports progress. ShowProgressOf attaches a
 * TableProgress to a handler's on_status. CheckProgress announces a phase in BuildFirst and
 * reports each step in BuildNext.
 */
#include "tools/dbf/table_progress.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <utility>

namespace fidora::tool {

namespace {
constexpr uint32_t kRecordsWorthABar = 100000;
}  // namespace

// The view forces the bar on, because WantsProgressBar has already checked that standard error is
// a terminal.
TableProgress::TableProgress(std::string table_name, bool shown)
    : table_name_(std::move(table_name)),
      view_(shown ? std::make_unique<ProgressView>(stderr, true) : nullptr) {}

void TableProgress::Notice(int stat1, int stat2, int stat3) {
  if (!view_) return;
  if (stat1 == -1) {
    total_ = stat3;
    percent_ = -1;
    return;
  }
  // Notices before any phase total arrives are ignored, which also avoids dividing by zero.
  if (stat1 == 0 || total_ <= 0) return;
  // For example, a total of 250000 with step 100000 gives 40. An unchanged percentage is skipped,
  // so a phase redraws about 101 times at most.
  const int percent = static_cast<int>(std::lround(100.0 * stat2 / static_cast<double>(total_)));
  if (percent == percent_) return;
  percent_ = percent;
  view_->Progress(fmt::format("+\t{} - {}%", table_name_, percent));
}

bool WantsProgressBar(uint32_t records) {
  return records > kRecordsWorthABar && ::isatty(STDERR_FILENO) == 1;
}

void ShowProgressOf(TDataSetHandler& table) {
  if (!WantsProgressBar(table.record_count())) return;
  auto progress = std::make_shared<TableProgress>(
      std::filesystem::path(table.path()).filename().string(), true);
  // The callback holds the shared_ptr, so the TableProgress lives as long as the handler keeps
  // on_status.
  table.on_status = [progress](int s1, int s2, int s3) { progress->Notice(s1, s2, s3); };
}

void CheckProgress::BuildFirst() {
  walked_ = 0;
  // Resetting walked_ makes a repeated walk start again from 0%.
  progress_.Notice(-1, 1, static_cast<int>(table_.RecordCount()));
  table_.BuildFirst();
}

void CheckProgress::BuildNext() {
  table_.BuildNext();
  progress_.Notice(1, ++walked_, 0);
}

bool CheckProgress::BuildAtEnd() {
  return table_.BuildAtEnd();
}

}  // namespace fidora::tool
