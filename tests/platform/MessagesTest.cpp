// FormatMessageW and ExpandEnvironmentStringsW as Windows answers them, on both backends. The
// expected texts are Windows' own answers, as recorded in Wine's conformance tests (kernel32
// tests/format_msg.c) and Microsoft's FormatMessage documentation; rows where Wine answers
// otherwise say so and are checked on POSIX only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "platform/Errors.h"
#include "platform/Messages.h"
#include "support/TestEnvironment.h"
#include "support/Wine.h"

using namespace Platform;

namespace {

using Args = std::initializer_list<DWORD_PTR>;

DWORD_PTR S(const char16_t* text) { return reinterpret_cast<DWORD_PTR>(text); }

// Formats from a string with the variable arguments `a`..`f` (DWORD_PTR-sized, so numbers and
// strings both pass) into `buffer`.
DWORD FormatV(DWORD flags, const char16_t* format, char16_t* buffer, DWORD size, ...) {
  va_list args;
  va_start(args, size);
  const DWORD n = Platform::FormatMessageW(FORMAT_MESSAGE_FROM_STRING | flags, format, 0, 0, buffer, size, &args);
  va_end(args);
  return n;
}

// The text, or "<error N>".
std::u16string Format(DWORD flags, const char16_t* format, Args args) {
  char16_t buffer[512];
  DWORD_PTR a[6] = {};
  std::copy(args.begin(), args.end(), a);
  Platform::SetLastError(0);
  const DWORD n = (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) != 0
                      ? Platform::FormatMessageW(FORMAT_MESSAGE_FROM_STRING | flags, format, 0, 0, buffer, 512,
                                                 args.size() == 0 ? nullptr : reinterpret_cast<va_list*>(a))
                  : args.size() == 0
                      ? Platform::FormatMessageW(FORMAT_MESSAGE_FROM_STRING | flags, format, 0, 0, buffer, 512, nullptr)
                      : FormatV(flags, format, buffer, 512, a[0], a[1], a[2], a[3], a[4], a[5]);
  return n != 0 ? std::u16string(buffer, n)
                : u"<error " + OwTest::Widen(std::to_string(Platform::GetLastError())) + u">";
}

constexpr DWORD kArray = FORMAT_MESSAGE_ARGUMENT_ARRAY;
constexpr DWORD kIgnore = FORMAT_MESSAGE_IGNORE_INSERTS;
constexpr DWORD kNoWrap = FORMAT_MESSAGE_MAX_WIDTH_MASK;
const char* const kWineStars = "Wine reads a repeated insert's '*' arguments from the insert's number on";

struct Row {
  DWORD flags;
  const char16_t* format;
  Args args;
  const char16_t* expected;
  const char* wine = nullptr;  // why Wine answers otherwise, if it does
};

void Check(const Row* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Row& row = rows[i];
    if (row.wine != nullptr && OwTest::RunningUnderWine()) {
      std::printf("  [row skipped under Wine: %s]\n", row.wine);
      continue;
    }
    SCOPED_TRACE(OwTest::Narrow(row.format) + " flags " + std::to_string(row.flags));
    EXPECT_EQ(OwTest::Narrow(Format(row.flags, row.format, row.args)), OwTest::Narrow(row.expected));
  }
}

// Formats `format` into a one-unit buffer and returns the variable argument after those it read.
std::u16string ArgumentAfterACutText(const char16_t* format, ...) {
  char16_t one[1] = {u'x'};
  va_list args;
  va_start(args, format);
  const DWORD n = Platform::FormatMessageW(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, one, 1, &args);
  const std::u16string next = va_arg(args, const char16_t*);
  va_end(args);
  return n == 0 && one[0] == 0 ? next : u"<not cut>";
}

}  // namespace

TEST(FormatMessage, InsertsEscapesAndLineEnds) {
  const Row rows[] = {
      {0, u"Exception '%1!s!'\r\n(%2!s!)", {S(u"Base:4"), S(u"ctx")}, u"Exception 'Base:4'\r\n(ctx)"},
      {0, u"%1%3%2%1", {S(u"t"), S(u"s"), S(u"e")}, u"test"},
      {0, u"%1 and %1, %2!d! items, %3!04X!", {S(u"x"), static_cast<DWORD_PTR>(-5), 0xAB}, u"x and x, -5 items, 00AB"},
      {0, u"%1", {0}, u"(null)"},
      {kArray, u"%1!s!(%2!d!) %3", {S(u"File"), 42, S(u"x")}, u"File(42) x"},
      {kArray, u"%1", {S(u"a\nb\nc")}, u"a\nb\nc"},  // line ends inside inserts stay
      {0, u"100%% sure%.%n%r%t% end%!", {}, u"100% sure.\r\n\r\t end!"},
      {0, u"cut here%0 never seen %1", {}, u"cut here"},
      {0, u"hi\n", {}, u"hi\r\n"},
      {0, u"\r", {}, u"\r\n"},
      {0, u"\r\r\n", {}, u"\r\n\r\n"},
      {kNoWrap, u"\r\r\n", {}, u"  "},
      {kNoWrap, u"one\r\ntwo%nthree\n", {}, u"one two\r\nthree "},
      // Width and precision taken from arguments of their own.
      {0, u"%1!4.2u!", {3}, u"  03"},
      {0, u"%1!*.*u!", {5, 3, 1}, u"  001"},
      {0, u"%1!*.*u!,%1!*.*u!", {5, 3, 1, 4, 2}, u"  001, 0002", kWineStars},
      {0, u"%1!*.*u!,%3!*.*u!", {5, 3, 1, 6, 4, 2}, u"  001,  0002"},
      {0, u"%1!*.*s! %4 %5!*s!", {4, 2, S(u"Bill"), S(u"Bob"), 6, S(u"Bill")}, u"  Bi Bob   Bill", kWineStars},
      {kArray, u"%1!*.*u!,%1!*.*u!", {6, 4, 2, 5, 3, 1}, u"  0002, 00003"},
      {kArray, u"%1!*.*u!,%4!*.*u!", {6, 4, 2, 5, 3, 1}, u"  0002,  001"},
      // Inserts copied as they stand.
      {kIgnore, u"test%1%2!*.*s!%99", {}, u"test%1%2!*.*s!%99"},
      {kIgnore, u"%%% %.%!", {}, u"%%% %.%!"},
      {kIgnore, u"%n%r%t%0x", {}, u"\r\n\r\t"},
      // Failures: 87 for a bad template or missing arguments, 235 for an empty text.
      {0, u"test%", {}, u"<error 87>"},
      {0, u"%1", {}, u"<error 87>"},
      {kArray, u"%1", {}, u"<error 87>"},
      {0, u"%1!f!", {1}, u"<error 87>", "Wine prints the conversion letter; floating point is not supported"},
      {0, u"%1!s", {S(u"x")}, u"<error 87>"},
      {0, u"", {}, u"<error 235>"},
      {kIgnore, u"%0test", {}, u"<error 235>"},
  };
  Check(rows, std::size(rows));
  // Numbers of explicit size take exactly what the caller passed (not a table row: the
  // arguments are of different sizes).
  char16_t buffer[64];
  DWORD n = FormatV(0, u"%1!I64u! %2!s! %3!I32d!", buffer, 64, 12345678901234ULL, u"z", -7);
  EXPECT_EQ(std::u16string(buffer, n), u"12345678901234 z -7");
}

TEST(FormatMessage, LineWidth) {
  // Windows' answers, from Wine's conformance tests: lines stay shorter than the width.
  const Row rows[] = {
      {11, u"short long line", {}, u"short long\r\nline"},
      {10, u"short long line", {}, u"short\r\nlong line"},
      {12, u"short long    line", {}, u"short long\r\n  line"},
      {16, u"short long    wordlongerthanaline", {}, u"short long\r\nwordlongerthanal\r\nine"},
      {12, u"short long    wordlongerthanaline", {}, u"short long\r\n\r\nwordlongerth\r\nanaline"},
      {11, u"   shortlong line", {}, u"\r\nshortlong\r\nline"},
      {11, u"l1%n   shortlong line", {}, u"l1\r\n\r\nshortlong\r\nline"},
      {5, u"                ", {}, u"\r\n\r\n\r\n "},
      {8, u"shortlon", {}, u"shortlon\r\n"},
      {8, u"shortlongline", {}, u"shortlon\r\ngline"},
      {11, u"short\nlong line", {}, u"short long\r\nline"},
      {8, u"shortlon%n", {}, u"shortlon\r\n\r\n"},
      {8, u"short%rlong line", {}, u"short\rlong\r\nline"},
      {kIgnore | 8, u"short%nlong line%1", {}, u"short\r\nlong\r\nline%1"},
      {11, u"short long\tline", {}, u"short\r\nlong\tline"},
      {8, u"%1 %2", {S(u"insert"), S(u"text")}, u"insert\r\ntext"},
  };
  Check(rows, std::size(rows));
}

TEST(FormatMessage, BuffersArgumentsAndSources) {
  // Too small: cut to size - 1 units and terminated, 122; the arguments read until the text
  // outgrew the buffer are used up all the same.
  char16_t buffer[8] = u"xxxxxx";
  EXPECT_EQ(Platform::FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"test", 0, 0, buffer, 4, nullptr), 0u);
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(buffer, 6), std::u16string(u"tes\0xx", 6));
  EXPECT_EQ(Platform::FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"test", 0, 0, buffer, 5, nullptr), 4u);
  EXPECT_EQ(ArgumentAfterACutText(u"%1!s! %2!s!", u"eaten", u"unused"), u"unused");
  EXPECT_EQ(Platform::FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"test", 0, 0, nullptr, 8, nullptr), 0u);
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // An allocated text of at least the size asked for; a null pointer when there is none.
  char16_t* allocated = nullptr;
  DWORD n = Platform::FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, u"allocated", 0, 0,
                                     reinterpret_cast<char16_t*>(&allocated), 6144, nullptr);
  ASSERT_NE(allocated, nullptr);
  EXPECT_EQ(std::u16string(allocated, n), u"allocated");
  allocated[6143] = u'x';  // the whole minimum size is usable
  Platform::LocalFree(allocated);
  // A failure hands out no text.
  allocated = buffer;
  EXPECT_EQ(Platform::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, 0x12345678,
                                     0, reinterpret_cast<char16_t*>(&allocated), 0, nullptr),
            0u);
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  EXPECT_EQ(allocated, nullptr);
}

// The size protocol and a known name are the registry's test (REG_EXPAND_SZ values); here the names.
TEST(ExpandEnvironmentStrings, ReplacesKnownNamesOnly) {
  setenv("OWTEST_DIR", "/opt/ow", 1);
  char16_t buffer[128];
  EXPECT_EQ(Platform::ExpandEnvironmentStringsW(u"%owtest_dir%\\bin;%OWTEST_NOT_SET%;50%", buffer, 128), 33u);
  EXPECT_EQ(std::u16string(buffer), u"/opt/ow\\bin;%OWTEST_NOT_SET%;50%");
}
