#include "ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace OwTest {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// A pseudo-terminal pair: the child writes to the secondary side, the test reads the primary.
void OpenTerminal(int& primary, int& secondary) {
  primary = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  Check(primary >= 0, "posix_openpt");
  Check(grantpt(primary) == 0 && unlockpt(primary) == 0, "grantpt");
  secondary = open(ptsname(primary), O_RDWR | O_NOCTTY | O_CLOEXEC);
  Check(secondary >= 0, "open pts");
}

}  // namespace

ToolResult RunTool(const ToolRun& run) {
  // Standard input comes from a file, so that only the two outputs need draining.
  const std::string input = WriteFile(MakeTempDirectory("stdin") + "/in", run.input);
  int out[2], err[2];
  Check(pipe2(out, O_CLOEXEC) == 0, "pipe");
  if (run.stderrTerminal) {
    OpenTerminal(err[0], err[1]);
  } else {
    Check(pipe2(err, O_CLOEXEC) == 0, "pipe");
  }

  std::map<std::string, std::string> env = run.env;
  const char* drives = std::getenv("OWUTILS_DRIVES");
  if (env.count("OWUTILS_DRIVES") == 0) env["OWUTILS_DRIVES"] = std::string(drives != nullptr ? drives : "") + ";Z=/";
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (env.count(entry.substr(0, entry.find('='))) == 0) environment.push_back(entry);
  }
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  std::vector<char*> envp, argv;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = OWUTIL_PATH;
  argv.push_back(program.data());
  std::vector<std::string> args = run.args;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  Check(pid >= 0, "fork");
  if (pid == 0) {
    const int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int output = run.stdoutPath.empty() ? out[1] : open(run.stdoutPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (in < 0 || output < 0 || dup2(in, 0) < 0 || dup2(output, 1) < 0 || dup2(err[1], 2) < 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);

  // Drain both outputs together, so that neither pipe fills up.
  ToolResult result;
  int fds[2] = {out[0], err[0]};
  bool signalled = !run.signalWhen;
  for (int idle = 0; fds[0] >= 0 || fds[1] >= 0;) {
    if (!signalled && run.signalWhen()) {
      kill(pid, run.signal);
      signalled = true;
    }
    pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    int ready = poll(polled, 2, signalled ? 60000 : 1);
    if (ready < 0 || (ready == 0 && (signalled || ++idle > 60000))) break;
    for (int i = 0; i < 2; ++i) {
      if (polled[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = read(fds[i], buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      } else {  // end of file, or EIO once the terminal's writer has gone
        close(fds[i]);
        fds[i] = -1;
      }
    }
  }
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ToolResult RunTool(std::vector<std::string> args, std::string input) {
  ToolRun run;
  run.args = std::move(args);
  run.input = std::move(input);
  return RunTool(run);
}

}  // namespace OwTest
