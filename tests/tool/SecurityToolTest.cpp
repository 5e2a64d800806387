// types, digest, encrypt-file, decrypt-file (with their journal), encrypt-string,
// decrypt-string, make-code, verify-key. The digests and ciphers themselves are the library's
// (secure/CatalogueTest); here, what the commands make of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <tuple>

#include "ToolRunner.h"
#include "support/TestEnvironment.h"

namespace OwTest {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

const std::string kSha1Abc = "a9993e364706816aba3e25717850c26c9cd0d89d";  // FIPS 180-1, appendix A
const std::string kSha1Empty = "da39a3ee5e6b4b0d3255bfef95601890afd80709";  // FIPS 180-4 examples

TEST(ToolTypes, ListsEveryCodeWithNameKeyBitsBlockAndDisplayName) {
  ToolResult result = RunTool({"types"});
  ASSERT_EQ(result.status, 0) << result.err;
  // A head line, then one line per code: code, name, key bits, block or digest bytes, display name.
  EXPECT_THAT(result.out, HasSubstr("\n13    aes256           256     16  256-bit AES\n"));
  EXPECT_THAT(result.out, HasSubstr("\n30    crc32              -      4  (digest of 32 bits)\n"));
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 18);

  ToolResult json = RunTool({"types", "--json"});
  EXPECT_THAT(json.out, HasSubstr("\n  {\"code\": 13, \"name\": \"aes256\", \"kind\": \"cipher\", \"keyBits\": 256, "
                                  "\"blockBytes\": 16, \"displayName\": \"256-bit AES\"},\n"));
  EXPECT_THAT(json.out, HasSubstr("\n  {\"code\": 30, \"name\": \"crc32\", \"kind\": \"digest\", \"keyBits\": null, "
                                  "\"blockBytes\": 4, \"displayName\": null}\n]\n"));
}

// Types by name in any case or by code; --string digests the text's UTF-8 bytes, as standard
// input would.
TEST(ToolDigest, StringsByTypeNameOrCode) {
  EXPECT_EQ(RunTool({"digest", "--string", "abc"}).out, kSha1Abc + "\n");
  EXPECT_EQ(RunTool({"digest", "-t", "20", "--string", "abc"}).out, kSha1Abc + "\n");
  EXPECT_EQ(RunTool({"digest", "-t", "MD5", "--string", "K\xc3\xb6ln"}).out.substr(0, 32),
            RunTool({"digest", "-t", "md5"}, "K\xc3\xb6ln").out.substr(0, 32));
  EXPECT_EQ(RunTool({"digest", "--json", "--string", "abc"}).out,
            "{\"type\": \"sha1\", \"results\": [\n  {\"name\": null, \"digest\": \"" + kSha1Abc + "\"}\n]}\n");
}

// As sha1sum prints; a failing file gives its reason and exit status 1, the others are digested.
TEST(ToolDigest, FilesStandardInputAndTreesPrintLikeSha1sumAndFailingFilesSayWhy) {
  std::string dir = MakeTempDirectory();
  std::string abc = WriteFile(dir + "/abc.txt", "abc");
  std::string empty = WriteFile(dir + "/empty", "");
  ToolResult result = RunTool({"digest", abc, "-", empty}, "abc");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kSha1Abc + "  " + abc + "\n" + kSha1Abc + "  -\n" + kSha1Empty + "  " + empty + "\n");
  EXPECT_EQ(result.err, "");  // no progress display: standard error is not a terminal

  ToolResult failing = RunTool({"digest", dir + "/missing.txt", abc, dir});
  EXPECT_EQ(failing.status, 1);
  EXPECT_THAT(failing.err, HasSubstr("missing.txt: cannot digest the file: The file cannot be found.\n"));
  EXPECT_THAT(failing.err, HasSubstr(dir + ": cannot digest the file: it is a directory"));
  EXPECT_EQ(failing.out, kSha1Abc + "  " + abc + "\n");

  // A tree: files in name order below the directory as given, links neither followed nor digested.
  std::filesystem::create_directories(dir + "/tree/sub");
  WriteFile(dir + "/tree/b", "abc");
  WriteFile(dir + "/tree/sub/a", "");
  std::filesystem::create_symlink(dir + "/tree/b", dir + "/tree/link");
  ToolResult tree = RunTool({"digest", "-r", dir + "/tree/"});
  EXPECT_EQ(tree.status, 0) << tree.err;
  EXPECT_EQ(tree.out, kSha1Abc + "  " + dir + "/tree/b\n" + kSha1Empty + "  " + dir + "/tree/sub/a\n");
}

// As sha1sum -c: "NAME: OK" or "NAME: FAILED" on standard output, warnings on standard error.
TEST(ToolDigest, CheckReadsDigestListsLikeSha1sum) {
  std::string dir = MakeTempDirectory();
  std::string a = WriteFile(dir + "/a", "abc"), b = WriteFile(dir + "/b", "x");
  ToolResult list = RunTool({"digest", "-t", "md5", a, b});
  ASSERT_EQ(list.status, 0);
  std::string sums = WriteFile(dir + "/sums", list.out);
  ToolResult good = RunTool({"digest", "-t", "md5", "-c", sums});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, a + ": OK\n" + b + ": OK\n");

  WriteFile(b, "changed");
  WriteFile(sums, list.out + "not a digest line\n00000000000000000000000000000000 *" + dir + "/gone\n");
  struct Case {
    std::vector<std::string> flags;
    std::string out;
    bool warnings;
  };
  const std::string failed = b + ": FAILED\n" + dir + "/gone: FAILED open or read\n";
  const std::vector<Case> cases = {
      {{}, a + ": OK\n" + failed, true}, {{"--quiet"}, failed, true}, {{"--status"}, "", false}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"digest", "-t", "md5", "--check", sums};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    ToolResult result = RunTool(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err.find("WARNING: 1 line is improperly formatted") != std::string::npos, c.warnings);
  }
  ToolResult wrongType = RunTool({"digest", "-t", "sha1", "-c", sums});  // md5 lines are not sha1 lines
  EXPECT_EQ(wrongType.status, 1);
  EXPECT_THAT(wrongType.err, HasSubstr("no properly formatted sha1 checksum lines found"));
}

// In place, same length, every file named; the key file's line end and the lines after the
// first on standard input are not part of the key; a key file others can read is used with a warning.
TEST(ToolFiles, EncryptThenDecryptRestoresEveryFileAndKeepsTheLength) {
  std::string dir = MakeTempDirectory();
  const std::string a = std::string(20485, 'a') + "tail", b = "short";  // b is less than one block
  std::string fileA = WriteFile(dir + "/a.bin", a), fileB = WriteFile(dir + "/b.bin", b);
  std::string keyFile = WriteFile(dir + "/key", "file key\r\n");
  ASSERT_EQ(chmod(keyFile.c_str(), 0640), 0);
  ToolResult enc = RunTool({"encrypt-file", "-t", "aes256", "--key-file", keyFile, fileA, fileB});
  ASSERT_EQ(enc.status, 0) << enc.err;
  EXPECT_EQ(enc.out, "");
  EXPECT_THAT(enc.err, HasSubstr("can be read by other users"));
  const std::string encrypted = ReadFile(fileA);
  EXPECT_EQ(encrypted.size(), a.size());
  EXPECT_NE(encrypted, a);
  EXPECT_EQ(ReadFile(fileB), b);
  ToolResult dec = RunTool({"decrypt-file", "-t", "13", "--key-stdin", fileA, fileB}, "file key\nignored\n");
  ASSERT_EQ(dec.status, 0) << dec.err;
  EXPECT_EQ(ReadFile(fileA), a);
}

// Anything but a regular file refuses the whole run; a missing file fails alone (exit 1).
TEST(ToolFiles, OnlyRegularFilesAreOpenedAndAMissingOneFailsAlone) {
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
  ToolResult missing = RunTool({"encrypt-file", "-t", "aes128", "-k", "k", dir + "/missing", file});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("missing: cannot encrypt the file (no such file)"));
  EXPECT_NE(ReadFile(file), std::string(64, 'd'));  // the good one was still processed
}

// A run stopped by SIGINT or SIGTERM exits 130 or 143 and says how to resume, --status tells how
// far it got, other commands leave the file alone, and the same command finishes it.
TEST(ToolFiles, SignalStopsTheRunAndTheSameCommandFinishesIt) {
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

    // The plain form does not touch a file with a journal (another key or direction is refused
    // by the journal itself).
    ToolResult plain = RunTool({"encrypt-file", "--no-journal", "-t", "aes128", "-k", "k", file});
    EXPECT_EQ(plain.status, 1);
    EXPECT_THAT(plain.err, HasSubstr("run without --no-journal to finish it"));

    ToolResult resumed = RunTool(encrypt);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_FALSE(std::filesystem::exists(file + ".owjournal"));
    EXPECT_EQ(RunTool({"encrypt-file", "--status", file}).out, file + ": no journal\n");
    ASSERT_EQ(RunTool({"decrypt-file", "-t", "aes128", "-k", "k", "--no-journal", file}).status, 0);
    EXPECT_EQ(ReadFile(file), content);
  }
}

TEST(ToolStrings, EncryptStringIsHexInWholeBlocksDecryptsBackAndNamesAReducedCipher) {
  ToolResult enc = RunTool({"encrypt-string", "-t", "twofish", "-k", "secret", "K\xc3\xb6ln, 17 bytes!!"});
  ASSERT_EQ(enc.status, 0) << enc.err;
  EXPECT_THAT(enc.out, MatchesRegex("[0-9a-f]{64}\n"));  // 18 UTF-8 bytes: two 16-byte blocks
  std::string hex = enc.out.substr(0, enc.out.size() - 1);
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));  // taken as well
  ToolResult dec = RunTool({"decrypt-string", "-t", "9", "-k", "secret", hex});
  EXPECT_EQ(dec.status, 0) << dec.err;
  EXPECT_EQ(dec.out, "K\xc3\xb6ln, 17 bytes!!\n");

  // --reduced says which cipher it really uses.
  EXPECT_THAT(RunTool({"encrypt-string", "-k", "k", "--reduced", "-t", "aes256", "x"}).err,
              HasSubstr("--reduced: aes256 is replaced by Blowfish with a 56-bit key"));
  EXPECT_THAT(RunTool({"encrypt-string", "-k", "k", "--reduced", "-t", "des", "x"}).err,
              HasSubstr("--reduced: des uses single DES with a 40-bit key"));
  EXPECT_EQ(enc.err, "");
}

// Every type's codes are checked with the library; here, the answers and exit statuses.
TEST(ToolSecretKey, MadeCodesVerifyOnlyWithTheirKeyAndType) {
  ToolResult made = RunTool({"make-code", "-e", "11", "--key-stdin"}, "my key\n");
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_THAT(made.out, MatchesRegex("[0-9a-f]{64}\n"));
  const std::string code = made.out.substr(0, 64);
  std::string upper = code;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::tuple<std::string, std::string, bool> checks[] = {
      {"my key", code, true},
      {"my kez", code, false},
      {"my key", upper, true},                 // upper-case digits are accepted
      {"my key", code.substr(0, 63), false},  // a code one digit short is answered, not refused
  };
  for (const auto& [key, digits, valid] : checks) {
    ToolResult result = RunTool({"verify-key", "-e", "11", "-k", key, "-c", digits});
    EXPECT_EQ(result.status, valid ? 0 : 1) << key << " " << digits << result.err;
    EXPECT_EQ(result.out, valid ? "valid\n" : "invalid\n");
  }
}

}  // namespace
}  // namespace OwTest
