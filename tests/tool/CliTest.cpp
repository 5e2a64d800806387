// The command line itself (help, the manual page and completion, unknown commands and options,
// exit statuses, key options) and the commands without state: hex, decimal, uri, special,
// format-size, format-time, last-day, language, error-text, oem and the demo.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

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

// The manual page and the completion are made from the command tree at build time.
TEST(ToolCli, HelpManualPageAndCompletionCoverEveryCommand) {
  const std::vector<std::string> commands = {
      "demo",           "types",          "digest",         "encrypt-file",    "decrypt-file",   "encrypt-string",
      "decrypt-string", "make-code",      "verify-key",     "hex encode",      "hex decode",     "decimal",
      "uri encode",     "uri decode",     "special encode", "special decode",  "format-size",    "format-time",
      "last-day",       "language",       "error-text",     "oem",             "eventlog write", "eventlog read",
      "eventlog clear", "registry get",   "registry set",   "registry delete", "registry list",  "registry export",
      "registry import"};
  const ToolResult top = RunTool({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_EQ(top.err, "");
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
  std::string dir = MakeTempDirectory();
  WriteFile(dir + "/run.sh", script);
  std::string out = dir + "/out";
  EXPECT_EQ(std::system(("bash " + dir + "/run.sh > " + out).c_str()), 0);
  EXPECT_EQ(ReadFile(out), "registry\nexport\n--recursive\n\n");
}

TEST(ToolCli, VersionNamesToolLibraryAndOemRecord) {
  ToolResult result = RunTool({"--version"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, MatchesRegex("owutil [0-9.]+\nOWUtils library [0-9.]+ \\(.*libOWUtils.*\\)\n"
                                                  "OEM record [0-9]+\\.[0-9]+ build [0-9]+\n"));
}

TEST(ToolCli, FailedWriteToStandardOutputFails) {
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
    ToolResult result = RunTool(args);
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_EQ(result.status, 2) << line << "\n" << result.err;
    EXPECT_THAT(result.err, HasSubstr("owutil: ")) << line;
    EXPECT_EQ(result.out, "") << line;
  }
  EXPECT_THAT(RunTool({"uri", "encode", "\xff\xfe"}).err, HasSubstr("not valid UTF-8"));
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
      {{encrypt, "-t", "bogus", "-k", key, "x"}, "", ""},
      {{"verify-key", "-e", "9", "-k", key, "-c", "not-hex"}, "", ""},
      {{encrypt, "-t", "aes128", "x"}, "", "a key is needed"},
      {{encrypt, "-t", "aes128", "-k", "", "x"}, "", "empty"},
      {{encrypt, "-t", "aes128", "--key-file", dir + "/missing", "x"}, "", "cannot be found"},
      {{encrypt, "-t", "aes128", "--key-file", dir, "x"}, "", "directory"},
      {{encrypt, "-t", "aes128", "--key-stdin", "x"}, std::string("ab\0cd\n", 6), "NUL"},
      {{encrypt, "-t", "aes128", "--key-file", WriteFile(dir + "/nul", std::string("ab\0cd", 5)), "x"}, "", "NUL"},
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

TEST(ToolCli, KeyFileOthersCanReadIsUsedWithAWarning) {
  std::string key = WriteFile(MakeTempDirectory() + "/key", "k\n");
  for (mode_t mode : {0600, 0640}) {
    ASSERT_EQ(chmod(key.c_str(), mode), 0);
    ToolResult result = RunTool({"encrypt-string", "-t", "aes128", "--key-file", key, "x"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err.find("can be read by other users") != std::string::npos, mode != 0600) << std::oct << mode;
  }
}

TEST(ToolCli, ReducedStrengthSaysWhichCipherItReallyUses) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"aes256", "aes256 is replaced by Blowfish with a 56-bit key"},
      {"blowfish", "blowfish uses Blowfish with a 32-bit key"},
      {"des", "des uses single DES with a 40-bit key"},
      {"des2", "des2 uses single DES with a 56-bit key"},
  };
  for (const auto& [type, notice] : cases) {
    ToolResult result = RunTool({"encrypt-string", "-t", type, "-k", "k", "--reduced", "x"});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.err, HasSubstr("--reduced: " + notice));
  }
  EXPECT_EQ(RunTool({"encrypt-string", "-t", "aes256", "-k", "k", "x"}).err, "");
}

// The codecs and formatters themselves are tested with the library; here, that each command
// reaches them with the argument's UTF-8 bytes, prints the result, and refuses what it must.
TEST(ToolCodecs, CommandsPassUtf8ArgumentsAndPrintTheResult) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"hex", "encode", "K\xc3\xb6ln"}, 0, "4bc3b66c6e\n"},
      {{"hex", "decode", "4BC3b66c6e"}, 0, "K\xc3\xb6ln\n"},
      {{"hex", "encode", ""}, 0, "\n"},
      {{"hex", "decode", "abc"}, 2, ""},  // odd number of digits
      {{"hex", "decode", "zz"}, 2, ""},   // not hex (the codec itself would read 0)
      {{"decimal", "AB\x07"}, 0, "065066007\n"},
      {{"uri", "encode", "\xc3\xa9 "}, 0, "%C3%A9%20\n"},
      {{"special", "encode", "\xc3\xbc/!"}, 0, "\xc3\xbc%2F%21\n"},
      {{"format-size", "5368709120"}, 0, "5.00 GB\n"},  // beyond 32 bits
      {{"format-size", "-5000"}, 0, "-4 KB\n"},         // a negative number is a value, not an option
      {{"format-size", "99999999999999999999"}, 2, ""},
      {{"format-time", "0"}, 0, "\n"},  // no time
      {{"format-time", "253402300800"}, 2, ""},
      {{"last-day", "2", "2024"}, 0, "29\n"},
  };
  for (const auto& c : cases) {
    ToolResult result = RunTool(c.args);
    const std::string line = c.args[0] + " " + c.args[1];
    EXPECT_EQ(result.status, c.status) << line << result.err;
    EXPECT_EQ(result.out, c.out) << line;
    if (c.status == 2) {
      EXPECT_THAT(result.err, HasSubstr("owutil: ")) << line;
    }
  }
}

TEST(ToolCodecs, DecodingFailureNamesInputAndCauseAndDumpsOnlyWhenVerbose) {
  ToolResult uri = RunTool({"uri", "decode", "%G0"});
  EXPECT_EQ(uri.status, 2);
  EXPECT_EQ(uri.out, "");
  EXPECT_EQ(uri.err, "owutil: Unable to decode URI string '%G0'. 'G' is not a valid hexadecimal character.\n");

  ToolResult verbose = RunTool({"-v", "special", "decode", "%41"});
  EXPECT_EQ(verbose.status, 2);
  EXPECT_THAT(verbose.err, HasSubstr("exception LumoStringUnableToDecodeSpecialCharsInString"));
  EXPECT_THAT(verbose.err, HasSubstr("caused by exception LumoStringInvalidDecodedCharW"));
  EXPECT_THAT(verbose.err, HasSubstr("thrown from "));
}

TEST(ToolInfo, LanguageAndErrorText) {
  ToolRun run;
  run.args = {"language"};
  run.env = {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};
  ToolResult german = RunTool(run);
  EXPECT_EQ(german.status, 0) << german.err;
  EXPECT_EQ(german.out, "1031 deu\n");
  run.args.push_back("--json");
  EXPECT_EQ(RunTool(run).out, "{\"id\": 1031, \"code\": \"deu\"}\n");

  ToolResult message = RunTool({"error-text", "0xE0001001"});
  EXPECT_EQ(message.status, 0) << message.err;
  EXPECT_THAT(message.out, MatchesRegex("The backup destination %1 cannot be reached\\. Check[^\n]*\n"));  // one line
  EXPECT_EQ(RunTool({"error-text", "5"}).out, "Access is denied.\n");
  ToolResult none = RunTool({"error-text", "0x7FFFFFF0"});
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.err, HasSubstr("no message text"));
}

TEST(ToolInfo, OemRecordAsTextAndJson) {
  ToolResult text = RunTool({"oem"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, MatchesRegex("version: [0-9]+\\.[0-9]+ build [0-9]+\n(.|\n)*szReportName: (.|\n)*"));
  ToolResult json = RunTool({"oem", "--json"});
  ASSERT_EQ(json.status, 0);
  EXPECT_THAT(json.out, MatchesRegex("\\{\n  \"dwMajorVersion\": [0-9]+,\n(.|\n)*\n\\}\n"));
  EXPECT_THAT(json.out, HasSubstr("\"szReportName\": \""));
  EXPECT_THAT(json.out, HasSubstr("\"szEmailText5373\": "));
}

TEST(ToolDemo, RunsEveryStepInASandboxAndCleansUp) {
  std::string tmp = MakeTempDirectory("tmp");
  ToolRun run;
  run.args = {"demo"};
  run.env = {{"TMPDIR", tmp}};
  ToolResult result = RunTool(run);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr("OWUTILS_STATE_DIR=" + tmp));
  EXPECT_THAT(result.out, HasSubstr("demo finished: every step passed"));
  EXPECT_THAT(result.out, Not(HasSubstr("FAILED")));
  EXPECT_TRUE(std::filesystem::is_empty(tmp));  // the sandbox is gone
}

}  // namespace
}  // namespace OwTest
