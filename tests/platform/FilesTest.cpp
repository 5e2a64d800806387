// The POSIX file backend against the Win32 behaviour the library relies on: dispositions, copies
// and moves, wildcards, module names, temporary names. Paths go through drive C of the sandbox.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "support/Helpers.h"

namespace fs = std::filesystem;
using namespace Platform;

namespace {

using Folder = OwTest::DriveFolder;

// Missing files and folders, sharing and read-only files are met by the file-system tests; here the
// answers those never ask for.
TEST(PlatformFiles, DispositionsAndTheirLastErrors) {
  // d / name gives the path passed to the Win32 calls, and d.Native(name) gives the host path the
  // helpers use for the same file.
  Folder d;
  OwTest::WriteFile(d.Native("a.txt"), "hello");
  EXPECT_EQ(CreateFileW(d / u"a.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  // OPEN_ALWAYS and CREATE_ALWAYS succeed on an existing file but still set ERROR_ALREADY_EXISTS,
  // which is how a caller tells an open from a create.
  HANDLE h = CreateFileW(d / u"a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(h);
  h = CreateFileW(d / u"a.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(h);
  EXPECT_EQ(OwTest::ReadFile(d.Native("a.txt")), "");  // truncated
  EXPECT_EQ(CreateFileW(d.path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));  // a directory without backup semantics
}

TEST(PlatformFiles, CopyNeverDestroysTheSourceUnderAnotherName) {
  Folder d;
  OwTest::WriteFile(d.Native("src"), "content");
  // alias is a hard link to src, so the copy would write to the very file it reads. It is refused
  // with a sharing violation and the content stays intact.
  ASSERT_EQ(::link(d.Native("src").c_str(), d.Native("alias").c_str()), 0);
  EXPECT_FALSE(CopyFileW(d / u"src", d / u"alias", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(OwTest::ReadFile(d.Native("src")), "content");
  EXPECT_FALSE(CopyFileW(d / u"none", d / u"x", FALSE));
  // 2 is ERROR_FILE_NOT_FOUND, for the missing source.
  EXPECT_EQ(GetLastError(), 2u);
}

// Moves onto files are the file-system tests'.
TEST(PlatformFiles, MovesOntoDirectoriesAndTheAttributeData) {
  Folder d;
  OwTest::WriteFile(d.Native("a"), "B");
  EXPECT_TRUE(MoveFileExW(d / u"a", d / u"b", MOVEFILE_WRITE_THROUGH));  // the folder made durable too
  fs::create_directories(d.Native("dir"));
  // A file cannot replace a directory even with MOVEFILE_REPLACE_EXISTING. Deleting the directory
  // as a file below gives the same code.
  EXPECT_FALSE(MoveFileExW(d / u"b", d / u"dir", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileW(d / u"dir"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(GetFileAttributesExW(d / u"b", GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 1u);
  EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
}

// Returns an empty list when the first call fails, so "no match" and "missing folder" look alike
// to callers. It also checks that the loop ended with ERROR_NO_MORE_FILES rather than another
// error.
std::vector<std::u16string> FindAll(const char16_t* pattern) {
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(pattern, &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    names.emplace_back(data.cFileName);
  } while (FindNextFileW(h, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  FindClose(h);
  return names;
}

TEST(PlatformFiles, FindUsesWindowsWildcardsInNameOrder) {
  Folder d;
  for (const char* n : {"b.tmp", "a.tmp", "c", "x.tar.gz"}) OwTest::WriteFile(d.Native(n), "1");
  using V = std::vector<std::u16string>;
  // "*.*" also matches names without a dot, such as "c", and it includes "." and "..".
  EXPECT_EQ(FindAll(d / u"*.*"), (V{u".", u"..", u"a.tmp", u"b.tmp", u"c", u"x.tar.gz"}));
  EXPECT_EQ(FindAll(d / u"?.tmp"), (V{u"a.tmp", u"b.tmp"}));
  // A trailing ".*" also matches a name with no extension at all, so "c.*" finds "c".
  EXPECT_EQ(FindAll(d / u"c.*"), (V{u"c"}));
  WIN32_FIND_DATAW data;
  EXPECT_EQ(FindFirstFileW(d / u"*.none", &data), INVALID_HANDLE_VALUE);
  // 2 (file not found) means nothing matched in an existing folder; 3 below (path not found) means
  // the folder itself is missing.
  EXPECT_EQ(GetLastError(), 2u);
  EXPECT_EQ(FindFirstFileW(d / u"missing\\*.*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), 3u);
}

TEST(PlatformFiles, NamesAndTypesLevelSkipsTheDetails) {
  Folder d;
  OwTest::WriteFile(d.Native("f"), "12345");
  fs::create_directories(d.Native("sub"));
  ASSERT_EQ(::symlink(d.Native("sub").c_str(), d.Native("link").c_str()), 0);
  WIN32_FIND_DATAW data;
  // This level fills in names and attributes but leaves sizes at zero, which is checked for every
  // entry.
  HANDLE h = FindFirstFileExW(d / u"*", kFindExInfoNamesAndTypes, &data, FindExSearchNameMatch, nullptr, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<std::pair<std::u16string, DWORD>> seen;
  do {
    seen.emplace_back(data.cFileName, data.dwFileAttributes);
    EXPECT_EQ(data.nFileSizeLow, 0u);
  } while (FindNextFileW(h, &data));
  FindClose(h);
  using P = std::pair<std::u16string, DWORD>;
  // The symbolic link to sub reports both directory and reparse point, while sub itself is a plain
  // directory.
  EXPECT_EQ(seen, (std::vector<P>{{u".", FILE_ATTRIBUTE_DIRECTORY},
                                  {u"..", FILE_ATTRIBUTE_DIRECTORY},
                                  {u"f", FILE_ATTRIBUTE_NORMAL},
                                  {u"link", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
                                  {u"sub", FILE_ATTRIBUTE_DIRECTORY}}));
  // 7 is not a known information level, so the call is refused.
  EXPECT_EQ(FindFirstFileExW(d / u"*", 7, &data, FindExSearchNameMatch, nullptr, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(PlatformProcess, ModuleFileNames) {
  char16_t buffer[4096];
  DWORD n = GetModuleFileNameW(nullptr, buffer, 4096);
  ASSERT_GT(n, 0u);
  std::u16string path(buffer, n);
  // 15 is the length of "\\tests_platform", so the full path ends in the test binary's name with a
  // backslash separator.
  EXPECT_EQ(path.substr(path.size() - 15), u"\\tests_platform");
  // With a 4-unit buffer the name is cut to 3 units plus a terminator, and the call returns 4, the
  // buffer size, with ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 4), 4u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(buffer[3], 0);
  // A handle that names no loaded module is refused, not followed.
  int notAModule = 0;
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(&notAModule), buffer, 4096), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // An address inside the program's own code maps back to its module, which must report the same
  // name length n as nullptr did.
  HMODULE self = GetModuleHandleFromAddress(reinterpret_cast<const void*>(&GetModuleFileNameW), false);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(GetModuleFileNameW(self, buffer, 4096), n);
  EXPECT_EQ(GetModuleHandleFromAddress(nullptr, false), nullptr);
}

TEST(PlatformFiles, TemporaryNamesAreCreated) {
  Folder d;
  char16_t name1[MAX_PATH];
  // A unique value of 0 lets the call choose the number and create the file, which the attribute
  // check confirms.
  ASSERT_NE(GetTempFileNameW(d.path, u"owtmp", 0, name1), 0u);
  EXPECT_NE(GetFileAttributesW(name1), INVALID_FILE_ATTRIBUTES);
  // A nonzero value is returned as given and written in hex after the prefix: 0x1234 with "x"
  // gives "x1234.TMP".
  EXPECT_EQ(GetTempFileNameW(d.path, u"x", 0x1234, name1), 0x1234u);
  EXPECT_EQ(std::u16string(name1), d.path.str() + u"\\x1234.TMP");
  EXPECT_EQ(GetTempFileNameW(d / u"none", u"x", 0, name1), 0u);
  EXPECT_EQ(GetLastError(), 3u);
  // A 300-character folder name makes the result longer than MAX_PATH, so the call fails instead
  // of writing past name1.
  std::u16string longDir = d.path.str() + u"\\" + std::u16string(300, u'a');
  EXPECT_EQ(GetTempFileNameW(longDir.c_str(), u"x", 0, name1), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
}

TEST(PlatformProcess, CommandLineSplitsByWindowsRules) {
  int argc = 0;
  // Traced through the rules: the quotes keep "b c" whole; two backslashes before a quote become
  // one and the quote opens "e f"; a single backslash escapes the quote in g"h; and the backslash
  // in i\j, which precedes no quote, stays as it is.
  char16_t** argv = CommandLineToArgvW(u"C:\\a\\prog.exe a \"b c\" d\\\\\"e f\" g\\\"h i\\j", &argc);
  ASSERT_NE(argv, nullptr);
  EXPECT_EQ(std::vector<std::u16string>(argv, argv + argc),
            (std::vector<std::u16string>{u"C:\\a\\prog.exe", u"a", u"b c", u"d\\e f", u"g\"h", u"i\\j"}));
  LocalFree(argv);  // the process's own line is the application's test
}

}  // namespace
