/*
 * TDiskFile holds one descriptor opened through an injected FileIo, with a whole-file share mode
 * taken by flock and at most one fcntl byte-range lock counted by nesting. Open takes the share
 * lock, checks that the name still reaches the opened file and joins TOpenFileList; Close undoes
 * all of that and never throws. Positioned reads and writes run through RetryIo, which retries on
 * errors. On an exclusive open, locks only change the counter, with no call to the operating
 * system. lock_count_ and locked_ together record the held range for LockRange, Unlock,
 * HasFullAccess and Truncate.
 */
#include "engine/base/disk_file.h"

#include <fcntl.h>
#include <fmt/printf.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "engine/base/file_name_cache.h"
#include "engine/base/file_names.h"
#include "engine/base/open_file_list.h"
#include "engine/base/xb_error.h"

namespace fidora {
namespace {

// The largest offset that survives the cast to int64_t, which every call below relies on.
constexpr uint64_t kMaxOffset = static_cast<uint64_t>(INT64_MAX);

}  // namespace

// How often an open follows its name to a file that was renamed over it meanwhile.
constexpr int kReplacedRetries = 3;

TDiskFile::TDiskFile(const std::string& path, bool shared, bool read_write, FileIo& io)
    : io_(io), shared_(shared), read_write_(read_write) {
  // Resolves the name and records whether the file exists.
  SetPath(path);
}

TDiskFile::TDiskFile(const ResolvedName& name, bool shared, bool read_write, FileIo& io)
    : io_(io), path_(name.path), exists_(name.exists), shared_(shared), read_write_(read_write) {}

TDiskFile::~TDiskFile() {
  // Qualified so that TDiskFile's own Close runs, since the derived parts are already gone at this
  // point.
  TDiskFile::Close();
}

void TDiskFile::SetPath(const std::string& path) {
  path_ = ResolveFileName(path, io_, &exists_);
}

short TDiskFile::OsLockType() const {
  // fcntl refuses a write lock on a descriptor not opened for writing.
  return read_write_ ? F_WRLCK : F_RDLCK;
}

void TDiskFile::CloseHandle() {
  if (fd_ >= 0) io_.Close(fd_);
  fd_ = -1;
}

void TDiskFile::Close() {
  if (closed_) return;
  if (lock_count_ > 0) {
    // Setting the count to 1 makes Unlock release the range at once, whatever the nesting.
    lock_count_ = 1;
    try {
      Unlock();
    } catch (const EXbError&) {
      // Closing the handle frees the range anyway.
    }
  }
  // Reset even when Unlock threw.
  lock_count_ = 0;
  TOpenFileList::Remove(this);
  CloseHandle();
  closed_ = true;
}

void TDiskFile::Open() {
  if (!closed_) return;
  if (!exists_)
    throw EXbError(XbErrorKind::kNotFound, fmt::sprintf("File %s could not be found", path_));
  int fd = -1;
  // Opens at most kReplacedRetries + 1 times, and the last handle is kept even if the name moved
  // again.
  for (int attempt = 0;; ++attempt) {
    fd = io_.Open(path_, read_write_ ? O_RDWR : O_RDONLY, 0);
    if (fd < 0)
      throw EXbError(XbErrorKind::kAccessDenied, fmt::sprintf("Access denied to file %s", path_));
    // LOCK_NB: a conflicting share mode fails at once instead of waiting.
    if (io_.Flock(fd, (shared_ ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
      io_.Close(fd);
      throw EXbError(XbErrorKind::kAccessDenied, fmt::sprintf("Access denied to file %s", path_));
    }
    // A rebuild that renamed a new file over the name between the open and the share lock
    // left this handle on the old file: open the name again.
    if (attempt == kReplacedRetries || StillNamed(fd)) break;
    io_.Close(fd);
  }
  // State changes only after success, so a throw leaves the object closed.
  fd_ = fd;
  position_ = 0;
  lock_count_ = 0;
  dirty_ = false;
  closed_ = false;
  TOpenFileList::Add(this);
}

bool TDiskFile::StillNamed(int fd) {
  // A directory whose names have not changed since before the open cannot have had a file
  // renamed over this one: one stat of the directory instead of two of the file.
  FileNameCache* names = io_.NameCache();
  const size_t slash = path_.rfind('/');
  // A path like "/t.dbf" (slash at 0) or one with no slash skips the cache and is checked with
  // stat.
  if (names && slash != std::string::npos && slash > 0 &&
      names->DirectoryUnchanged(path_.substr(0, slash), io_))
    return true;
  // Compares device and inode of the handle with those of the name.
  return io_.SameFile(fd, path_);
}

void TDiskFile::ReleaseShare() {
  if (!closed_) io_.Flock(fd_, LOCK_UN);
}

bool TDiskFile::RetakeShare() {
  return !closed_ && io_.Flock(fd_, (shared_ ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0;
}

void TDiskFile::Create() {
  Close();
  FileIo& io = io_;
  // Not O_TRUNC: a file that another program still has open must not be emptied under it.
  const int fd = io.Open(path_, O_RDWR | O_CREAT, 0666);
  if (fd < 0)
    throw EXbError(XbErrorKind::kAccessDenied, fmt::sprintf("Access denied to file %s", path_));
  // The exclusive flock keeps the file from being emptied while another open holds it.
  if (io.Flock(fd, LOCK_EX | LOCK_NB) != 0 || io.Truncate(fd, 0) != 0) {
    io.Close(fd);
    throw EXbError(XbErrorKind::kAccessDenied, fmt::sprintf("Access denied to file %s", path_));
  }
  // Only the creating handle closes; Open reopens with this object's own share mode.
  io.Close(fd);
  // Set so that Open does not raise "could not be found".
  exists_ = true;
  Open();
}

uint64_t TDiskFile::Size() {
  int64_t size = 0;
  if (closed_ || io_.FileSize(fd_, &size) != 0)
    throw EXbError(XbErrorKind::kIO, fmt::sprintf("Error getting FileSize for file %s", path_));
  return static_cast<uint64_t>(size);
}

void TDiskFile::Flush() {
  if (closed_) return;
  if (io_.DataSync(fd_) != 0)
    throw EXbError(XbErrorKind::kIO, fmt::sprintf("Error on Flush for file %s", path_));
  dirty_ = false;
}

void TDiskFile::SyncDirectory() {
  // The part up to and including the last slash, so "/data/t.dbf" syncs "/data/".
  if (io_.SyncDirectory(path_.substr(0, path_.rfind('/') + 1)) != 0)
    throw EXbError(XbErrorKind::kIO, fmt::sprintf("Error on Flush for file %s", path_));
}

bool TDiskFile::Stamp(FileStamp* stamp) const {
  return !closed_ && io_.OpenFileStamp(fd_, stamp) == 0;
}

bool TDiskFile::TryExclusiveUse() {
  if (!shared_) return true;
  if (closed_) return false;
  // flock converts the held shared lock in place.
  if (io_.Flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    shared_ = false;
    return true;
  }
  // A refused conversion may have dropped the shared lock: take it again.
  io_.Flock(fd_, LOCK_SH | LOCK_NB);
  return false;
}

void TDiskFile::ReleaseLocks() {
  if (lock_count_ > 0) {
    lock_count_ = 1;
    Unlock();
  }
}

bool TDiskFile::FullLock() {
  if (!shared_) return true;
  const LockedRange full = FullLockRange();
  // When this succeeds, HasFullAccess becomes true.
  return LockRange(full.offset, full.length);
}

bool TDiskFile::HasFullAccess() const {
  if (!shared_) return true;
  // The held range must equal the full range exactly, so any nesting level of it counts.
  return lock_count_ > 0 && locked_ == FullLockRange();
}

bool TDiskFile::LockRange(uint64_t offset, uint64_t length) {
  const LockedRange range{offset, length};
  // Exclusive opens only count and record, so that Unlock and HasFullAccess still agree.
  if (!shared_) {
    ++lock_count_;
    locked_ = range;
    return true;
  }
  if (lock_count_ > 0) {
    // The same range nests; a different one throws rather than stacking.
    if (range == locked_) {
      ++lock_count_;
      return true;
    }
    throw EXbError(XbErrorKind::kLock, fmt::sprintf("Another lock active on file %s", path_));
  }
  // A closed file or an offset that does not fit int64_t fails like a refused lock.
  if (closed_ || offset > kMaxOffset || length > kMaxOffset) return false;
  locked_ = range;
  if (io_.LockRange(fd_, OsLockType(), static_cast<int64_t>(offset),
                    static_cast<int64_t>(length)) != 0)
    return false;
  lock_count_ = 1;
  return true;
}

bool TDiskFile::Unlock() {
  if (lock_count_ <= 0) return true;
  // Only the outermost Unlock of a shared open file calls the operating system.
  if (shared_ && lock_count_ == 1 && !closed_) {
    if (io_.LockRange(fd_, F_UNLCK, static_cast<int64_t>(locked_.offset),
                      static_cast<int64_t>(locked_.length)) != 0)
      throw EXbError(XbErrorKind::kIO, fmt::sprintf("Error in Unlock of file %s", path_));
  }
  // Reached only after a successful unlock, so a throw leaves the count as it was.
  --lock_count_;
  return true;
}

bool TDiskFile::TryOsLock(LockedRange range) {
  if (!shared_) return true;
  if (closed_) return false;
  return io_.LockRange(fd_, OsLockType(), static_cast<int64_t>(range.offset),
                       static_cast<int64_t>(range.length)) == 0;
}

void TDiskFile::OsLockRetried(LockedRange range) {
  // Repeats TryOsLock under the policy's interval and timeout before giving up.
  if (RetryLock(lock_retry(), io_, [&] { return TryOsLock(range); })) return;
  throw EXbError(XbErrorKind::kLock, fmt::sprintf("Can not Lock file %s", path_));
}

void TDiskFile::OsUnlock(LockedRange range) {
  if (!shared_ || closed_) return;
  // Nothing happens on an exclusive or closed file.
  io_.LockRange(fd_, F_UNLCK, static_cast<int64_t>(range.offset),
                static_cast<int64_t>(range.length));
}

bool TDiskFile::LockRangeRetried(LockedRange range) {
  return RetryLock(lock_retry(), io_, [&] { return LockRange(range.offset, range.length); });
}

void TDiskFile::CheckOffset(uint64_t offset) const {
  if (offset > kMaxOffset)
    throw EXbError(XbErrorKind::kIO, fmt::sprintf("Error %d in FileSeek of file %s at block %d",
                                                  EINVAL, path_, offset));
}

template <typename Attempt>
void TDiskFile::RetryIo(const char* operation, uint64_t offset, Attempt attempt) {
  // Reported if the object is already closed before the first try.
  int error = EBADF;
  // With io_retries_ at 3, that makes four tries with three 50 ms pauses between them.
  for (int n = 0; n <= io_retries_; ++n) {
    if (n > 0) Pause(io_retry_ms_);
    if (closed_) break;
    error = attempt();
    if (error == 0) return;
  }
  throw EXbError(XbErrorKind::kIO, fmt::sprintf("Error %d in %s of file %s at block %d", error,
                                                operation, path_, offset));
}

size_t TDiskFile::Read(void* buffer, size_t count, uint64_t offset) {
  CheckOffset(offset);
  size_t done = 0;
  RetryIo("Read", offset, [&] {
    const ssize_t n = PReadFully(io_, fd_, buffer, count, static_cast<int64_t>(offset));
    // Falls back to EIO when errno is 0, so a failure is never reported as success.
    if (n < 0) return errno != 0 ? errno : EIO;
    done = static_cast<size_t>(n);
    return 0;
  });
  // Counts the bytes actually read: 512 asked at offset 1000 of a 1200-byte file gives 200, and
  // the position becomes 1200.
  position_ = offset + done;
  return done;
}

void TDiskFile::Write(const void* buffer, size_t count, uint64_t offset) {
  CheckOffset(offset);
  // Every attempt writes the whole buffer again: a part written before a failure is simply
  // overwritten with the same bytes.
  RetryIo("Write", offset,
          [&] { return PWriteFully(io_, fd_, buffer, count, static_cast<int64_t>(offset)); });
  dirty_ = true;
  ++write_count_;
  position_ = offset + count;
}

void TDiskFile::Rename(const std::string& new_name) {
  const std::string old_path = path_;
  // With "/data/a.dbf" and "b.dbf", the target is "/data/b.dbf"; a name with a slash is used as
  // given.
  const std::string target = new_name.find('/') == std::string::npos
                                 ? old_path.substr(0, old_path.rfind('/') + 1) + new_name
                                 : new_name;
  const bool was_open = !closed_;
  // Closing first releases any locks and the share mode before the name changes.
  Close();
  const std::string new_path = ResolveFileName(target, io_);
  if (io_.Rename(old_path, new_path) != 0) {
    // On failure it reopens under the old name, then throws.
    if (was_open) Open();
    throw EXbError(XbErrorKind::kIO, fmt::sprintf("Error on Rename of file %s", old_path));
  }
  // Re-resolves the name and refreshes exists_.
  SetPath(new_path);
  if (was_open) Open();
}

// Does nothing here; derived classes override it.
void TDiskFile::StatusNotice(long, long, long) {}

void TDiskFile::Truncate(uint64_t length) {
  // Checked before the call, so a shared file without the full lock is never cut.
  if (!read_write_ || !HasFullAccess())
    throw EXbError(XbErrorKind::kAccessDenied,
                   fmt::sprintf("%s requires full access to file %s", "Truncate", path_));
  if (closed_ || length > kMaxOffset || io_.Truncate(fd_, static_cast<int64_t>(length)) != 0)
    throw EXbError(XbErrorKind::kIO, fmt::sprintf("Error in Truncate of file %s", path_));
}

}  // namespace fidora
