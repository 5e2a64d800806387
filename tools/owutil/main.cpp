// owutil: the command-line face of the OWUtils library, for support engineers and
// administrators: check a key, digest or encrypt a file, read the event log, see which
// language and OEM data a machine uses. Each group of subcommands lives in a source file of
// its own; this file parses the command line, runs the chosen command and turns its failure
// into a message and an exit status.
#include <cstdio>
#include <exception>

#include "Cli.h"
#include "owutils/Exceptions.h"

int main(int argc, char** argv) {
  CLI::App app{"owutil: the command-line tool of the OWUtils library.\n"
               "Paths are native paths. Exit status: 0 success, 1 failure, 2 bad input.",
               "owutil"};
  app.require_subcommand(0, 1);
  app.fallthrough();  // -v / --verbose after the command too
  bool verbose = false, version = false;
  app.add_flag("-v,--verbose", verbose, "on failure, show the library's whole exception text");
  app.add_flag("--version", version, "print the versions of the tool, the library and the OEM record");
  std::string generate;
  app.add_option("--generate", generate, "the manual page or the bash completion (for the build)")->group("");

  owutil::Commands commands;
  owutil::AddDemoCommand(app, commands);
  owutil::AddSecurityCommands(app, commands);
  owutil::AddCodecCommands(app, commands);
  owutil::AddInfoCommands(app, commands);
  owutil::AddEventLogCommands(app, commands);
  owutil::AddRegistryCommands(app, commands);
  app.footer("Run 'owutil COMMAND --help' for the options of a command; 'man owutil' for all of them.");

  if (argc >= 2 && argv[1][0] != '-') {
    try {
      app.get_subcommand(argv[1]);
    } catch (const CLI::OptionNotFound&) {
      std::fprintf(stderr, "owutil: unknown command '%s'\nRun 'owutil --help' for the list of commands.\n", argv[1]);
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "owutil: %s\nRun 'owutil --help' or 'owutil COMMAND --help' for usage.\n", e.what());
    return 2;
  }
  owutil::SetVerbose(verbose);
  if (version && !commands.action) commands.action = owutil::VersionCommand;
  if (!generate.empty() && !commands.action) commands.action = [&app, &generate] { return owutil::GenerateCommand(app, generate); };
  if (!commands.action) {
    std::fprintf(stderr, "owutil: a command is needed\nRun 'owutil --help' for usage.\n");
    return 2;
  }

  int status = 1;
  try {
    status = commands.action();
    owutil::FlushOutput();
  } catch (const owutil::UsageError& e) {
    std::fprintf(stderr, "owutil: %s\n", e.what());
    status = 2;
  } catch (const owutil::Failure& e) {
    std::fprintf(stderr, "owutil: %s\n", e.what());
    status = 1;
  } catch (const LumoException::Exception& e) {
    std::fprintf(stderr, "owutil: %s\n", owutil::Reason(e).c_str());
    status = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "owutil: %s\n", e.what());
    status = 1;
  }
  // Whatever happened, output that did not reach its destination is a failure.
  try {
    owutil::FlushOutput();
  } catch (const owutil::Failure& e) {
    if (status == 0) {  // otherwise the failure has been reported already
      std::fprintf(stderr, "owutil: %s\n", e.what());
      status = 1;
    }
  }
  return status;
}
