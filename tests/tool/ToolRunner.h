// Runs the built owutil as a child process and collects what it did.
//
// The child inherits the test program's hermetic environment (state directory and drive map in
// the test's sandbox, see support/TestEnvironment.h), with drive Z: added for the whole file
// system so that the library can name its own folder and find its modules beside it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/Helpers.h"  // WriteFile, ReadFile

namespace OwTest {

struct ToolResult {
  int status = -1;  // exit status, or -1 when the child did not exit normally
  std::string out;
  std::string err;
};

struct ToolRun {
  std::vector<std::string> args;
  std::string input;                       // standard input
  std::map<std::string, std::string> env;  // added or replaced for this run
  std::string stdoutPath;                  // when set, standard output goes to this existing file (/dev/full)
  // When set, polled while the child runs: the first time it answers true, `signal` is sent.
  std::function<bool()> signalWhen;
  int signal = 0;
};

ToolResult RunTool(const ToolRun& run);
ToolResult RunTool(std::vector<std::string> args, std::string input = std::string(),
                   std::map<std::string, std::string> env = {});

}  // namespace OwTest
