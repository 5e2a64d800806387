// Exact names: files whose native names hold characters Windows forbids or bytes that are not
// UTF-8 are found, copied, matched and deleted as themselves, never split, dropped or merged;
// native input means what it means to any program of the system.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "FsTestSupport.h"
#include "owutils/Directories.h"
#include "owutils/Files.h"
#include "owutils/Paths.h"
#include "platform/Files.h"
#include "support/Helpers.h"

using namespace FsTest;
namespace fs = std::filesystem;

namespace {

// Native names of a folder's entries (one level), with their contents.
std::set<std::string> Listing(const std::string& native) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(native)) {
    if (entry.is_regular_file()) names.insert(entry.path().filename().string() + "=" + ReadFile(entry.path().string()));
  }
  return names;
}

const char* const kOddNames[] = {
    "a\\x.txt", "C:foo", "q?.txt", "qa.txt", "bad\xFF.txt", "\xEF\xBF\xBD.txt", "tab\t", "star*", "pipe|<>\"",
};

}  // namespace

TEST(Names, TreesKeepEveryNameExactly) {
  Folder d;
  for (const char* name : kOddNames) WriteFile(d.Native(std::string("tree/") + name), name);
  WriteFile(d.Native("tree/a/x.txt"), "the other file");

  Directories::CopyDirectory(d / u"tree", d / u"copy");
  EXPECT_EQ(Listing(d.Native("copy")).size(), std::size(kOddNames));  // and the folder "a"
  for (const char* name : kOddNames) EXPECT_EQ(ReadFile(d.Native(std::string("copy/") + name)), name) << name;
  EXPECT_EQ(ReadFile(d.Native("copy/a/x.txt")), "the other file");

  // "*.txt" deletes the files of the folder named so, not a\x.txt's namesake below "a".
  Directories::DeleteFiles(d / u"copy", u"*.txt");
  EXPECT_TRUE(NativeExists(d.Native("copy/a/x.txt")));
  for (const char* gone : {"a\\x.txt", "q?.txt", "qa.txt", "bad\xFF.txt", "\xEF\xBF\xBD.txt"}) {
    EXPECT_FALSE(NativeExists(d.Native(std::string("copy/") + gone))) << gone;
  }
  EXPECT_TRUE(NativeExists(d.Native("copy/C:foo")));

  // A pattern matches the carried characters literally: "q\uF03F.txt" is the file "q?.txt" only.
  struct Search {
    const char16_t* pattern;
    std::set<std::u16string> found;
  };
  const Search searches[] = {
      {u"q\uF03F.txt", {u"q\uF03F.txt"}},
      {u"q?.txt", {u"q\uF03F.txt", u"qa.txt"}},
      {u"bad\xDCFF.txt", {u"bad\xDCFF.txt"}},
  };
  for (const Search& s : searches) {
    std::set<std::u16string> found;
    WIN32_FIND_DATAW data;
    HANDLE find = Platform::FindFirstFileW((d / u"tree\\" + CString(s.pattern)), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE) << OwTest::Narrow(s.pattern);
    do {
      found.insert(data.cFileName);
    } while (Platform::FindNextFileW(find, &data));
    Platform::FindClose(find);
    EXPECT_EQ(found, s.found) << OwTest::Narrow(s.pattern);
  }

  ULONGLONG dirs = 0, files = 0;
  bool stop = false;
  Directories::CountEntries(d / u"tree", true, stop, dirs, files);
  EXPECT_EQ(files, std::size(kOddNames) + 1);
  Directories::RemoveDirectoryTree(d / u"tree");
  EXPECT_FALSE(NativeExists(d.Native("tree")));
}

TEST(Names, NativeInputMeansWhatItMeansToTheSystem) {
  Folder d;
  WriteFile(d.Native("here/report.pdf"), "r");
  WriteFile(d.Native("target/x"), "beside the target");
  WriteFile(d.Native("links/x"), "beside the link");
  fs::create_directories(d.Native("target/sub"));
  ASSERT_EQ(::symlink(d.Native("target/sub").c_str(), d.Native("links/link").c_str()), 0);
  WriteFile(d.Native("here/C:foo"), "a file named C:foo");
  WriteFile(d.Native("here/a\\b"), "backslash");
  WriteFile(d.Native("here/a/b"), "other");
  WriteFile(d.Native("here/odd\xFF"), "odd");
  WriteFile(OwTest::SandboxDirectory() + "/beside-drive-c", "outside drive C");

  const std::string drive = OwTest::SandboxDirectory() + "/drive-c";
  struct Case {
    std::string native;
    std::string expected;  // the native file the library path must reach
  };
  const Case cases[] = {
      {"report.pdf", d.Native("here/report.pdf")},                      // relative to the current directory
      {"./../here/report.pdf", d.Native("here/report.pdf")},
      {d.Native("links/link/../x"), d.Native("target/x")},              // ".." after a link: its target's parent
      {"C:foo", d.Native("here/C:foo")},                                 // a file, not drive C
      {"a\\b", d.Native("here/a\\b")},                                   // not a/b
      {"odd\xFF", d.Native("here/odd\xFF")},
      {drive + "/../beside-drive-c", OwTest::SandboxDirectory() + "/beside-drive-c"},  // no clamping at C
      {"new/dir/file", d.Native("here/new/dir/file")},                   // directories still to be made
  };
  Directories::ScopedCurrentDirectory cwd(d / u"here");
  for (const Case& c : cases) {
    CString path = Paths::FromNativePath(c.native);
    EXPECT_EQ(path, Paths::FromNativePath(c.expected)) << c.native;
    if (NativeExists(c.expected)) {
      EXPECT_EQ(Files::GetSize(path), fs::file_size(c.expected)) << c.native;
    }
  }
  EXPECT_EQ(Paths::FromNativePath(std::string("C:foo")), d / u"here\\C\uF03Afoo");
  // The native-text form carries a byte that is not UTF-8 as U+DC00 + the byte.
  EXPECT_EQ(Paths::ToNativePath(d / u"here\\odd\xDCFF").str(), OwTest::Widen(d.native) + u"/here/odd\xDCFF");
  EXPECT_EQ(Paths::FromNativePath(CString(OwTest::Widen(d.native) + u"/here/odd\xDCFF")), d / u"here\\odd\xDCFF");
  for (const char* bad : {"missing/../x", "report.pdf/x"}) {
    EXPECT_THROW(Paths::FromNativePath(std::string(bad)), LumoException::Win32ErrorCode) << bad;
  }
}
