// Helpers of the reliability tests for running parts of a test in other processes. A child is
// forked (it works in the parent's state folder and drive map) and writes one line per committed
// record to a pipe, so that the parent knows what was committed even when it kills the child.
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

#include "support/Stores.h"

namespace OwTest {

struct Child {
  pid_t pid = -1;
  int output = -1;  // read end of the pipe the child writes to
};

// Runs `body` with the write end of the pipe in a forked child, which then ends normally.
inline Child StartChild(const std::function<void(int fd)>& body) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  Child child;
  child.output = fds[0];
  std::fflush(nullptr);
  child.pid = ::fork();
  if (child.pid == 0) {
    ::close(fds[0]);
    body(fds[1]);
    std::exit(0);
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

// The duration of the stress tests: OWUTILS_STRESS_SECONDS, else `fallback`.
inline double StressSeconds(double fallback) {
  const char* text = std::getenv("OWUTILS_STRESS_SECONDS");
  if (text == nullptr || *text == 0) return fallback;
  const double value = std::atof(text);
  return value > 0 ? value : fallback;
}

}  // namespace OwTest
