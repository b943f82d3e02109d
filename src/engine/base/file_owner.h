// Keeping who owns a file when it is written anew. A rebuild, a pack or a structure upgrade
// writes the new file beside the old one and renames it over it; the terminals' programs run
// under their own user and reach the files through the group that owns them, so the new file
// must take the old one's group and permission bits, and its user where the process may set
// it (as root, or when it is the process's own). What cannot be kept is told to the io's
// OwnerNotKept: the engine cannot reach the status log itself.
#pragma once

#include <string>

#include "engine/base/file_io.h"

namespace fidora {

// The one line that tells it: "<path> was written anew and is owned by user U, group G,
// mode 0MMM instead of user U, group G, mode 0MMM".
std::string OwnerNotKeptLine(const std::string& path, const FileOwner& now, const FileOwner& was);

// Gives the file at new_path the user, group and permission bits of the file at old_path;
// nothing when there is no old file. The user is set only where the system allows it; when
// it refuses, the group alone is tried. Never raises: whatever could not be kept (the new
// file cannot even be opened, say) is told to io.OwnerNotKept, under old_path, the name the
// new file is about to take, and the caller goes on.
void KeepFileOwner(FileIo& io, const std::string& old_path, const std::string& new_path);

}  // namespace fidora
