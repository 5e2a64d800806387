// Files: copy, move, delete, attributes, sizes, names, text files, temporary files, and the
// Try/raising pairs under injected platform failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "FsTestSupport.h"
#include "owutils/Directories.h"
#include "owutils/Files.h"
#include "owutils/Paths.h"
#include "support/Helpers.h"
#include "support/OutputCapture.h"
#include "platform/FaultInjection.h"
#include "platform/Errors.h"
#include "platform/Files.h"

using namespace FsTest;
namespace FI = Platform::FaultInjection;

// A copy makes the target's folders and overwrites it unless told not to (names differing in case
// are two files); onto the file itself by any name, even read-only, it does nothing.
TEST(Files, CopyFile) {
  Folder d;
  WriteFile(d.Native("src"), "one");
  // "SRC" differs only in case, so it is a separate file and is overwritten.
  WriteFile(d.Native("SRC"), "old");
  Files::CopyFile(d / u"src", d / u"SRC");
  EXPECT_EQ(ReadFile(d.Native("SRC")), "one");
  // The missing folders x and y are made. The second call, with overwrite false, answers false and
  // keeps "one".
  EXPECT_TRUE(Files::TryCopyFile(d / u"src", d / u"x\\y\\dst", false));
  WriteFile(d.Native("src"), "two");
  EXPECT_FALSE(Files::TryCopyFile(d / u"src", d / u"x\\y\\dst", false));
  EXPECT_EQ(ReadFile(d.Native("x/y/dst")), "one");
  EXPECT_TRUE(Files::TryCopyFile(d / u"src", d / u"x\\y\\dst", true));
  EXPECT_EQ(ReadFile(d.Native("x/y/dst")), "two");

  // alias is a hard link to src. Copying onto src itself or onto alias does nothing, even with src
  // read-only, and the content stays.
  ASSERT_EQ(::link(d.Native("src").c_str(), d.Native("alias").c_str()), 0);
  ::chmod(d.Native("src").c_str(), 0444);
  Files::CopyFile(d / u"src", d / u"src");
  Files::CopyFile(d / u"src", d / u"alias");
  EXPECT_EQ(ReadFile(d.Native("src")), "two");

  // The fault holds for the rest of the test. Disk full raises UnableToCopyFile, whose text gives
  // both paths in long form, and no dst is left behind.
  FI::ScopedFault full("CopyFile", ERROR_DISK_FULL);
  const auto e = Caught<UnableToCopyFile>([&] { Files::CopyFile(d / u"src", d / u"dst"); });
  const std::string longSrc = OwTest::Narrow(Paths::ToLongPath(d / u"src").str());
  EXPECT_EQ(Text(e), "Unable to copy file from '" + longSrc + "' to '" +
                         OwTest::Narrow(Paths::ToLongPath(d / u"dst").str()) + "'");
  EXPECT_EQ(CauseName(e), "Win32ErrorCode");
  EXPECT_EQ(CauseError(e), ERROR_DISK_FULL);
  EXPECT_FALSE(NativeExists(d.Native("dst")));
  // The scoped fault is cleared before a different error is armed; the Try form then answers
  // false.
  FI::Disarm();
  FI::Arm("CopyFile", ERROR_IO_DEVICE);
  EXPECT_FALSE(Files::TryCopyFile(d / u"src", d / u"dst", true));
}

// Each raising call wraps the platform error in its own exception, whose cause (a Win32Error)
// names the call; its Try twin answers false.
TEST(Files, RaisingFlavoursWrapTheirPlatformErrorAndTryFlavoursAnswerFalse) {
  Folder d;
  WriteFile(d.Native("f"), "x");
  // Each row pairs a fault point with the function name its cause must carry; both move rows use
  // the "MoveFile" point, but the second must name MoveFileEx.
  const struct {
    const char* fault;
    DWORD error;
    const char* function;  // named by the cause
    std::function<void()> raise;
    std::function<bool()> tryIt;
  } cases[] = {
      {"MoveFile", ERROR_ACCESS_DENIED, "MoveFile", [&] { Files::MoveFile(d / u"f", d / u"g"); },
       [&] { return Files::TryMoveFile(d / u"f", d / u"g"); }},
      {"MoveFile", ERROR_IO_DEVICE, "MoveFileEx",
       [&] { Files::MoveFileEx(d / u"f", d / u"g", MOVEFILE_REPLACE_EXISTING); },
       [&] { return Files::TryMoveFileEx(d / u"f", d / u"g", MOVEFILE_REPLACE_EXISTING); }},
      {"DeleteFile", ERROR_ACCESS_DENIED, "DeleteFile", [&] { Files::DeleteFile(d / u"f"); },
       [&] { return Files::TryDeleteFile(d / u"f"); }},
      {"GetFileAttributes", ERROR_IO_DEVICE, "GetFileAttributes", [&] { Files::GetAttributes(d / u"f"); }, [&] {
         WIN32_FILE_ATTRIBUTE_DATA data{};
         return Files::TryGetAttributesEx(d / u"f", data);
       }},
      {"SetFileAttributes", ERROR_ACCESS_DENIED, "SetFileAttributes",
       [&] { Files::SetAttributes(d / u"f", FILE_ATTRIBUTE_READONLY); },
       [&] { return Files::TrySetAttributes(d / u"f", FILE_ATTRIBUTE_READONLY); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    // The scoped fault covers the raising call; it is armed again right after so that the Try twin
    // also fails.
    FI::ScopedFault fault(c.fault, c.error);
    try {
      c.raise();
      ADD_FAILURE() << "nothing raised";
    } catch (const FileSystemException& e) {
      // The cause must be a Win32Error that holds both the function name and the injected error.
      const auto* cause = dynamic_cast<const LumoException::Win32Error*>(e.GetCause());
      ASSERT_NE(cause, nullptr);
      EXPECT_EQ(OwTest::Narrow(cause->m_function), c.function);
      EXPECT_EQ(cause->m_error, static_cast<int>(c.error));
    }
    FI::Arm(c.fault, c.error);
    EXPECT_FALSE(c.tryIt());
  }
  {
    FI::ScopedFault f("GetFileAttributes", ERROR_IO_DEVICE);
    // The failure comes back as INVALID_FILE_ATTRIBUTES, and the platform's last error stays set.
    EXPECT_EQ(Files::TryGetAttributes(d / u"f"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE));  // left for the caller
    FI::Arm("GetFileAttributes", ERROR_IO_DEVICE);
    // Exists answers false when attributes cannot be read, even though the file is there.
    EXPECT_FALSE(Files::Exists(d / u"f"));
  }
  {
    FI::ScopedFault f("CreateFile", ERROR_ACCESS_DENIED);
    // Opening the file is denied here; IsInUse reports that as in use.
    EXPECT_TRUE(Files::IsInUse(d / u"f"));  // cannot tell a lock from a denial
  }
  // None of the failed calls touched f.
  EXPECT_EQ(ReadFile(d.Native("f")), "x");
}

TEST(Files, MoveDeleteAndAttributesSucceed) {
  Folder d;
  WriteFile(d.Native("a"), "A");
  Files::MoveFile(d / u"a", d / u"b");
  EXPECT_FALSE(Files::Exists(d / u"a"));
  WriteFile(d.Native("c"), "C");
  // TryMoveFile refuses an existing target, and MOVEFILE_REPLACE_EXISTING lets the second move
  // replace it.
  EXPECT_FALSE(Files::TryMoveFile(d / u"c", d / u"b"));  // exists
  EXPECT_TRUE(Files::TryMoveFileEx(d / u"c", d / u"b", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadFile(d.Native("b")), "C");
  Files::SetAttributes(d / u"b", FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(Files::GetAttributes(d / u"b"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  // A read-only file cannot be deleted until its attribute is reset to normal.
  EXPECT_FALSE(Files::TryDeleteFile(d / u"b"));  // read-only
  Files::SetAttributes(d / u"b", FILE_ATTRIBUTE_NORMAL);
  Files::DeleteFile(d / u"b");
  // After deletion both attribute queries report the file as missing.
  EXPECT_EQ(Files::TryGetAttributes(d / u"b"), INVALID_FILE_ATTRIBUTES);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_FALSE(Files::TryGetAttributesEx(d / u"b", data));
}

TEST(Files, SizesIncludingBeyondFourGiB) {
  Folder d;
  // A missing file has size 0 rather than raising.
  EXPECT_EQ(Files::GetSize(d / u"missing"), 0u);
  WriteFile(d.Native("small"), std::string(1234, 'x'));
  EXPECT_EQ(Files::GetSize(d / u"small"), 1234u);
  // A sparse file of 5 GiB + 7 bytes takes no room.
  ASSERT_EQ(::truncate((WriteFile(d.Native("big"), ""), d.Native("big")).c_str(), (5ll << 30) + 7), 0);
  // 5 GiB + 7 is 5368709127 bytes, more than 32 bits can hold, so the size must be read in full.
  EXPECT_EQ(Files::GetSize(d / u"big"), (5ull << 30) + 7);
}

TEST(Files, InUseWhileAnotherHandleIsOpen) {
  Folder d;
  // A missing file raises FileDoesNotExist instead of answering.
  EXPECT_THROW(Files::IsInUse(d / u"missing"), FileDoesNotExist);
  WriteFile(d.Native("f"), "x");
  EXPECT_FALSE(Files::IsInUse(d / u"f"));
  HANDLE h = Platform::CreateFileW(Paths::ToLongPath(d / u"f"), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // While this handle is open the file counts as in use; once it is closed it is free again.
  EXPECT_TRUE(Files::IsInUse(d / u"f"));
  Platform::CloseHandle(h);
  EXPECT_FALSE(Files::IsInUse(d / u"f"));
}

TEST(Files, CreateFileMakesTheParentChain) {
  Folder d;
  // CreateFile makes the missing folders p and q before opening the file.
  HANDLE h = Files::CreateFile(d / u"p\\q\\f.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Platform::CloseHandle(h);
  EXPECT_TRUE(NativeExists(d.Native("p/q/f.bin")));
  EXPECT_EQ(Files::CreateFile(d / u"p\\q\\f.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);  // returned, not raised
  WriteFile(d.Native("file"), "x");
  // When a path part is a file, UnableToCreateDirectory names that part in the path's own form,
  // not in long form.
  const auto e = Caught<UnableToCreateDirectory>(
      [&] { Files::CreateFile(d / u"file\\f.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr); });
  EXPECT_EQ(Text(e), "Unable to create directory '" + OwTest::Narrow((d / u"file").str()) + "'");
}

TEST(Files, ReadTextFileJoinsLines) {
  Folder d;
  WriteFile(d.Native("t.txt"), "ab\ncd");
  // Lines are joined with no separator, so "ab\ncd" reads as "abcd".
  EXPECT_EQ(Files::ReadTextFile(d / u"t.txt"), u"abcd");
  WriteFile(d.Native("crlf.txt"), "\xEF\xBB\xBFl\xC3\xBC" "1\r\nline2\r\n\r\nend\n");
  // The byte order mark is dropped, CRLF endings and the empty line leave nothing behind, and the
  // UTF-8 text decodes as the expected value shows.
  EXPECT_EQ(Files::ReadTextFile(d / u"crlf.txt"), u"l\u00FC1line2end");
  // An unopenable file raises UnableToOpenFile with an MFCException cause.
  const auto e = Caught<UnableToOpenFile>([&] { Files::ReadTextFile(d / u"missing.txt"); });
  EXPECT_EQ(Text(e), "Unable to open file '" + OwTest::Narrow((d / u"missing.txt").str()) + "'");
  EXPECT_EQ(CauseName(e), "MFCException");
  FI::ScopedFault f("ReadFile", ERROR_IO_DEVICE);
  EXPECT_THROW(Files::ReadTextFile(d / u"t.txt"), UnableToOpenFile);  // never a partial text
}

// In a temporary folder whose name holds a colon, a backslash and a byte that is not UTF-8, the
// names lead back to the files made.
TEST(Files, TemporaryFilesAreCreatedInTheTemporaryDirectory) {
  Folder d;
  const std::string odd = d.Native("tmp:a\\b\xFF");
  std::filesystem::create_directories(odd);
  // TMPDIR points at the folder with the odd name. Each temporary name must still begin with
  // d.path and a backslash and carry the TMP extension, and deleting both names must leave the
  // folder empty.
  OwTest::ScopedEnvironment tmp("TMPDIR", odd);
  CString a = Files::GetTempFileName();
  CString b = Files::GetTempFileName();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.Left(d.path.GetLength() + 1), d.path + u"\\");
  EXPECT_EQ(Files::GetExtension(a), u"TMP");
  EXPECT_TRUE(Files::Exists(a));
  Files::DeleteFile(a);
  Files::DeleteFile(b);
  EXPECT_TRUE(std::filesystem::is_empty(odd));
  {
    FI::ScopedFault f("GetTempFileName", ERROR_DISK_FULL);
    const auto e = Caught<FileSystemException>([] { Files::GetTempFileName(); });
    // A platform failure raises, with the injected error in the cause.
    EXPECT_EQ(CauseError(e), ERROR_DISK_FULL);
  }
  // A temporary directory too long for the buffer is an error, not an empty directory.
  tmp.Set("TMPDIR", (d.native + "/" + std::string(250, 'x')).c_str());
  // Here TMPDIR is d.native followed by 250 more characters, too long for the buffer.
  EXPECT_THROW(Files::GetTempFileName(), FileSystemException);
}

TEST(Files, FindFileInTreeSearchesSubdirectoriesMetFirst) {
  Folder d;
  WriteFile(d.Native("a/target.dat"), "in a");
  WriteFile(d.Native("b/target.dat"), "in b");
  WriteFile(d.Native("m.txt"), "");
  WriteFile(d.Native("target.dat"), "top");
  CString found = u"unchanged";
  // "a" comes before the first file ("m.txt"), so its candidate is found first.
  EXPECT_TRUE(Files::FindFileInTree(d.path + u"\\", u"target", u".dat", found));
  EXPECT_EQ(found, d / u"a\\target.dat");
  found = u"unchanged";
  // When nothing is found, found is left untouched.
  EXPECT_FALSE(Files::FindFileInTree(d.path, u"none", u".dat", found));
  EXPECT_EQ(found, u"unchanged");
  Folder empty;
  ASSERT_EQ(::symlink(d.native.c_str(), empty.Native("link").c_str()), 0);
  // The empty folder holds only a link to d, which is not followed, so nothing is found.
  EXPECT_FALSE(Files::FindFileInTree(empty.path, u"target", u".dat", found));  // links are not followed
}

TEST(Files, NameDissection) {
  EXPECT_EQ(Files::GetFileName(u"C:\\a\\b.txt"), u"b.txt");
  EXPECT_EQ(Files::GetFileName(u"b.txt"), u"b.txt");
  EXPECT_EQ(Files::GetExtension(u"C:\\a.b\\file"), u"b\\file");
  EXPECT_EQ(Files::GetExtension(u"file"), u"");
  EXPECT_EQ(Files::RemoveExtension(u"C:\\a.b\\file"), u"C:\\a.b\\file");
  // Only the last extension goes: "x.tar.gz" becomes "x.tar".
  EXPECT_EQ(Files::RemoveExtension(u"x.tar.gz"), u"x.tar");
  // An empty path breaks the precondition.
  OwTest::ExpectPrecondition([] { Files::GetExtension(u""); }, u"!strPathFileName.IsEmpty()");
}

TEST(Files, AutoDeleteFileDeletesAndNeverRaises) {
  Folder d;
  WriteFile(d.Native("tmp"), "x");
  { AutoDeleteFile holder(d / u"tmp"); }
  EXPECT_FALSE(NativeExists(d.Native("tmp")));
  OwTest::OutputCapture output;
  { AutoDeleteFile missing(d / u"never-there"); }
  // A file that was never there is reported in the output, not raised from the destructor.
  EXPECT_NE(output.Narrow().find("Unable to delete file"), std::string::npos);
}
