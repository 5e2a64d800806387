// encrypt-file / decrypt-file with their journal: a run stopped by SIGINT or SIGTERM exits 130 or
// 143 and says how to resume, --status tells how far it got, the same command finishes it; only
// regular files are processed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "ToolRunner.h"
#include "support/TestEnvironment.h"

namespace OwTest {
namespace {

using ::testing::HasSubstr;

TEST(ToolFileJournal, SignalStopsTheRunAndTheSameCommandFinishesIt) {
  const std::string dir = MakeTempDirectory();
  std::string content(12 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4093);
  for (const auto& [signal, code] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    SCOPED_TRACE(code);
    const std::string file = WriteFile(dir + "/big.bin", content);
    const std::vector<std::string> encrypt = {"encrypt-file", "-t", "aes128", "-k", "k", file};
    ToolRun run;  // stopped once the journal exists: the run is under way then
    run.args = encrypt;
    run.signalWhen = [&] { return std::filesystem::exists(file + ".owjournal"); };
    run.signal = signal;
    ToolResult stopped = RunTool(run);
    ASSERT_EQ(stopped.status, code) << stopped.err;
    EXPECT_THAT(stopped.err, HasSubstr("big.bin: stopped after "));
    EXPECT_THAT(stopped.err, HasSubstr("Run the same command again to finish."));

    ToolResult status = RunTool({"encrypt-file", "--status", file});
    EXPECT_EQ(status.status, 0);
    EXPECT_THAT(status.out, HasSubstr("big.bin: unfinished encryption with aes128, "));
    EXPECT_THAT(status.out, HasSubstr(" of 12.0 MiB done ("));

    // Neither the plain form nor the other direction touches a file with a journal.
    ToolResult plain = RunTool({"encrypt-file", "--no-journal", "-t", "aes128", "-k", "k", file});
    EXPECT_EQ(plain.status, 1);
    EXPECT_THAT(plain.err, HasSubstr("run without --no-journal to finish it"));
    ToolResult other = RunTool({"decrypt-file", "-t", "aes128", "-k", "k", file});
    EXPECT_EQ(other.status, 1);
    EXPECT_THAT(other.err, HasSubstr("run encrypt-file to finish it first"));
    ToolResult wrongKey = RunTool({"encrypt-file", "-t", "aes128", "-k", "K", file});
    EXPECT_EQ(wrongKey.status, 1);
    EXPECT_THAT(wrongKey.err, HasSubstr("made with type aes128 and maybe another key"));

    ToolResult resumed = RunTool(encrypt);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_FALSE(std::filesystem::exists(file + ".owjournal"));
    EXPECT_EQ(RunTool({"encrypt-file", "--status", file}).out, file + ": no journal\n");
    ASSERT_EQ(RunTool({"decrypt-file", "-t", "aes128", "-k", "k", "--no-journal", file}).status, 0);
    EXPECT_EQ(ReadFile(file), content);
  }
}

TEST(ToolFileJournal, OnlyRegularFilesAreOpened) {
  const std::string dir = MakeTempDirectory();
  const std::string file = WriteFile(dir + "/data.bin", std::string(64, 'd'));
  std::filesystem::create_symlink(file, dir + "/link.bin");
  ::mkfifo((dir + "/pipe").c_str(), 0600);
  for (const auto& [path, kind] : {std::pair{dir, "a directory"}, std::pair{dir + "/link.bin", "a symbolic link"},
                                   std::pair{dir + "/pipe", "a pipe"}, std::pair{std::string("/dev/null"), "a device"}}) {
    ToolResult result = RunTool({"encrypt-file", "-t", "aes128", "-k", "k", file, path});
    EXPECT_EQ(result.status, 2) << path;
    EXPECT_THAT(result.err, HasSubstr(std::string(kind) + ", not a regular file"));
    EXPECT_EQ(ReadFile(file), std::string(64, 'd'));  // nothing was done, not even to the good file
  }
}

}  // namespace
}  // namespace OwTest
