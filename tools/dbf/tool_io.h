// The tool's I/O: the system's calls, with a file written anew that could not keep its owner
// or group warned of on standard error. Every command reaches the files through it.
#pragma once

#include "engine/base/file_io.h"

namespace fidora::tool {

FileIo& ToolIo();

}  // namespace fidora::tool
