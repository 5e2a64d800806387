// Helpers of the reliability tests for running parts of a test in other processes. A child is
// forked (it works in the parent's state folder and drive map) and may write one line per
// committed record to a pipe, so that the parent knows what was committed even when it kills it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/StateStore.h"
#include "support/Stores.h"

namespace OwTest {

struct Child {
  pid_t pid = -1;
  int output = -1;  // read end of the pipe the child writes to
};

// Ends a forked child: normally (exit, so that the library's own shutdown runs), or, where the
// parent had other threads whose memory the sanitizers' leak check would take for leaks, and in
// the sanitizer builds, with the library's shutdown step made by hand.
[[noreturn]] inline void EndChild(bool ok, bool normal) {
#if defined(__SANITIZE_ADDRESS__)
  normal = false;
#endif
  if (normal) std::exit(ok ? 0 : 1);
  Platform::posix::StateStore::CloseAll();
  std::fflush(nullptr);
  ::_exit(ok ? 0 : 1);
}

// Runs `body` with the write end of the pipe in a forked child, whose exit status then says
// whether it succeeded (see EndChild for `normal`).
inline Child StartChild(const std::function<bool(int fd)>& body, bool normal = true) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  Child child;
  child.output = fds[0];
  std::fflush(nullptr);
  child.pid = ::fork();
  if (child.pid == 0) {
    ::close(fds[0]);
    EndChild(body(fds[1]), normal);
  }
  ::close(fds[1]);
  return child;
}

// Reads one line of the child's output; false at its end.
inline bool ReadLine(int fd, std::string& line) {
  line.clear();
  char c;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') return true;
      line.push_back(c);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return !line.empty();
    }
  }
}

// Waits for the child; its exit status (128 + signal when killed).
inline int Wait(Child& child) {
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (child.output >= 0) ::close(child.output);
  child.output = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace OwTest
