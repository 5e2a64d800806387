// The command line itself (help, the manual page and completion, unknown commands and options,
// exit statuses, key options) and the commands without state: hex, decimal, uri, special,
// format-size, format-time, last-day, language, error-text, oem and the demo.
#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include <cstdlib>
#include <filesystem>

#include "ToolRunner.h"
#include "support/TestEnvironment.h"

namespace OwTest {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// The help, the manual page and the completion are made from the command tree at build time.
TEST(ToolCli, HelpManualPageAndCompletionFollowTheCommandTree) {
  // The first, a grouped one and the last of each group: the tree is walked the same way for all.
  const std::vector<std::string> commands = {"demo", "hex decode", "registry import", "oem", "eventlog clear"};
  const ToolResult top = RunTool({"--help"});
  EXPECT_EQ(top.status, 0) << top.err;
  const std::string man = ReadFile(OWUTIL_DOCS_DIR "/owutil.1");
  ASSERT_THAT(man, HasSubstr(".SH EXIT STATUS"));
  for (const std::string& command : commands) {
    EXPECT_THAT(top.out, HasSubstr("  " + command.substr(0, command.find(' ')) + " "));
    std::string title;
    for (char c : ".SS \"owutil " + command) title += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_THAT(man, HasSubstr(title));
  }
  EXPECT_THAT(man, HasSubstr("\\fB\\-\\-recursive\\fR"));

  const std::string script = std::string("source ") + OWUTIL_DOCS_DIR "/owutil.bash; words() { "
      "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _owutil; echo \"${COMPREPLY[*]}\"; }; "
      "words owutil reg; words owutil -v registry ex; words owutil digest --rec; words owutil digest --key-file ''";
  const std::string dir = MakeTempDirectory();
  EXPECT_EQ(std::system(("bash " + WriteFile(dir + "/run.sh", script) + " > " + dir + "/out").c_str()), 0);
  EXPECT_EQ(ReadFile(dir + "/out"), "registry\nexport\n--recursive\n\n");
}

// --version names tool, library and OEM record; a failed write to standard output fails the run.
TEST(ToolCli, VersionAndFailedWriteToStandardOutput) {
  ToolResult version = RunTool({"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_THAT(version.out, MatchesRegex("owutil [0-9.]+\nOWUtils library [0-9.]+ \\(.*libOWUtils.*\\)\n"
                                        "OEM record [0-9]+\\.[0-9]+ build [0-9]+\n"));
  ToolRun run;
  run.args = {"digest", "--string", "abc"};
  run.stdoutPath = "/dev/full";
  ToolResult result = RunTool(run);
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.err, HasSubstr("cannot write to standard output"));
}

// One row for each check of its own in the tool (the same check for another option is left out).
TEST(ToolCli, BadCommandLinesExitWithTwoAndAMessage) {
  const std::vector<std::vector<std::string>> bad = {
      {},                                      // no command
      {"bogus"},                               // unknown command
      {"types", "--bogus"},                    // unknown option
      {"hex"},                                 // group without its subcommand
      {"encrypt-string", "-k", "x", "text"},   // missing -t
      {"last-day", "13", "2024"},              // month out of range
      {"format-size", "12kb"},                 // not a number
      {"format-size", "99999999999999999999"},
      {"format-time", "253402300800"},
      {"hex", "decode", "abc"},  // odd number of digits
      {"hex", "decode", "zz"},   // not hex (the codec itself would read 0)
      {"digest", "-t", "aes128", "--string", "x"},  // a cipher is not a digest
      {"digest", "-t", "sha3", "--string", "x"},    // unknown type
      {"verify-key", "-e", "12", "-k", "k", "-c", "00"},
      {"digest", ""},                            // empty file name
      {"digest", "--quiet", "-"},                // --quiet without --check
      {"digest", "-c", "--string", "x"},
      {"digest", "--string", "abc", "file"},
      {"encrypt-file", "-t", "md5", "-k", "k", "file"},  // a digest is not a cipher
      {"decrypt-string", "-t", "aes128", "-k", "k", "xyz0"},
      {"decrypt-string", "-t", "aes128", "-k", "k", "abc"},
      {"encrypt-string", "-t", "aes128", "-k", "k", ""},
      {"uri", "encode", "\xff\xfe"},  // not UTF-8
      {"eventlog", "read", "--since", "yesterday"},
      {"eventlog", "read", "--log", "Setup"},
      {"eventlog", "write", "--source", std::string(120000, 's'), "x"},
      {"eventlog", "write", "--source", "", "x"},
      {"eventlog", "write", "--source", "S", "--type", "fatal", "x"},
      {"eventlog", "write", "--source", "S", "--message-file", "/nonexistent/messages.so", "x"},
      {"registry", "get", "Software\\X", "V"},  // no hive
      {"registry", "set", "HKCU\\X", "V", "12", "--type", "qword"},
      {"registry", "set", "HKCU\\X", "V", "0x100000000", "--type", "dword"},
      {"registry", "set", "HKCU", "V", "1"},  // a value right in the hive
      {"registry", "set", "HKCU\\A\\\\B", "V", "1"},  // an empty key name
      {"registry", "delete", "HKCU\\X", ""},     // an empty value name is not the whole key
      {"registry", "delete", "HKCU\\X", "V", "--key"},
      {"registry", "delete", "HKLM", "--key"},
      {"registry", "delete", "HKCU\\X", "--recursive", "V"},
      {"registry", "import", ""},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(testing::PrintToString(args));
    ToolResult result = RunTool(args);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_THAT(result.err, HasSubstr("owutil: "));
    EXPECT_EQ(result.out, "");
  }
}

// Key options are exclusive and required; a key must be non-empty, at most 64 KiB and free of
// NUL; a refused key is never echoed, nor is the key of a run refused for another reason.
TEST(ToolCli, KeyOptionsAreCheckedAndTheKeyNeverEchoed) {
  const std::string key = "Sup3rSecretKeyText", big(64 * 1024 + 1, 'k');
  const std::string dir = MakeTempDirectory(), keyFile = WriteFile(dir + "/key.txt", key + "\n");
  const std::string encrypt = "encrypt-string";
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string message;  // beside "owutil: "
  } runs[] = {
      {{encrypt, "-t", "aes128", "-k", key, "--key-file", keyFile, "x"}, "", ""},
      {{"verify-key", "-e", "9", "-k", key, "-c", "not-hex"}, "", ""},
      {{encrypt, "-t", "aes128", "x"}, "", "a key is needed"},
      {{encrypt, "-t", "aes128", "-k", "", "x"}, "", "empty"},
      {{encrypt, "-t", "aes128", "--key-file", dir + "/missing", "x"}, "", "cannot be found"},
      {{encrypt, "-t", "aes128", "--key-file", dir, "x"}, "", "directory"},
      {{encrypt, "-t", "aes128", "--key-stdin", "x"}, std::string("ab\0cd\n", 6), "NUL"},
      {{encrypt, "-t", "aes128", "--key-stdin", "x"}, big, "longer than 64 KiB"},
      {{encrypt, "-t", "aes128", "-k", big, "x"}, "", "longer than 64 KiB"},
  };
  for (const auto& run : runs) {
    ToolResult result = RunTool(run.args, run.input);
    EXPECT_EQ(result.status, 2) << run.message << ": " << result.err;
    EXPECT_THAT(result.err, AllOf(HasSubstr("owutil: "), HasSubstr(run.message)));
    EXPECT_THAT(result.err, Not(HasSubstr(key)));
    EXPECT_THAT(result.out, Not(HasSubstr(key)));
  }
}

// The codecs and formatters themselves are tested with the library; here, that each command
// reaches them with the argument's UTF-8 bytes, prints the result, and refuses what it must.
TEST(ToolCodecs, CommandsPassUtf8ArgumentsAndPrintTheResult) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"hex", "encode", "K\xc3\xb6ln"}, "4bc3b66c6e\n"},
      {{"hex", "decode", "4BC3b66c6e"}, "K\xc3\xb6ln\n"},
      {{"decimal", "AB\x07"}, "065066007\n"},
      {{"uri", "encode", "\xc3\xa9 "}, "%C3%A9%20\n"},
      {{"special", "encode", "\xc3\xbc/!"}, "\xc3\xbc%2F%21\n"},
      {{"format-size", "5368709120"}, "5.00 GB\n"},  // beyond 32 bits
      {{"format-size", "-5000"}, "-4 KB\n"},         // a negative number is a value, not an option
      {{"last-day", "2", "2024"}, "29\n"},
  };
  for (const auto& [args, out] : cases) {
    ToolResult result = RunTool(args);
    EXPECT_EQ(result.status, 0) << args[0] << " " << args[1] << result.err;
    EXPECT_EQ(result.out, out) << args[0] << " " << args[1];
  }
  // A decoding failure names input and cause, and dumps the exception only when verbose.
  EXPECT_EQ(RunTool({"uri", "decode", "%G0"}).err,
            "owutil: Unable to decode URI string '%G0'. 'G' is not a valid hexadecimal character.\n");
  ToolResult verbose = RunTool({"-v", "special", "decode", "%41"});
  EXPECT_EQ(verbose.status, 2);
  EXPECT_THAT(verbose.err, HasSubstr("exception LumoStringUnableToDecodeSpecialCharsInString"));
  EXPECT_THAT(verbose.err, HasSubstr("caused by exception LumoStringInvalidDecodedCharW"));
  EXPECT_THAT(verbose.err, HasSubstr("thrown from "));
}

TEST(ToolInfo, LanguageErrorTextAndOemRecord) {
  const std::map<std::string, std::string> german = {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};
  EXPECT_EQ(RunTool({"language"}, "", german).out, "1031 deu\n");
  EXPECT_EQ(RunTool({"language", "--json"}, "", german).out, "{\"id\": 1031, \"code\": \"deu\"}\n");

  EXPECT_THAT(RunTool({"error-text", "0xE0001001"}).out,
              MatchesRegex("The backup destination %1 cannot be reached\\. Check[^\n]*\n"));  // one line
  ToolResult none = RunTool({"error-text", "0x7FFFFFF0"});
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.err, HasSubstr("no message text"));
  EXPECT_THAT(RunTool({"oem"}).out,
              MatchesRegex("version: [0-9]+\\.[0-9]+ build [0-9]+\n(.|\n)*szReportName: (.|\n)*"));
  EXPECT_THAT(RunTool({"oem", "--json"}).out,
              MatchesRegex("\\{\n  \"dwMajorVersion\": [0-9]+,\n(.|\n)*\n  \"szEmailText5373\": (.|\n)*\n\\}\n"));
}

TEST(ToolDemo, RunsEveryStepInASandboxAndCleansUp) {
  std::string tmp = MakeTempDirectory("tmp");
  ToolResult result = RunTool({"demo"}, "", {{"TMPDIR", tmp}});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr("OWUTILS_STATE_DIR=" + tmp));
  EXPECT_THAT(result.out, HasSubstr("demo finished: every step passed"));
  EXPECT_TRUE(std::filesystem::is_empty(tmp));  // the sandbox is gone
}

}  // namespace
}  // namespace OwTest
