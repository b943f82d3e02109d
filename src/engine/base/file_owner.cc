#include "engine/base/file_owner.h"

#include <fcntl.h>
#include <fmt/format.h>

namespace fidora {

namespace {

std::string Described(const FileOwner& owner) {
  return fmt::format("user {}, group {}, mode {:04o}", owner.user, owner.group, owner.mode);
}

// Sets user and group (the group alone when the user may not be given away), then the mode:
// a change of owner may clear the set-id bits.
void Apply(FileIo& io, int fd, const FileOwner& was) {
  if (io.ChangeOwner(fd, was.user, was.group) != 0)
    io.ChangeOwner(fd, static_cast<uid_t>(-1), was.group);
  io.ChangeMode(fd, was.mode);
}

}  // namespace

std::string OwnerNotKeptLine(const std::string& path, const FileOwner& now, const FileOwner& was) {
  return fmt::format("{} was written anew and is owned by {} instead of {}", path, Described(now),
                     Described(was));
}

void KeepFileOwner(FileIo& io, const std::string& old_path, const std::string& new_path) {
  FileOwner was;
  if (io.OwnerOf(old_path, &was) != 0) return;
  const int fd = io.Open(new_path, O_RDONLY, 0);
  if (fd >= 0) {
    Apply(io, fd, was);
    io.Close(fd);
  }
  FileOwner now;
  if (io.OwnerOf(new_path, &now) != 0) now = {};
  if (now != was) io.OwnerNotKept(old_path, now, was);
}

}  // namespace fidora
