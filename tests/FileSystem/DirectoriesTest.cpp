// Directories: path text, the current directory, chains, deletion, copies and walks, with the
// examples of drive C (mapped into the sandbox) and of a UNC share under a temporary root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "FsTestSupport.h"
#include "owutils/Directories.h"
#include "owutils/Paths.h"
#include "support/Helpers.h"
#include "support/OutputCapture.h"
#include "platform/FaultInjection.h"

using namespace FsTest;
namespace FI = Platform::FaultInjection;
namespace fs = std::filesystem;

namespace {
// Maps a child of drive C to its native place in the sandbox, so a test can prepare and check on
// disk what the calls see through "C:\\"; the child is written with forward slashes because it is
// native text.
std::string DriveC(const std::string& child) { return OwTest::SandboxDirectory() + "/drive-c/" + child; }
}  // namespace

// Pure text on paths, with no disk access. It checks where a trailing backslash is kept or
// dropped, and which inputs raise instead of answering.
TEST(Directories, PathText) {
  CString dir(u"C:\\a");
  Directories::AddTrailingBackslash(dir);
  // The second call adds nothing, because the path already ends in a backslash.
  Directories::AddTrailingBackslash(dir);
  EXPECT_EQ(dir, u"C:\\a\\");
  // Only one trailing backslash is removed, so "C:\\a\\\\" becomes "C:\\a\\".
  EXPECT_EQ(Directories::RemoveTrailingBackslash(u"C:\\a\\\\"), u"C:\\a\\");
  EXPECT_TRUE(Directories::IsRoot(u"C:\\"));
  EXPECT_TRUE(Directories::IsRoot(u"\\\\srv\\share"));
  EXPECT_FALSE(Directories::IsRoot(u"C:\\a"));
  // A UNC path with a server but no share is refused with InvalidUncPath rather than answered
  // false.
  EXPECT_THROW(Directories::IsRoot(u"\\\\srv"), InvalidUncPath);
  EXPECT_EQ(Directories::GetParentDirectory(u"C:\\dir\\file.txt"), u"C:\\dir");
  // The parent of a top-level folder is the bare drive "C:" with no backslash. A root is its own
  // parent, and a share root comes back with a trailing backslash added.
  EXPECT_EQ(Directories::GetParentDirectory(u"C:\\dir"), u"C:");
  EXPECT_EQ(Directories::GetParentDirectory(u"C:\\"), u"C:\\");
  EXPECT_EQ(Directories::GetParentDirectory(u"\\\\srv\\share"), u"\\\\srv\\share\\");
  // A root has nothing containing it, so the answer is empty rather than the root again.
  EXPECT_EQ(Directories::GetContainingPath(u"C:\\"), u"");
  EXPECT_EQ(Directories::GetContainingPath(u"C:\\a\\b"), u"C:\\a");
  EXPECT_EQ(Directories::GetDirectoryName(u"C:\\a\\b\\"), u"b");
  // A root has no directory name; this raises instead of returning empty text.
  EXPECT_THROW(Directories::GetDirectoryName(u"C:\\"), FileSystemException);
  EXPECT_EQ(Directories::GetDrive(u"C:\\a"), u"C");
  EXPECT_EQ(Directories::GetDrive(u"\\\\srv\\share"), u"");
  EXPECT_EQ(Directories::StripDrive(u"C:\\a\\b\\"), u"\\a\\b");
  EXPECT_EQ(Directories::StripDrive(u"name"), u"name");
  EXPECT_TRUE(Directories::IsDotsName(u".."));
  EXPECT_FALSE(Directories::IsDotsName(u"..."));
  // An empty name breaks the precondition rather than answering false.
  OwTest::ExpectPrecondition([] { Directories::IsDotsName(u""); }, u"!strDirectory.IsEmpty()");
}

TEST(Directories, CreateChainsOnDriveC) {
  // Only "a" exists beforehand, so the call must make "b" and then "c" as a chain.
  fs::create_directories(DriveC("a"));
  EXPECT_TRUE(Directories::TryCreateDirectories(u"C:\\a\\b\\c"));
  EXPECT_TRUE(fs::is_directory(DriveC("a/b/c")));
  EXPECT_TRUE(Directories::TryCreateDirectories(u"C:\\a\\b\\c\\"));  // exists
  EXPECT_TRUE(Directories::Exists(u"C:\\"));
  // An existing root counts as created, while a root on a drive that does not exist cannot be made
  // and answers false.
  EXPECT_TRUE(Directories::TryCreateDirectories(u"C:\\"));
  EXPECT_FALSE(Directories::TryCreateDirectories(u"Q:\\"));  // a drive that does not exist
  {
    // The fault lasts only for this block, so the creations on C further down work again.
    FI::ScopedFault denied("CreateDirectory", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(Directories::TryCreateDirectories(u"C:\\n\\o"));  // at the first folder of the chain
  }

  // "f/b" is a file, so no chain can pass through it. The raising form words a file in the way
  // differently from a missing root and from a failure one level below, where the cause carries
  // ERROR_PATH_NOT_FOUND.
  WriteFile(DriveC("f/b"), "file");
  EXPECT_FALSE(Directories::TryCreateDirectories(u"C:\\f\\b\\c"));
  EXPECT_EQ(Text(Caught<FileSystemException>([] { Directories::CreateDirectories(u"C:\\f\\b"); })),
            "Cannot create directory 'C:\\f\\b', exists as file");
  EXPECT_EQ(Text(Caught<FileSystemException>([] { Directories::CreateDirectories(u"Q:\\"); })),
            "Cannot create root directory 'Q:\\'");
  const auto e = Caught<FileSystemException>([] { Directories::CreateDirectories(u"C:\\f\\b\\c"); });
  EXPECT_EQ(Text(e), "Cannot create directory 'C:\\f\\b\\c'");
  EXPECT_EQ(CauseName(e), "Win32ErrorCode");
  EXPECT_EQ(CauseError(e), ERROR_PATH_NOT_FOUND);
  // After those failures the raising form still makes a fresh three-level chain.
  Directories::CreateDirectories(u"C:\\g\\h\\i");
  EXPECT_TRUE(fs::is_directory(DriveC("g/h/i")));
}

TEST(Directories, CreateChainsOnAShare) {
  // Share paths are resolved under the folder named by OWUTILS_UNC_ROOT, so "\\\\srv\\share" lands
  // at unc + "/srv/share".
  std::string unc = OwTest::MakeTempDirectory("unc");
  fs::create_directories(unc + "/srv/share");
  {
    // The variable is set only inside this scope. Once the scope ends the share cannot be reached,
    // as the last check of the test shows.
    OwTest::ScopedEnvironment root("OWUTILS_UNC_ROOT", unc);
    EXPECT_TRUE(Directories::TryCreateDirectories(u"\\\\srv\\share\\dir\\sub"));
    EXPECT_TRUE(Directories::Exists(u"\\\\srv\\share\\dir"));
    // HasEntries accepts a trailing backslash: "dir" holds "sub", while "sub" itself is empty.
    EXPECT_TRUE(Directories::HasEntries(u"\\\\srv\\share\\dir\\"));
    EXPECT_FALSE(Directories::HasEntries(u"\\\\srv\\share\\dir\\sub"));
  }
  EXPECT_TRUE(fs::is_directory(unc + "/srv/share/dir/sub"));
  EXPECT_FALSE(Directories::TryCreateDirectories(u"\\\\srv\\share\\other"));  // no UNC root now
}

TEST(Directories, CurrentDirectoryForAScope) {
  Folder d;
  CString before = Directories::GetCurrentDirectory();
  // The current directory is reported in long-path form. The scope switches to d.path and puts the
  // earlier directory back when it ends.
  EXPECT_TRUE(Paths::IsLongPath(before));
  {
    Directories::ScopedCurrentDirectory scope(d.path);
    EXPECT_EQ(Directories::GetCurrentDirectory(), Paths::ToLongPath(d.path));
  }
  EXPECT_EQ(Directories::GetCurrentDirectory(), before);
  // A missing directory raises UnableToSetWorkingDirectory with a Win32Error cause, and the
  // current directory stays as it was.
  const auto e = Caught<UnableToSetWorkingDirectory>([&] { Directories::ScopedCurrentDirectory s(d / u"missing"); });
  EXPECT_EQ(CauseName(e), "Win32Error");
  EXPECT_EQ(Directories::GetCurrentDirectory(), before);
  // A failed restore is reported, not raised.
  OwTest::OutputCapture output;
  {
    Directories::ScopedCurrentDirectory scope(d.path);
    // The fault is armed after the scope was entered, so only the restore in the destructor fails.
    // Its report goes to the captured output, which must name SetCurrentDirectory.
    FI::Arm("SetCurrentDirectory", ERROR_ACCESS_DENIED);
  }
  FI::Disarm();
  EXPECT_NE(output.Narrow().find("SetCurrentDirectory"), std::string::npos);
  // The failed restore left the working directory inside d, so it is set back by hand.
  Directories::SetCurrentDirectory(before);
}

TEST(Directories, DeleteFilesByPatternAndRemoveTreesIncludingReadOnly) {
  Folder d;
  WriteFile(d.Native("a.tmp"), "");
  WriteFile(d.Native("b.tmp"), "");
  WriteFile(d.Native("keep.txt"), "");
  ::chmod(d.Native("b.tmp").c_str(), 0444);
  // The pattern removes both .tmp files, the read-only b.tmp included, and leaves keep.txt.
  EXPECT_TRUE(Directories::TryDeleteFiles(d.path, u"*.tmp"));
  EXPECT_FALSE(NativeExists(d.Native("a.tmp")));
  EXPECT_FALSE(NativeExists(d.Native("b.tmp")));
  EXPECT_TRUE(NativeExists(d.Native("keep.txt")));

  WriteFile(d.Native("t/x/y/f"), "1");
  WriteFile(d.Native("t/g"), "2");
  ::chmod(d.Native("t/x/y/f").c_str(), 0444);
  // The tree holds a read-only file two levels down, which must go as well.
  EXPECT_TRUE(Directories::TryRemoveDirectoryTree(d / u"t"));
  EXPECT_FALSE(NativeExists(d.Native("t")));
  // The Try forms count an already missing tree or directory as success. The raising form reports
  // it, with ERROR_PATH_NOT_FOUND in its cause.
  EXPECT_TRUE(Directories::TryRemoveDirectoryTree(d / u"t"));  // missing is fine here
  EXPECT_TRUE(Directories::TryRemoveDirectory(d / u"t"));
  auto e = Caught<UnableToDeleteDirectory>([&] { Directories::RemoveDirectoryTree(d / u"t"); });
  EXPECT_EQ(CauseError(e), ERROR_PATH_NOT_FOUND);

  WriteFile(d.Native("u/v/f"), "1");
  {
    FI::ScopedFault denied("DeleteFile", ERROR_ACCESS_DENIED);
    // With file deletion denied, the raising tree removal gives UnableToDeleteFiles as its cause.
    EXPECT_EQ(CauseName(Caught<UnableToDeleteDirectory>([&] { Directories::RemoveDirectoryTree(d / u"u"); })),
              "UnableToDeleteFiles");
    // Armed again before the Try form, so that it too meets the denial.
    FI::Arm("DeleteFile", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(Directories::TryRemoveDirectoryTree(d / u"u"));  // leftovers show at the end
  }
  // Without the fault the tree goes, and a trailing backslash on the path is accepted.
  Directories::RemoveDirectoryTree(d / u"u\\");
  EXPECT_FALSE(NativeExists(d.Native("u")));
}

TEST(Directories, TreeOperationsNeverFollowLinksOutOfTheTree) {
  Folder outside;
  WriteFile(outside.Native("precious/file"), "keep me");
  WriteFile(outside.Native("single"), "keep me too");
  Folder d;
  WriteFile(d.Native("tree/own"), "x");
  // Two links inside the tree point outside it: one at a directory that holds a file, one at a
  // single file.
  ASSERT_EQ(::symlink(outside.Native("precious").c_str(), d.Native("tree/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink(outside.Native("single").c_str(), d.Native("tree/filelink").c_str()), 0);

  ULONGLONG dirs = 0, files = 0;
  bool stop = false;
  // The recursive count sees dirlink as one directory and own plus filelink as two files;
  // precious/file behind the link is not counted.
  Directories::CountEntries(d / u"tree", true, stop, dirs, files);
  EXPECT_EQ(dirs, 1u);  // the directory link counts, its content does not
  EXPECT_EQ(files, 2u);

  // Copies recreate each link as a link with the same target instead of copying what it points to.
  Directories::CopyDirectory(d / u"tree", d / u"copy");
  EXPECT_TRUE(fs::is_symlink(d.Native("copy/dirlink")));
  EXPECT_EQ(fs::read_symlink(d.Native("copy/dirlink")), outside.Native("precious"));
  EXPECT_TRUE(fs::is_symlink(d.Native("copy/filelink")));
  EXPECT_EQ(Directories::TryCopyDirectory(d / u"tree", d / u"copy2"), 0u);
  EXPECT_TRUE(fs::is_symlink(d.Native("copy2/dirlink")));

  // Removing the tree and its copy deletes only the links, and the files outside keep their
  // content.
  Directories::RemoveDirectoryTree(d / u"tree");
  EXPECT_TRUE(Directories::TryRemoveDirectoryTree(d / u"copy"));
  EXPECT_FALSE(NativeExists(d.Native("tree")));
  EXPECT_EQ(ReadFile(outside.Native("precious/file")), "keep me");
  EXPECT_EQ(ReadFile(outside.Native("single")), "keep me too");

  // A tree that is itself a link loses the link only.
  ASSERT_EQ(::symlink(outside.Native("precious").c_str(), d.Native("rootlink").c_str()), 0);
  Directories::RemoveDirectoryTree(d / u"rootlink");
  EXPECT_FALSE(NativeExists(d.Native("rootlink")));
  EXPECT_EQ(ReadFile(outside.Native("precious/file")), "keep me");
}

TEST(Directories, CopyTrees) {
  Folder d;
  WriteFile(d.Native("src/a.txt"), "A");
  WriteFile(d.Native("src/sub/b.txt"), "B");
  fs::create_directories(d.Native("src/empty"));
  WriteFile(d.Native("dst/a.txt"), "old");
  // A trailing backslash on the source is accepted. The old a.txt in dst is overwritten, and empty
  // folders are copied too.
  EXPECT_EQ(Directories::TryCopyDirectory(d / u"src\\", d / u"dst"), 0u);
  EXPECT_EQ(ReadFile(d.Native("dst/a.txt")), "A");
  EXPECT_EQ(ReadFile(d.Native("dst/sub/b.txt")), "B");
  EXPECT_TRUE(fs::is_directory(d.Native("dst/empty")));

  // With a missing source the Try form answers 0 and still makes the target, while the raising
  // form throws.
  EXPECT_EQ(Directories::TryCopyDirectory(d / u"none", d / u"made"), 0u);  // missing source
  EXPECT_TRUE(fs::is_directory(d.Native("made")));
  EXPECT_THROW(Directories::CopyDirectory(d / u"none", d / u"made2"), UnableToCopyDirectory);

  Directories::CopyDirectory(d / u"src", d / u"raised");
  EXPECT_EQ(ReadFile(d.Native("raised/sub/b.txt")), "B");
  {
    FI::ScopedFault full("CopyFile", ERROR_DISK_FULL, 1);
    // The cause is the subdirectory's copy.
    EXPECT_EQ(CauseName(Caught<UnableToCopyDirectory>([&] { Directories::CopyDirectory(d / u"src", d / u"full"); })),
              "UnableToCopyDirectory");
    FI::Arm("CopyFile", ERROR_DISK_FULL);
    // The Try form hands back the platform error code itself instead of 0.
    EXPECT_EQ(Directories::TryCopyDirectory(d / u"src", d / u"full2"), static_cast<DWORD>(ERROR_DISK_FULL));
  }
  WriteFile(d.Native("plainfile"), "");
  // A plain file as the target never counts as success, whatever code comes back.
  EXPECT_NE(Directories::TryCopyDirectory(d / u"src", d / u"plainfile"), 0u);  // never success
}

TEST(Directories, CopyOntoItselfOrIntoItselfLosesNothingAndEnds) {
  Folder d;
  WriteFile(d.Native("src/a.txt"), "A");
  WriteFile(d.Native("src/sub/b.txt"), "B");
  // Copying a folder onto itself is a no-op that both forms report as success, with the file
  // unchanged.
  EXPECT_EQ(Directories::TryCopyDirectory(d / u"src", d / u"src"), 0u);
  Directories::CopyDirectory(d / u"src", d / u"src");
  EXPECT_EQ(ReadFile(d.Native("src/a.txt")), "A");
  // Copying into its own subfolder copies the source once: inner gets sub/b.txt but no
  // inner/inner, so the walk does not pick up what it has just written and it ends.
  EXPECT_EQ(Directories::TryCopyDirectory(d / u"src", d / u"src\\inner"), 0u);
  EXPECT_EQ(ReadFile(d.Native("src/inner/sub/b.txt")), "B");
  EXPECT_FALSE(NativeExists(d.Native("src/inner/inner")));
  Directories::CopyDirectory(d / u"src\\sub", d / u"src\\sub\\again");
  EXPECT_EQ(ReadFile(d.Native("src/sub/again/b.txt")), "B");
  EXPECT_FALSE(NativeExists(d.Native("src/sub/again/again")));
}

namespace {
// Reached by Record through the void* context. It gathers each visited path; stopAt 0 means never
// stop, any other value ends the walk once that many paths are seen.
struct Seen {
  std::vector<std::string> paths;
  size_t stopAt = 0;
};
bool Record(const char16_t* path, const WIN32_FIND_DATAW&, void* context) {
  auto* seen = static_cast<Seen*>(context);
  seen->paths.push_back(OwTest::Narrow(path));
  // Returning false asks Enumerate to stop. With stopAt 3 the third path makes size 3, which is
  // not below 3, so the walk ends after it.
  return seen->stopAt == 0 || seen->paths.size() < seen->stopAt;
}
}  // namespace

TEST(Directories, EnumerateWalksPreOrderAndStops) {
  Folder d;
  WriteFile(d.Native("w/a"), "12");
  WriteFile(d.Native("w/b/c"), "345");
  WriteFile(d.Native("w/d"), "6");
  Seen seen;
  bool stop = false;
  Directories::Enumerate(d / u"w", &Record, &seen, stop, true);
  std::string base = OwTest::Narrow((d / u"w").str());
  // The walk is pre-order: b comes before its child b\\c, and d follows once b is done.
  EXPECT_EQ(seen.paths, (std::vector<std::string>{base + "\\a", base + "\\b", base + "\\b\\c", base + "\\d"}));
  EXPECT_FALSE(stop);

  Seen three;
  three.stopAt = 3;
  Directories::Enumerate(d / u"w", &Record, &three, stop, true);
  EXPECT_EQ(three.paths.size(), 3u);
  EXPECT_TRUE(stop);
  Seen none;
  // The stop flag is still true from the previous walk, so this one visits nothing; the flag must
  // be cleared before it is used again.
  Directories::Enumerate(d / u"w", &Record, &none, stop, true);
  EXPECT_TRUE(none.paths.empty());

  stop = false;
  // GetTreeSize sums the file sizes: 2 + 3 + 1 = 6.
  EXPECT_EQ(Directories::GetTreeSize(d / u"w", stop), 6u);
  // Both counts start at 9 to show that CountEntries overwrites them instead of adding. Without
  // recursion it sees b, a and d; with recursion c is added, giving 3 files.
  ULONGLONG dirs = 9, files = 9;
  Directories::CountEntries(d / u"w", false, stop, dirs, files);
  EXPECT_EQ(dirs, 1u);
  EXPECT_EQ(files, 2u);
  Directories::CountEntries(d / u"w", true, stop, dirs, files);
  EXPECT_EQ(files, 3u);
  // A null callback breaks the precondition.
  EXPECT_THROW(Directories::Enumerate(d / u"w", nullptr, nullptr, stop, true), LumoException::PreconditionFailed0);
}
