// Platform layer: the Win32 rules of the UTF-8 converters, the last error of each thread, the
// errno table and debugger output.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/Debug.h"
#include "platform/Errors.h"
#include "platform/Text.h"
#include "support/Helpers.h"
#include "support/TestEnvironment.h"
#include "support/Wine.h"

using namespace Platform;

// The UTF-8 conversions as Windows answers them (Wine's conformance tests, kernel32
// tests/codepage.c, record the order of the checks), on both backends.
TEST(PlatformText, Utf8ConversionsAndTheOrderOfTheirChecks) {
  const char* const smiley = "a\xC3\xA9\xF0\x9F\x98\x80";  // a, e-acute, U+1F600
  struct Row {
    UINT codePage;
    DWORD flags;
    const char* text;
    int length;
    int outSize;
    int result;
    DWORD error;               // when the result is 0
    const char16_t* expected;  // when it is not
  } rows[] = {
      {kCodePageUtf8, kMbErrInvalidChars, smiley, -1, 0, 5, 0, nullptr},  // the size needed
      {kCodePageUtf8, kMbErrInvalidChars, smiley, -1, 5, 5, 0, u"a\u00E9\U0001F600"},
      {kCodePageUtf8, 0, smiley, 3, 8, 2, 0, nullptr},
      {kCodePageUtf8, 0, "abc", -2002, 8, 4, 0, u"abc"},  // any negative length reads to the terminator
      {kCodePageUtf8, 0, "abc", -1, 2, 0, ERROR_INSUFFICIENT_BUFFER, nullptr},
      {kCodePageUtf8, 0, "a\xFF" "b", -1, 8, 4, 0, u"a\uFFFDb"},
      {kCodePageUtf8, kMbErrInvalidChars, "a\xFF" "b", -1, 8, 0, ERROR_NO_UNICODE_TRANSLATION, nullptr},
      {1252, 0x10, "a", -1, 8, 0, ERROR_INVALID_PARAMETER, nullptr},         // the code page before the flags
      {kCodePageUtf8, 0x10, nullptr, -1, 8, 0, ERROR_INVALID_PARAMETER, nullptr},  // the source before the flags
      {kCodePageUtf8, 0x10, "a", -1, 8, 0, ERROR_INVALID_FLAGS, nullptr},
      {kCodePageAnsi, 0x10, "a", -1, 8, 0, ERROR_INVALID_FLAGS, nullptr},
      {kCodePageUtf8, 0, "a", 0, 8, 0, ERROR_INVALID_PARAMETER, nullptr},
      {kCodePageUtf8, 0, "a", -1, -1, 0, ERROR_INVALID_PARAMETER, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.codePage) + " flags " + std::to_string(row.flags) + " length " +
                 std::to_string(row.length) + " out " + std::to_string(row.outSize));
    char16_t out[8] = {};
    Platform::SetLastError(0);
    const int n = Platform::MultiByteToWideChar(row.codePage, row.flags, row.text, row.length,
                                                row.outSize > 0 ? out : nullptr, row.outSize);
    EXPECT_EQ(n, row.result);
    if (n == 0) { EXPECT_EQ(Platform::GetLastError(), row.error); }
    if (row.expected != nullptr) { EXPECT_EQ(std::u16string(out), row.expected); }
  }

  const char* const kWineTakes = "Wine takes `usedDefault` with UTF-8, which Windows refuses";
  const char16_t lone[] = {u'x', 0xDC01, 0};
  BOOL used = FALSE;
  struct WideRow {
    UINT codePage;
    DWORD flags;
    const char16_t* text;
    int outSize;
    bool withUsed;
    int result;
    DWORD error;
    const char* expected;
    const char* wine = nullptr;  // why Wine answers otherwise, if it does
  } wideRows[] = {
      {kCodePageUtf8, 0, lone, 16, false, 5, 0, "x\xEF\xBF\xBD"},
      {kCodePageUtf8, kWcErrInvalidChars, lone, 16, false, 0, ERROR_NO_UNICODE_TRANSLATION, nullptr},
      {kCodePageUtf8, 0, u"\u00E9", 2, false, 0, ERROR_INSUFFICIENT_BUFFER, nullptr},
      {kCodePageUtf8, 0, u"a", 16, true, 0, ERROR_INVALID_PARAMETER, nullptr, kWineTakes},
      {kCodePageUtf8, 0x100, u"a", 16, true, 0, ERROR_INVALID_PARAMETER, nullptr, kWineTakes},  // before the flags
      {kCodePageUtf8, 0x100, u"a", 16, false, 0, ERROR_INVALID_FLAGS, nullptr},
      {kCodePageAnsi, 0x100, u"a", 16, false, 0, ERROR_INVALID_FLAGS, nullptr},
      {kCodePageAnsi, 0x100, nullptr, 16, false, 0, ERROR_INVALID_PARAMETER, nullptr},
  };
  for (const WideRow& row : wideRows) {
    if (row.wine != nullptr && OwTest::RunningUnderWine()) continue;
    SCOPED_TRACE(std::to_string(row.codePage) + " flags " + std::to_string(row.flags));
    char narrow[16] = {};
    Platform::SetLastError(0);
    const int n = Platform::WideCharToMultiByte(row.codePage, row.flags, row.text, -1, narrow, row.outSize, nullptr,
                                      row.withUsed ? &used : nullptr);
    EXPECT_EQ(n, row.result);
    if (n == 0) { EXPECT_EQ(Platform::GetLastError(), row.error); }
    if (row.expected != nullptr) { EXPECT_STREQ(narrow, row.expected); }
  }
}

TEST(PlatformErrors, LastErrorIsPerThread) {
  // Each thread sets its own code while the other's is set; neither sees the other's. Only
  // atomics pass between the two meanwhile: a system call could reset the code.
  std::atomic<int> stage{0};
  DWORD seenByOther = 0;
  std::thread other([&] {
    Platform::SetLastError(ERROR_FILE_NOT_FOUND);
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    seenByOther = Platform::GetLastError();
  });
  while (stage != 1) std::this_thread::yield();
  Platform::SetLastError(ERROR_ACCESS_DENIED);
  stage = 2;
  const DWORD seenHere = Platform::GetLastError();
  other.join();
  EXPECT_EQ(seenHere, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(seenByOther, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The table's rows are met by every file test; here an errno it does not know.
TEST(PlatformErrors, ErrnoTable) {
  EXPECT_EQ(Win32ErrorFromErrno(99999), static_cast<DWORD>(ERROR_GEN_FAILURE));
}

TEST(PlatformDebug, OutputIsDroppedUnlessAskedForAndGoesToTheNamedFile) {
  const std::string file = OwTest::MakeTempDirectory() + "/debug.log";
  unsetenv("OWUTILS_DEBUG_OUTPUT");
  Platform::OutputDebugStringW(u"dropped\n");
  setenv("OWUTILS_DEBUG_OUTPUT", file.c_str(), 1);
  Platform::OutputDebugStringW(u"first line\n");
  Platform::OutputDebugStringW(u"Grüße\n");
  Platform::OutputDebugStringW(nullptr);
  unsetenv("OWUTILS_DEBUG_OUTPUT");
  // Windows has a debugger to send the text to: the variable means nothing there.
  EXPECT_EQ(OwTest::ReadFile(file), OwTest::RunningOnWindows() ? "" : "first line\nGrüße\n");
}
