/*
 * Gives, for each lock protocol, the byte range (offset, length) locked for a record, the table
 * header, the whole file, the memo and the index. Default and FoxLock break out of each switch to
 * one shared layout.
 */
#include "engine/base/lock_protocol.h"

namespace fidora {
namespace {

constexpr uint64_t kDefaultTop = 0x7FFFFFFE;
constexpr uint64_t kDefaultFileBase = 0x40000000;
constexpr uint64_t kDb4Top = 0xEFFFFFFF;

}  // namespace

LockedRange RecordLockRange(TxLokProtocol protocol, uint32_t recno, uint32_t header_length,
                            uint32_t record_length, bool index_in_first_slot) {
  switch (protocol) {
    case TxLokProtocol::ClipLock:
      return {kClipLockBase + recno, 1};
    case TxLokProtocol::DB4Lock:
      // Records count down from just below the header byte: record 1 locks 0xEFFFFFFD.
      return {0xEFFFFFFEull - recno, 1};
    case TxLokProtocol::Default:
    case TxLokProtocol::FoxLock:
      break;
  }
  // Here records count down below the header byte kDefaultTop: record 1 locks 0x7FFFFFFD.
  if (index_in_first_slot) return {kDefaultTop - recno, 1};
  // Otherwise the locked byte is the record's file offset moved up by kDefaultFileBase: with
  // header 258 and record length 100, record 3 gives 0x40000000 + 258 + 200.
  return {kDefaultFileBase + header_length + (uint64_t{recno} - 1) * record_length, 1};
}

LockedRange HeaderLockRange(TxLokProtocol protocol) {
  switch (protocol) {
    case TxLokProtocol::ClipLock:
      return {kClipLockBase, 1};
    case TxLokProtocol::DB4Lock:
      return {kDb4Top, 1};
    case TxLokProtocol::Default:
    case TxLokProtocol::FoxLock:
      break;
  }
  return {kDefaultTop, 1};
}

LockedRange FileLockRange(TxLokProtocol protocol) {
  switch (protocol) {
    case TxLokProtocol::ClipLock:
      return {kClipLockBase, kClipLockBase};
    case TxLokProtocol::DB4Lock:
      return {kDefaultFileBase, 0xB0000000};
    case TxLokProtocol::Default:
    case TxLokProtocol::FoxLock:
      break;
  }
  return {kDefaultFileBase, 0x3FFFFFFF};
}

// The memo file is locked at the same range as the table header, under every protocol.
LockedRange MemoLockRange(TxLokProtocol protocol) {
  return HeaderLockRange(protocol);
}

LockedRange IndexLockRange(TxLokProtocol protocol) {
  return MemoLockRange(protocol);
}

LockedRange FullLockRange() {
  return {0, 0x7FFFFFFF};
}

}  // namespace fidora
