// Tree operations through open directory handles: the results and errors every backend owes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Reliability/ReliabilitySupport.h"
#include "platform/DirectoryHandles.h"
#include "platform/Errors.h"
#include "platform/Files.h"

namespace {

using OwTest::Bytes;

// Each test starts from a fresh temporary folder that holds a 3000-byte file.bin and an empty
// folder named sub, with m_top an open handle on that folder.
class DirectoryHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    m_native = OwTest::MakeTempDirectory("handles");
    OwTest::WriteNative(m_native + "/file.bin", OwTest::Pattern(3000));
    m_top = Platform::OpenDirectoryW(OwTest::LibraryPath(m_native).GetString(), false);
    ASSERT_NE(m_top, INVALID_HANDLE_VALUE);
    // sub is created through the top handle, so every test depends on CreateDirectoryAtW already
    // working.
    ASSERT_TRUE(Platform::CreateDirectoryAtW(m_top, u"sub"));
  }
  void TearDown() override { Platform::CloseHandle(m_top); }

  std::string m_native;
  HANDLE m_top = INVALID_HANDLE_VALUE;
};

TEST_F(DirectoryHandles, ListsOpensAndFindsTheParentAgain) {
  std::vector<Platform::DirectoryEntry> entries;
  // The expectations require name order and no "." or ".." entries, which leaves exactly file.bin
  // and then sub.
  ASSERT_TRUE(Platform::ListDirectory(m_top, true, entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, u"file.bin");
  EXPECT_EQ(entries[0].size, 3000u);
  EXPECT_EQ(entries[0].attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(entries[1].name, u"sub");
  EXPECT_NE(entries[1].attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);

  HANDLE sub = Platform::OpenDirectoryAtW(m_top, u"sub");
  ASSERT_NE(sub, INVALID_HANDLE_VALUE);
  // The parent is checked by identity rather than by name. Matching volume serial number and file
  // index mean that parent and m_top name the same folder.
  HANDLE parent = Platform::OpenParentDirectory(sub);
  ASSERT_NE(parent, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION expected{}, found{};
  ASSERT_TRUE(Platform::GetFileInformationByHandle(m_top, &expected));
  ASSERT_TRUE(Platform::GetFileInformationByHandle(parent, &found));
  EXPECT_EQ(found.dwVolumeSerialNumber, expected.dwVolumeSerialNumber);
  EXPECT_EQ(found.nFileIndexHigh, expected.nFileIndexHigh);
  EXPECT_EQ(found.nFileIndexLow, expected.nFileIndexLow);
  // Both handles are closed here because the fixture owns only m_top.
  Platform::CloseHandle(parent);
  Platform::CloseHandle(sub);
}

TEST_F(DirectoryHandles, RefusesWithTheSystemsErrors) {
  const HANDLE top = m_top;
  // Wraps a call that returns a handle so it yields a BOOL and fits the table. A handle that did
  // open is closed, so it cannot leak into later cases.
  auto opens = [](HANDLE h) {
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    Platform::CloseHandle(h);
    return TRUE;
  };
  // Each case pairs a call that must fail with the last-error code it must leave; what labels the
  // failure in the output.
  struct Case {
    const char* what;
    std::function<BOOL()> call;
    DWORD error;
  } cases[] = {
      {"separator in a name", [&] { return Platform::CopyFileAtW(top, u"file.bin", top, u"sub\\x", FALSE); },
       ERROR_INVALID_NAME},
      {"..", [&] { return Platform::CreateDirectoryAtW(top, u".."); }, ERROR_INVALID_NAME},
      {"existing directory", [&] { return Platform::CreateDirectoryAtW(top, u"sub"); }, ERROR_ALREADY_EXISTS},
      {"file opened as directory", [&] { return opens(Platform::OpenDirectoryAtW(top, u"file.bin")); },
       ERROR_DIRECTORY},
      {"missing directory", [&] { return opens(Platform::OpenDirectoryAtW(top, u"none")); }, ERROR_FILE_NOT_FOUND},
      {"directory deleted as file", [&] { return Platform::DeleteFileAtW(top, u"sub"); }, ERROR_ACCESS_DENIED},
      {"file removed as directory", [&] { return Platform::RemoveDirectoryAtW(top, u"file.bin"); }, ERROR_DIRECTORY},
      {"copy onto itself", [&] { return Platform::CopyFileAtW(top, u"file.bin", top, u"file.bin", FALSE); },
       ERROR_SHARING_VIOLATION},
      {"copy onto a directory", [&] { return Platform::CopyFileAtW(top, u"file.bin", top, u"sub", FALSE); },
       ERROR_ACCESS_DENIED},
  };
  // The last error is read straight after each call, before anything can overwrite it. The cases
  // share one fixture state, so a case that wrongly succeeded could change what the next one sees.
  for (const Case& c : cases) {
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(Platform::GetLastError(), c.error) << c.what;
  }
}

}  // namespace
