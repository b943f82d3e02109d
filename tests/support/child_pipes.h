// A forked child process and the two pipes between it and the test: the test writes what the
// child reads (to_child) and reads what the child writes (from_child). Fork returns in both
// processes, each holding only its own ends.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <stdexcept>

namespace fidora::test {

struct ChildPipes {
  int to_child[2] = {-1, -1};
  int from_child[2] = {-1, -1};
  pid_t pid = -1;

  // True in the child. Raises std::runtime_error when a pipe or the fork cannot be made.
  bool Fork() {
    if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe");
    pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    const bool child = pid == 0;
    close(child ? to_child[1] : to_child[0]);
    close(child ? from_child[0] : from_child[1]);
    return child;
  }
};

}  // namespace fidora::test
