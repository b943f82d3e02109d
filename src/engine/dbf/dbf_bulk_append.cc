/*
 * Appends records to an opened table by gathering filled record buffers into one batch string that
 * is written at the running offset. The header's record count changes only in Finish, which also
 * writes the end-of-file mark. Finish leaves the offset on that mark so a later batch overwrites
 * it.
 */
#include "engine/dbf/dbf_bulk_append.h"

#include <cstring>

#include "engine/base/byte_order.h"

namespace fidora {

namespace {
constexpr size_t kBatchBytes = 1 << 20;
}  // namespace

// For example, type N with length 5 and " 12" gives "   12", and type C with length 5 and "ab"
// gives "ab   ". Text longer than length keeps its first length bytes.
std::string AlignedFieldText(char type, uint32_t length, std::string_view text) {
  const bool left = type == 'C' || type == 'D' || type == 'L';
  if (!left)
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::string stored(text.substr(0, length));
  if (stored.size() < length) {
    if (left)
      stored.append(length - stored.size(), ' ');
    else
      stored.insert(0, length - stored.size(), ' ');
  }
  return stored;
}

DbfBulkAppend::DbfBulkAppend(const std::string& path, FileIo& io) : table_(path, false, true, io) {
  table_.Open();
  counted_ = table_.record_count();
  // This is the byte just past the last counted record, where the end-of-file mark sits; the first
  // batch starts there.
  written_to_ = table_.header_length() + uint64_t{counted_} * table_.record_length();
  table_.BlankRecord();
}

DbfBulkAppend::~DbfBulkAppend() {
  try {
    table_.Close();
  } catch (const std::exception&) {
    // Nothing more can be done for a table that is being given up.
  }
}

void DbfBulkAppend::SetAligned(int n, std::string_view text) {
  table_.SetFieldRaw(n, AlignedFieldText(table_.FieldType(n), table_.FieldLength(n), text));
}

void DbfBulkAppend::Add() {
  // A blank in byte 0 marks the record as not deleted.
  table_.record_buffer()[0] = ' ';
  batch_.append(table_.record_buffer(), table_.record_length());
  ++pending_;
  // Records gather until the batch reaches 1 MiB, so most writes are large.
  if (batch_.size() >= kBatchBytes) WritePending();
  table_.BlankRecord();
}

void DbfBulkAppend::WritePending() {
  if (batch_.empty()) return;
  table_.Write(batch_.data(), batch_.size(), written_to_);
  written_to_ += batch_.size();
  batch_.clear();
}

void DbfBulkAppend::Finish() {
  batch_.push_back('\x1A');
  WritePending();
  // Each Finish writes its own mark after the records, so the offset steps back onto it.
  --written_to_;  // the next records go over the end-of-file mark
  counted_ += pending_;
  pending_ = 0;
  uint8_t header[TDbfFile::kHeaderSize];
  // The rest of the header is kept as read at open; only the count at offset 4 changes.
  std::memcpy(header, table_.header_bytes(), sizeof header);
  PutU32(header + 4, counted_);
  table_.Write(header, sizeof header, 0);
  table_.Flush();
}

}  // namespace fidora
