#include "tools/dbf/tool_io.h"

#include <iostream>

#include "engine/base/file_owner.h"

namespace fidora::tool {

namespace {

class OwnerWarningIo : public FileIoWrapper {
 public:
  OwnerWarningIo() : FileIoWrapper(SystemFileIo()) {}
  void OwnerNotKept(const std::string& path, const FileOwner& now, const FileOwner& was) override {
    std::cerr << "fidora-dbf: warning: " << OwnerNotKeptLine(path, now, was) << "\n";
  }
};

}  // namespace

FileIo& ToolIo() {
  static OwnerWarningIo io;
  return io;
}

}  // namespace fidora::tool
