/*
 * Supplies the real FileIo: PosixFileIo forwards each call to its POSIX function, repeating open,
 * pread, pwrite and flock while they fail with EINTR. It also owns a process-wide name cache and
 * page cache, and drops cached pages of a file whenever a rename or unlink takes away its name.
 * SystemFileIo returns one static instance. PReadFully and PWriteFully loop until partial
 * transfers complete, and turn failures into the return values that TDiskFile's retries expect.
 */
#include "engine/base/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <thread>

#include "engine/base/file_name_cache.h"
#include "engine/base/file_page_cache.h"

namespace fidora {
namespace {

void StampOf(const struct stat& st, FileStamp* stamp) {
  stamp->device = st.st_dev;
  stamp->inode = st.st_ino;
  // Seconds and nanoseconds are joined into one count, so 2 s and 5 ns give 2000000005.
  stamp->modified_ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  stamp->changed_ns = int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
  stamp->size = st.st_size;
}

class PosixFileIo final : public FileIo {
 public:
  int Open(const std::string& path, int flags, mode_t mode) override {
    int fd;
    // O_CLOEXEC keeps descriptors from passing into programs this process execs.
    do fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
  }
  int Close(int fd) override { return ::close(fd); }
  ssize_t PRead(int fd, void* buffer, size_t count, int64_t offset) override {
    ssize_t n;
    do n = ::pread(fd, buffer, count, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    return n;
  }
  ssize_t PWrite(int fd, const void* buffer, size_t count, int64_t offset) override {
    ssize_t n;
    do n = ::pwrite(fd, buffer, count, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    return n;
  }
  int DataSync(int fd) override { return ::fdatasync(fd); }
  int Truncate(int fd, int64_t length) override {
    return ::ftruncate(fd, static_cast<off_t>(length));
  }
  int FileSize(int fd, int64_t* size) override {
    struct stat st {};
    // On failure, *size is left untouched and errno is the one fstat set.
    if (::fstat(fd, &st) != 0) return -1;
    *size = st.st_size;
    return 0;
  }
  int LockRange(int fd, short type, int64_t offset, int64_t length) override {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    // F_OFD locks require l_pid 0.
    fl.l_pid = 0;
    // An open-file-description lock belongs to the open, not the process, so two opens in one
    // process conflict; F_SETLK-style, it never waits.
    return ::fcntl(fd, F_OFD_SETLK, &fl);
  }
  int Flock(int fd, int operation) override {
    int rc;
    do rc = ::flock(fd, operation);
    while (rc < 0 && errno == EINTR);
    return rc;
  }
  bool SameFile(int fd, const std::string& path) override {
    struct stat open_file {
    }, named{};
    // A name that no longer stats (removed) counts as a different file.
    if (::fstat(fd, &open_file) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
  }
  int OpenFileStamp(int fd, FileStamp* stamp) override {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    StampOf(st, stamp);
    return 0;
  }
  int ChangeOwner(int fd, uid_t user, gid_t group) override { return ::fchown(fd, user, group); }
  int ChangeMode(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  bool Exists(const std::string& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }
  int Rename(const std::string& from, const std::string& to) override {
    // The file that was at `to` loses its name here, so its pages go before the rename.
    ForgetPagesOf(to);
    return ::rename(from.c_str(), to.c_str());
  }
  int Unlink(const std::string& path) override {
    ForgetPagesOf(path);
    return ::unlink(path.c_str());
  }
  int ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
    // An empty directory means the root; unique_ptr closes the stream on every return.
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "/" : dir.c_str()), ::closedir);
    if (!d) return -1;
    names->clear();
    while (const dirent* e = ::readdir(d.get())) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names->push_back(name);
    }
    return 0;
  }
  int TypeOf(const std::string& path, bool follow_links, FileType* type) override {
    struct stat st {};
    if ((follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return -1;
    *type = S_ISREG(st.st_mode)   ? FileType::Regular
            : S_ISDIR(st.st_mode) ? FileType::Directory
            : S_ISLNK(st.st_mode) ? FileType::Link
                                  : FileType::Other;
    return 0;
  }
  int RealPath(const std::string& path, std::string* real) override {
    // realpath allocates with malloc, so free releases it.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) return -1;
    *real = resolved.get();
    return 0;
  }
  int MakeDirectory(const std::string& path, mode_t mode) override {
    return ::mkdir(path.c_str(), mode);
  }
  std::string CurrentDirectory() override {
    std::vector<char> buf(4096);
    // Doubles the buffer on ERANGE (4096, 8192, …); any other error gives "/".
    while (!::getcwd(buf.data(), buf.size())) {
      if (errno != ERANGE) return "/";
      buf.resize(buf.size() * 2);
    }
    return buf.data();
  }
  int SyncDirectory(const std::string& dir) override {
    // Going through Open gives the directory EINTR retries and O_CLOEXEC.
    const int fd = Open(dir.empty() ? "/" : dir, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return -1;
    const int rc = ::fsync(fd);
    // Saved so that close cannot overwrite fsync's error.
    const int error = errno;
    ::close(fd);
    errno = error;
    return rc;
  }
  int DirectoryStamp(const std::string& path, FileStamp* stamp) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    StampOf(st, stamp);
    return 0;
  }
  int OwnerOf(const std::string& path, FileOwner* owner) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    *owner = {st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
    return 0;
  }
  FileNameCache* NameCache() override { return &names_; }
  FilePageCache* PageCache() override { return &pages_; }
  void SleepFor(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }

 private:
  // A file that loses its name may lose its inode too, which a new file can then be given.
  void ForgetPagesOf(const std::string& path) {
    struct stat st {};
    // Stat happens before the name changes, while it still reaches the old file's inode.
    if (::stat(path.c_str(), &st) == 0) pages_.ForgetIdentity(st.st_dev, st.st_ino);
  }

  FileNameCache names_;
  FilePageCache pages_;
};

}  // namespace

FileIo& SystemFileIo() {
  // Created on first use and shared by every caller.
  static PosixFileIo io;
  return io;
}

ssize_t PReadFully(FileIo& io, int fd, void* buffer, size_t count, int64_t offset) {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = io.PRead(fd, out + done, count - done, offset + static_cast<int64_t>(done));
    // Bytes already read are discarded; errno is the one from PRead.
    if (n < 0) return -1;
    if (n == 0) break;  // end of file
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

int PWriteFully(FileIo& io, int fd, const void* buffer, size_t count, int64_t offset) {
  const auto* in = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = io.PWrite(fd, in + done, count - done, offset + static_cast<int64_t>(done));
    // A write that takes nothing would loop forever, so it is reported as ENOSPC.
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace fidora
