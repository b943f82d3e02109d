// Index entries checked against the table's records: the completion of entries the last
// records lack (before every append) and the public check of one record.
#include <fmt/format.h>
#include <fmt/printf.h>

#include <vector>

#include "engine/base/xb_error.h"
#include "engine/table/table_handler.h"

namespace fidora {

namespace {
// How far back an append looks for records without their entries. One missing entry is what
// a stopped append leaves; a longer run comes from a program that appended without the index,
// which the reindex repairs.
constexpr uint32_t kTrailingWindow = 1000;
}  // namespace

// The files whose entry of record n the write changes are marked before the record goes out
// (TNtxFile::BeginChange): stopped in between, they open as corrupted instead of holding an
// entry with the old key.
void TTableHandler::BeforeRecordWrite(uint32_t n) {
  if (state_ != State::kNormal || recno() != n || before_recno() != n) return;
  indexes_.BeginChangeOfEntries();
}

void TTableHandler::RecordWriteFailed(bool record_written) {
  indexes_.AbandonChange(record_written);
}

void TTableHandler::ThrowShortRead() const {
  throw EXbError(XbErrorKind::kCorrupted, fmt::sprintf("Error on Read of file %s", path()));
}

void TTableHandler::BeforeAppend() {
  if (state_ != State::kNormal) return;
  for (TNtxFile* file : indexes_.Files()) CompleteTrailingEntries(*file);
}

// Runs under the index locks and the header lock, so no other program is inside the first
// steps of an append, and no append of ours (which takes the index locks before anything else)
// is under way. Another program's append is still a sequence, though: the terminals' runtime
// takes the new record's lock, writes a blank record and the count, lets the header lock go,
// writes the record, and only then takes the index locks and inserts the keys; the cashier may
// sit between the record and its keys for minutes. A trailing record without its entry is
// keyed here only while nobody can be appending it: its record lock must be free (an appender
// holds it from before the record exists until its keys are in; a stopped one's lock is gone)
// and stays taken by us while the entry goes in. A record whose lock is held is passed over;
// its owner keys it, or the check and the reindex find it.
void TTableHandler::CompleteTrailingEntries(TNtxFile& file) {
  const uint32_t last = record_count();
  for (uint32_t n = last; n >= 1 && last - n < kTrailingWindow; --n) {
    RecordClaim claim(*this, n);
    if (!claim.held()) continue;
    if (WithRecordInBuffer(n, [&] { return file.Tag().HoldsRecord(n); })) break;
    WithRecordInBuffer(n, [&] { return file.AddRecordKey(n); });
  }
}

bool TTableHandler::IndexHoldsRecord(const std::string& tag_name, uint32_t n) {
  TNtxFile* file = IndexFileOfTag(tag_name);
  if (!file)
    throw EXbError(XbErrorKind::kNotFound, fmt::format("Cannot find index tag {}", tag_name));
  if (n > record_count()) RefreshHeader();
  if (n == 0 || n > record_count())
    throw EXbError(XbErrorKind::kNotFound,
                   fmt::sprintf("Record number %d is not in table %s", n, path()));
  IndexLock lock(*this);
  return WithRecordInBuffer(n, [&] { return file->Tag().HoldsRecord(n); });
}

}  // namespace fidora
