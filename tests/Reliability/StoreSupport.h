// Helpers of the reliability tests for running parts of a test in other processes.
//
// A child process is this test program again, started with a filter that selects one disabled
// test of the ReliabilityChild suite; what it does is chosen by OWREL_ROLE. It works in the
// parent's state folder and drive map (OWREL_STATE_DIR, OWREL_DRIVES), and writes one line per
// committed record to the file descriptor OWREL_FD, so that the parent knows what was committed
// even when it kills the child.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/Stores.h"

namespace OwTest {

// --- Child processes -------------------------------------------------------------------------

struct Child {
  pid_t pid = -1;
  int output = -1;  // read end of the child's OWREL_FD
};

// Starts this program as a child in role `role`, with `extra` environment variables.
inline Child StartChild(const std::string& role, const std::map<std::string, std::string>& extra = {}) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  Child child;
  child.output = fds[0];
  child.pid = ::fork();
  if (child.pid == 0) {
    ::close(fds[0]);
    ::setenv("OWREL_ROLE", role.c_str(), 1);
    ::setenv("OWREL_FD", std::to_string(fds[1]).c_str(), 1);
    ::setenv("OWREL_STATE_DIR", std::getenv("OWUTILS_STATE_DIR"), 1);
    ::setenv("OWREL_DRIVES", std::getenv("OWUTILS_DRIVES"), 1);
    for (const auto& [name, value] : extra) ::setenv(name.c_str(), value.c_str(), 1);
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      ::dup2(devnull, 1);
      if (std::getenv("OWREL_CHILD_STDERR") == nullptr) ::dup2(devnull, 2);
    }
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) ::_exit(120);
    self[n] = 0;
    ::execl(self, self, "--gtest_filter=ReliabilityChild.DISABLED_Run", "--gtest_also_run_disabled_tests",
            static_cast<char*>(nullptr));
    ::_exit(121);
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
