/*
 * Runs the built owutil as a child process through fork and execve, with standard input read from
 * a file holding the given text and both outputs sent to files that are read back once the child
 * ends. The child's environment is the test program's own, with each entry of run.env replacing or
 * adding its name, and Z mapped to the root appended to the drive map unless the run sets that map
 * itself. The short RunTool form packs its arguments into a ToolRun and takes the same path. A
 * child that fails before running the tool ends with status 126 (files or dup2) or 127 (execve).
 */
#include "ToolRunner.h"

#include <fcntl.h>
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

// Turns a failed system call into an exception carrying errno's text.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

ToolResult RunTool(const ToolRun& run) {
  // Standard input and both outputs are files, so that nothing needs draining while it runs.
  const std::string dir = MakeTempDirectory("run");
  const std::string input = WriteFile(dir + "/in", run.input), err = WriteFile(dir + "/err", "");
  const std::string out = run.stdoutPath.empty() ? WriteFile(dir + "/out", "") : run.stdoutPath;

  std::map<std::string, std::string> env = run.env;
  const char* drives = std::getenv("OWUTILS_DRIVES");
  // The inherited drive map, or an empty one when unset, gains Z mapped to the root.
  if (env.count("OWUTILS_DRIVES") == 0) env["OWUTILS_DRIVES"] = std::string(drives != nullptr ? drives : "") + ";Z=/";
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // Inherited entries whose name run.env sets are dropped, so that each name appears once.
    if (env.count(entry.substr(0, entry.find('='))) == 0) environment.push_back(entry);
  }
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  std::vector<char*> envp, argv;
  // These pointers point into environment and args, which are not changed again, so they stay
  // valid up to execve.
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
    // The output file is opened without O_CREAT, so it must exist already, as a stdoutPath must.
    const int in = open(input.c_str(), O_RDONLY), output = open(out.c_str(), O_WRONLY);
    const int error = open(err.c_str(), O_WRONLY);
    if (in < 0 || output < 0 || error < 0 || dup2(in, 0) < 0 || dup2(output, 1) < 0 || dup2(error, 2) < 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // Polled until it ends, so that `signalWhen` can signal it once.
  int status = 0;
  // Without signalWhen, signalled starts true and waitpid blocks; otherwise it polls with WNOHANG
  // every millisecond until the predicate first answers true, sends the signal, and then blocks.
  for (bool signalled = !run.signalWhen; waitpid(pid, &status, signalled ? 0 : WNOHANG) != pid;) {
    if (!signalled && run.signalWhen()) {
      kill(pid, run.signal);
      signalled = true;
    }
    usleep(1000);
  }
  ToolResult result;
  // A child ended by a signal gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Output sent to stdoutPath is not read back.
  result.out = run.stdoutPath.empty() ? ReadFile(out) : "";
  result.err = ReadFile(err);
  return result;
}

ToolResult RunTool(std::vector<std::string> args, std::string input, std::map<std::string, std::string> env) {
  ToolRun run;
  run.args = std::move(args);
  run.input = std::move(input);
  run.env = std::move(env);
  return RunTool(run);
}

}  // namespace OwTest
