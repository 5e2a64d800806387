// Paths: long-path forms, roots, existence, free space, native paths.
#include <gtest/gtest.h>

#include "FsTestSupport.h"
#include "owutils/Paths.h"
#include "platform/FaultInjection.h"
#include "support/Helpers.h"

using namespace FsTest;

// ToLongPath gives a drive path the "\\?\" prefix and a server path "\\?\UNC\", and leaves a path
// that already has the prefix unchanged; FromLongPath strips either prefix again and leaves a
// plain path alone.
TEST(Paths, LongPathFormsAndBack) {
  EXPECT_EQ(Paths::ToLongPath(u"C:\\dir"), u"\\\\?\\C:\\dir");
  EXPECT_EQ(Paths::ToLongPath(u"\\\\srv\\share\\f"), u"\\\\?\\UNC\\srv\\share\\f");
  EXPECT_EQ(Paths::ToLongPath(u"\\\\?\\C:\\dir"), u"\\\\?\\C:\\dir");
  // A relative path with neither drive nor leading backslashes is still given the UNC prefix, as
  // if its first part named a server.
  EXPECT_EQ(Paths::ToLongPath(u"dir\\f"), u"\\\\?\\UNC\\dir\\f");
  EXPECT_EQ(Paths::FromLongPath(u"\\\\?\\UNC\\srv\\share"), u"\\\\srv\\share");
  EXPECT_EQ(Paths::FromLongPath(Paths::ToLongPath(u"C:\\a\\b")), u"C:\\a\\b");
  EXPECT_EQ(Paths::FromLongPath(u"C:\\a"), u"C:\\a");
  EXPECT_TRUE(Paths::IsLongPath(u"x\\\\?\\y"));  // anywhere, not only at the start
  EXPECT_FALSE(Paths::IsLongPath(u"C:\\x"));
}

TEST(Paths, EmptyPathsArePreconditionFailuresAndUnmappedDrivesErrors) {
  EXPECT_THROW(Paths::ToNativePath(u"Q:\\x"), LumoException::Win32ErrorCode);
  OwTest::ExpectPrecondition([] { Paths::ToLongPath(u""); }, u"!strPath.IsEmpty()");
  OwTest::ExpectPrecondition([] { Paths::GetShortPathName(u""); }, u"!strLongPath.IsEmpty()");
}

TEST(Paths, Roots) {
  // Worked lengths: "C:\" is 3; "\\srv\share\" is 2+3+1+5+1 = 12; "\\?\UNC\srv\share" is 4+4+3+1+5
  // = 17, the whole string, since no backslash follows the share.
  EXPECT_EQ(Paths::GetRootLength(u"C:\\x"), 3);
  EXPECT_EQ(Paths::GetRootLength(u"\\\\srv\\share\\dir"), 12);
  EXPECT_EQ(Paths::GetRootLength(u"\\\\?\\UNC\\srv\\share"), 17);
  EXPECT_EQ(Paths::GetRoot(u"\\\\srv\\share\\dir"), u"\\\\srv\\share\\");
  EXPECT_EQ(Paths::GetRoot(u"\\\\srv\\share"), u"\\\\srv\\share");
  // A drive without its backslash, a share name cut short, a server without a share, and a name
  // without leading backslashes all throw InvalidUncPath.
  for (const char16_t* bad : {u"C:", u"\\\\srv\\s", u"\\\\srv", u"srv\\share"}) {
    EXPECT_THROW(Paths::GetRootLength(bad), InvalidUncPath) << OwTest::Narrow(bad);
  }
}

// One backslash joins the parts whether or not the first already ends in one; an empty side yields
// the other side unchanged.
TEST(Paths, CombineAddsOneBackslash) {
  EXPECT_EQ(Paths::Combine(u"C:\\a", u"b"), u"C:\\a\\b");
  EXPECT_EQ(Paths::Combine(u"C:\\a\\", u"b"), u"C:\\a\\b");
  EXPECT_EQ(Paths::Combine(u"", u"b"), u"b");
  EXPECT_EQ(Paths::Combine(u"C:\\a", u""), u"C:\\a");
  // AppendPath changes its argument in place and also returns it.
  CString p(u"C:\\x");
  EXPECT_EQ(Paths::AppendPath(p, u"y"), u"C:\\x\\y");
  EXPECT_EQ(p, u"C:\\x\\y");
}

TEST(Paths, Existence) {
  Folder d;
  WriteFile(d.Native("file.txt"), "x");
  EXPECT_TRUE(Paths::Exists(d / u"file.txt"));
  EXPECT_FALSE(Paths::IsDirectory(d / u"file.txt"));
  EXPECT_FALSE(Paths::IsDirectory(d / u"missing"));
  EXPECT_TRUE(Paths::IsDirectory(d.path));
  bool isDirectory = false;
  EXPECT_TRUE(Paths::Exists(d / u"file.txt", isDirectory));
  EXPECT_FALSE(isDirectory);
}

TEST(Paths, LongAndShortNamesOfExistingPaths) {
  Folder d;
  // The sandbox folder has no separate short name, so both lookups give back the path itself.
  EXPECT_EQ(Paths::GetLongPathName(d.path), d.path);
  EXPECT_EQ(Paths::GetShortPathName(d.path), d.path);
  OwTest::ExpectThrow<LumoException::Win32Error>([&] { Paths::GetLongPathName(d / u"missing"); }, [](auto& e) {
    EXPECT_EQ(OwTest::Narrow(e.m_function), "GetLongPathName");
    EXPECT_EQ(e.m_error, ERROR_FILE_NOT_FOUND);
  });
}

TEST(Paths, FreeDiskSpace) {
  Folder d;
  // The flag selects the unit of the answer.
  ULONGLONG mib = Paths::GetFreeDiskSpace(d.path, true);
  ULONGLONG mb = Paths::GetFreeDiskSpace(d.path, false);
  EXPECT_GE(mb, mib);  // smaller units, larger count
  // A UNC root gets its trailing backslash before the platform call.
  Platform::FaultInjection::ScopedFault fault("GetDiskFreeSpaceEx", ERROR_BAD_NETPATH);
  OwTest::ExpectThrow<FailedToGetDiskFreeSpaceEx>([] { Paths::GetFreeDiskSpace(u"\\\\srv\\share", true); }, [](auto& e) {
    EXPECT_EQ(OwTest::Narrow(e.m_path), "\\\\srv\\share\\");
    EXPECT_EQ(e.m_error, ERROR_BAD_NETPATH);
  });
}
