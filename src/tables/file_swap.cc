/*
 * Copies, flushes, removes and renames whole files through FileIo; each failure raises EXbError
 * with the operation, the file and the errno text. SeamFile closes its descriptor when it leaves
 * scope, so a throw in the middle of a copy leaks no descriptor.
 */
#include "tables/file_swap.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/base/file_io.h"
#include "engine/base/file_owner.h"
#include "engine/base/xb_error.h"

namespace fidora {

namespace {

constexpr size_t kCopyChunk = 1 << 20;

// Reads errno itself, so it must be called straight after the failing call.
[[noreturn]] void Fail(const char* operation, const std::string& path) {
  throw EXbError(fmt::format("Error on {} of file {}: {}", operation, path, std::strerror(errno)));
}

// A descriptor of the seam, closed on every path.
class SeamFile {
 public:
  SeamFile(FileIo& io, const std::string& path, int flags) : io_(io), path_(path) {
    fd_ = io_.Open(path, flags, 0644);
    if (fd_ < 0) Fail("Open", path);
  }
  ~SeamFile() {
    if (fd_ >= 0) io_.Close(fd_);
  }
  SeamFile(const SeamFile&) = delete;
  SeamFile& operator=(const SeamFile&) = delete;
  int fd() const { return fd_; }
  void Sync() {
    if (io_.DataSync(fd_) != 0) Fail("Flush", path_);
  }

 private:
  FileIo& io_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace

void CopyFileBytes(FileIo& io, const std::string& from, const std::string& to) {
  SeamFile in(io, from, O_RDONLY);
  SeamFile out(io, to, O_WRONLY | O_CREAT | O_TRUNC);
  std::vector<char> buffer(kCopyChunk);
  int64_t offset = 0;
  for (;;) {
    // Positioned reads and writes at the same offset keep the copy independent of any file
    // position; a read of 0 bytes ends it.
    const ssize_t got = io.PRead(in.fd(), buffer.data(), buffer.size(), offset);
    if (got < 0) Fail("Read", from);
    if (got == 0) break;
    // A write may store fewer bytes than asked, so the rest is written again; a result of 0 or
    // below raises rather than loop forever.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put =
          io.PWrite(out.fd(), buffer.data() + done, static_cast<size_t>(got - done), offset + done);
      if (put <= 0) Fail("Write", to);
      done += put;
    }
    offset += got;
  }
  out.Sync();
  KeepFileOwner(io, from, to);
}

void SyncFile(FileIo& io, const std::string& path) {
  SeamFile file(io, path, O_RDONLY);
  file.Sync();
}

void RemoveFile(FileIo& io, const std::string& path) {
  // ENOENT is accepted, so removing the same file twice succeeds.
  if (io.Unlink(path) != 0 && errno != ENOENT) Fail("Delete", path);
}

void RenameFile(FileIo& io, const std::string& from, const std::string& to) {
  KeepFileOwner(io, to, from);
  if (io.Rename(from, to) != 0) Fail("Rename", from);
}

}  // namespace fidora
