/*
 * Writes a copied table in three steps. Records are gathered into a byte batch, each batch is
 * written at a running offset past the header, and Finish rewrites the header with the record
 * count. A FailureGuard during construction and the destructor both call Remove, so an unfinished
 * copy deletes its files.
 */
#include "engine/table/copy_target.h"

#include "engine/base/byte_order.h"
#include "engine/base/file_names.h"
#include "engine/base/scope_guard.h"

namespace fidora {

CopyTarget::CopyTarget(FileIo& io, const std::string& path, std::vector<uint8_t> header,
                       bool with_memo)
    : io_(io),
      out_(path, false, true, io),
      memo_path_(with_memo ? ChangeFileExtension(out_.path(), ".dbt") : std::string()),
      header_(std::move(header)) {
  // If creating either file throws, the guard removes whatever was already created.
  FailureGuard remove([this] { Remove(); });
  out_.Create();
  // Records start right after the header, which itself is only written at Finish.
  offset_ = header_.size();
  if (with_memo) {
    memo_ = std::make_unique<TMemoFile>(memo_path_, false, true, io);
    memo_->CreateMemo(FileBaseName(out_.path()));
  }
  remove.Dismiss();
}

CopyTarget::~CopyTarget() {
  if (!finished_) Remove();
}

void CopyTarget::Remove() {
  // The memo is released and the table closed before both paths are unlinked.
  memo_.reset();
  out_.Close();
  io_.Unlink(out_.path());
  if (!memo_path_.empty()) io_.Unlink(memo_path_);
}

void CopyTarget::Add(const std::vector<char>& record) {
  batch_.insert(batch_.end(), record.begin(), record.end());
  ++count_;
  if (batch_.size() >= kBatchBytes) WriteBatch();
}

void CopyTarget::Finish() {
  // The end byte goes into the last batch, so it lands right after the final record.
  batch_.push_back(0x1A);
  WriteBatch();
  // The count is put into bytes 4 to 7 of the header before the header is written at offset 0.
  PutU32(header_.data() + 4, count_);
  out_.Write(header_.data(), header_.size(), 0);
  out_.Flush();
  if (memo_) memo_->Flush();
  finished_ = true;
}

void CopyTarget::WriteBatch() {
  out_.Write(batch_.data(), batch_.size(), offset_);
  offset_ += batch_.size();
  batch_.clear();
}

}  // namespace fidora
