// hex, decimal, uri, special, format-size, format-time, last-day, language, error-text, oem,
// and the demo.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "ToolRunner.h"
#include "support/TestEnvironment.h"

namespace OwTest {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// The codecs and formatters themselves are tested with the library; here, that each command
// reaches them with the argument's UTF-8 bytes, prints the result, and refuses what it must.
TEST(ToolCodecs, CommandsPassUtf8ArgumentsAndPrintTheResult) {
  // Each case gives the command line, the exit status expected (0 when it succeeds, 2 when the
  // argument is refused) and the exact standard output, which stays empty for every refused case.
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
    // Every case has at least two arguments, so args[1] always exists; the pair labels a failing
    // expectation.
    const std::string line = c.args[0] + " " + c.args[1];
    EXPECT_EQ(result.status, c.status) << line << result.err;
    EXPECT_EQ(result.out, c.out) << line;
    // Only refusals check the "owutil: " prefix on standard error; successful runs may write
    // nothing there.
    if (c.status == 2) {
      EXPECT_THAT(result.err, HasSubstr("owutil: ")) << line;
    }
  }
}

TEST(ToolCodecs, DecodingFailureNamesInputAndCauseAndDumpsOnlyWhenVerbose) {
  // Without -v the refusal is one line naming the input and the first bad character, and nothing
  // reaches standard output.
  ToolResult uri = RunTool({"uri", "decode", "%G0"});
  EXPECT_EQ(uri.status, 2);
  EXPECT_EQ(uri.out, "");
  EXPECT_EQ(uri.err, "owutil: Unable to decode URI string '%G0'. 'G' is not a valid hexadecimal character.\n");

  // With -v the same kind of refusal also shows the exception, the exception that caused it and
  // where it was thrown.
  ToolResult verbose = RunTool({"-v", "special", "decode", "%41"});
  EXPECT_EQ(verbose.status, 2);
  EXPECT_THAT(verbose.err, HasSubstr("exception LumoStringUnableToDecodeSpecialCharsInString"));
  EXPECT_THAT(verbose.err, HasSubstr("caused by exception LumoStringInvalidDecodedCharW"));
  EXPECT_THAT(verbose.err, HasSubstr("thrown from "));
}

TEST(ToolInfo, LanguageAndErrorText) {
  ToolRun run;
  run.args = {"language"};
  // LC_ALL and LC_MESSAGES are emptied so that neither outranks LANG; a German LANG then gives id
  // 1031 and code "deu".
  run.env = {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};
  ToolResult german = RunTool(run);
  EXPECT_EQ(german.status, 0) << german.err;
  EXPECT_EQ(german.out, "1031 deu\n");
  // The same run is reused, so the German environment also holds for the --json form.
  run.args.push_back("--json");
  EXPECT_EQ(RunTool(run).out, "{\"id\": 1031, \"code\": \"deu\"}\n");

  ToolResult message = RunTool({"error-text", "0xE0001001"});
  EXPECT_EQ(message.status, 0) << message.err;
  // The %1 insert stays as it is, and the regex allows only one line break, at the end.
  EXPECT_THAT(message.out, MatchesRegex("The backup destination %1 cannot be reached\\. Check[^\n]*\n"));  // one line
  EXPECT_EQ(RunTool({"error-text", "5"}).out, "Access is denied.\n");
  // A code with no message text is a failure (exit 1), not a refused command line (exit 2).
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
  // The JSON form is one object opening with dwMajorVersion on its own indented line and closing
  // with a lone brace.
  EXPECT_THAT(json.out, MatchesRegex("\\{\n  \"dwMajorVersion\": [0-9]+,\n(.|\n)*\n\\}\n"));
  EXPECT_THAT(json.out, HasSubstr("\"szReportName\": \""));
  EXPECT_THAT(json.out, HasSubstr("\"szEmailText5373\": "));
}

TEST(ToolDemo, RunsEveryStepInASandboxAndCleansUp) {
  std::string tmp = MakeTempDirectory("tmp");
  ToolRun run;
  run.args = {"demo"};
  // TMPDIR points at a fresh directory so that the demo's sandbox is made inside it; the final
  // check proves the demo removed everything it made there.
  run.env = {{"TMPDIR", tmp}};
  ToolResult result = RunTool(run);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr("OWUTILS_STATE_DIR=" + tmp));
  EXPECT_THAT(result.out, HasSubstr("demo finished: every step passed"));
  EXPECT_THAT(result.out, ::testing::Not(HasSubstr("FAILED")));
  EXPECT_TRUE(std::filesystem::is_empty(tmp));  // the sandbox is gone
}

}  // namespace
}  // namespace OwTest
