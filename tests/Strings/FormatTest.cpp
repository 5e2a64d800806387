// The UTF-16 formatter: numeric conversions agree with the C library's snprintf and strings take
// UTF-16. The format fuzz target checks lengths, the 8191-unit limit and refusals over any format.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "owutils/CString.h"
#include "owutils/Exceptions.h"
#include "support/CommaLocale.h"
#include "support/Helpers.h"

using OwTest::Narrow;
using OwTest::Widen;

namespace {

// Formats through Lumo::String::Format and narrows the UTF-16 result, so it can be compared with a
// byte string such as C8's.
template <typename... Args>
std::string Lumo16(const char16_t* format, Args... args) {
  Lumo::String s;
  s.Format(format, args...);
  return Narrow(s);
}

// The snprintf reference; output beyond the 4096-byte buffer would be cut, which no expected line
// here comes near.
template <typename... Args>
std::string C8(const char* format, Args... args) {
  char buffer[4096];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

}  // namespace

TEST(Format, IntegerConversionsMatchSnprintf) {
  const int ints[] = {0, 1, -1, 42, -42, 1023, INT_MAX, INT_MIN, 0x7F, 0xBEEF};
  for (int v : ints) {
    SCOPED_TRACE(v);
    const unsigned u = static_cast<unsigned>(v);
    EXPECT_EQ(Lumo16(u"%d|%i|%u|%x|%X|%o", v, v, u, u, u, u), C8("%d|%i|%u|%x|%X|%o", v, v, u, u, u, u));
    // With v = 42, "%+6d" gives "   +42", "%-6d" gives "42    " and "%06d" gives "000042"; both
    // sides must agree for each value.
    EXPECT_EQ(Lumo16(u"%+6d|%-6d|%06d|% d", v, v, v, v), C8("%+6d|%-6d|%06d|% d", v, v, v, v));
    EXPECT_EQ(Lumo16(u"%.8x|%#x|%#o|%08X", v, v, v, v), C8("%.8x|%#x|%#o|%08X", v, v, v, v));
    // A star takes its width or precision from the argument before the value. For v = 42, "%.*d"
    // with 5 gives "00042".
    EXPECT_EQ(Lumo16(u"%*d|%-*d|%.*d", 7, v, 7, v, 5, v), C8("%*d|%-*d|%.*d", 7, v, 7, v, 5, v));
  }
}

TEST(Format, LongIsThirtyTwoBitsAsInTheWindowsRuntime) {
  const DWORD values[] = {0u, 5u, 0x80070005u, 0xFFFFFFFFu};
  for (DWORD v : values) {
    // For 0x80070005, "%ld" must read only 32 bits and print -2147024891, as %d of the int32_t
    // does.
    EXPECT_EQ(Lumo16(u"%ld|%lu|%lX|%08lX", static_cast<LONG>(v), v, v, v),
              C8("%d|%u|%X|%08X", static_cast<int32_t>(v), v, v, v));
  }
}

TEST(Format, PointerSizedAndSixtyFourBitConversions) {
  const long long wide[] = {0, -1, 1LL << 40, LLONG_MAX, LLONG_MIN};
  for (long long v : wide) {
    const auto u = static_cast<unsigned long long>(v);
    EXPECT_EQ(Lumo16(u"%I64d|%I64u|%lld|%llx", v, u, v, v), C8("%lld|%llu|%lld|%llx", v, u, v, v));
    // %Id and %Iu are pointer-sized, so on a 32-bit build both sides see the same truncated value.
    EXPECT_EQ(Lumo16(u"%Id|%Iu|%zu", static_cast<INT_PTR>(v), static_cast<UINT_PTR>(v), static_cast<size_t>(v)),
              C8("%" PRIdPTR "|%" PRIuPTR "|%zu", static_cast<intptr_t>(v), static_cast<uintptr_t>(v), static_cast<size_t>(v)));
  }
  EXPECT_EQ(Lumo16(u"%I32d", -7), "-7");
  // The value is narrowed before printing: 70000 as %hd is 4464 (70000 - 65536), and 300 as %hhd
  // is 44.
  EXPECT_EQ(Lumo16(u"%hd|%hu|%hhd", 70000, 70000, 300), C8("%hd|%hu|%hhd", 70000, 70000, 300));
}

// The formatter lays floating-point numbers out itself: each line must be snprintf's in the "C"
// locale, and stay the same under a decimal comma, which snprintf would follow.
TEST(Format, FloatingConversionsMatchSnprintfInTheCLocale) {
  const double values[] = {0.0,   -0.0,  1.5,     -2.25,   1234567.891, 1e-7,     99.995, 1e300, 0.0001234,
                           1e-5,  123456, 1234567, 0.5,     9.9999999,   HUGE_VAL, -HUGE_VAL, NAN};
  const char* const formats[] = {"%.2f|%f|%10.3f|%-10.1f|%+.0f", "%e|%E|%.3g|%G|%a|%A",
                                 "%#.0f|%#.0e|%#g|%#.3g|%#.0a",  "%010.2f|%-+12.2e|% g|%012g|%+08.3a"};
  const long double wide = 1234.5678L;
  // Every expected line is built here, before the comma locale is set, so the second check still
  // compares against "C" locale output.
  const std::string wideExpected = C8("%Lf|%.2Le|%LG", wide, wide, wide);
  std::vector<std::string> expected;
  for (double v : values) {
    for (const char* format : formats) expected.push_back(C8(format, v, v, v, v, v, v));
  }
  auto check = [&] {
    size_t line = 0;
    for (double v : values) {
      for (const char* format : formats) {
        EXPECT_EQ(Lumo16(Widen(format).c_str(), v, v, v, v, v, v), expected[line++]) << format << " " << v;
      }
    }
    EXPECT_EQ(Lumo16(u"%Lf|%.2Le|%LG", wide, wide, wide), wideExpected);
  };
  check();
  OwTest::ScopedCommaLocale comma;
  // The first check has already run, so only the comma-locale pass is skipped.
  if (!comma.Active()) GTEST_SKIP() << comma.Reason();
  check();
}

TEST(Format, PointerPrintsUpperCaseHexAtFullWidth) {
  void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(0x401000));
  // Upper-case hex, zero-padded to two digits per pointer byte: on a 64-bit build 0x401000 becomes
  // "0000000000401000".
  std::string expected = C8("%0*" PRIXPTR, static_cast<int>(2 * sizeof(void*)), static_cast<uintptr_t>(0x401000));
  EXPECT_EQ(Lumo16(u"%p", p), expected);
  EXPECT_EQ(Lumo16(u"0x%p", nullptr), "0x" + std::string(2 * sizeof(void*), '0'));
}

TEST(Format, StringsAndCharactersTakeUtf16) {
  EXPECT_EQ(Lumo16(u"[%s]", u"Grüße 東京"), "[Grüße 東京]");
  // Width pads with spaces on the side the flag picks, and precision cuts "abcdef" to "ab".
  EXPECT_EQ(Lumo16(u"[%5s|%-5s|%.2s]", u"ab", u"ab", u"abcdef"), "[   ab|ab   |ab]");
  EXPECT_EQ(Lumo16(u"%s", static_cast<const char16_t*>(nullptr)), "(null)");
  EXPECT_EQ(Lumo16(u"%c%lc%wc", u'A', u'ß', u'€'), "Aß€");
  EXPECT_EQ(Lumo16(u"%hs|%S", "narrow", "ütf8"), "narrow|ütf8");
  EXPECT_EQ(Lumo16(u"%ls", u"wide"), "wide");
  EXPECT_EQ(Lumo16(u"100%% done"), "100% done");
  // A surrogate pair passes through untouched.
  EXPECT_EQ(Lumo16(u"%s", u"\U0001F600"), "\U0001F600");
}

TEST(Format, RefusedConversionsAndNullFormatKeepTheTargetUnchanged) {
  Lumo::String s(u"before");
  int n = 0;
  // %n would write through a pointer: refused, which counts as "does not fit".
  EXPECT_THROW(s.Format(u"x%n", &n), LumoException::BufferTooSmall);
  EXPECT_EQ(Narrow(s), "before");
  EXPECT_EQ(n, 0);
  // A null format is a failed precondition rather than a "does not fit", and it too leaves s
  // unchanged.
  OwTest::ExpectPrecondition([&] { s.Format(nullptr); }, u"format != NULL");
  EXPECT_EQ(Narrow(s), "before");
}

TEST(Format, AppendFormatPastTheStackBufferStillAppendsTheCallersArguments) {
  Lumo::String s(u"head:");
  const std::u16string body(2000, u'y');
  // The 2000-unit body overflows the stack buffer, yet 77 and "tail" still arrive in order, giving
  // 5 + 2000 + "|77|tail" (8).
  s.AppendFormat(u"%s|%d|%s", body.c_str(), 77, u"tail");
  EXPECT_EQ(s.size(), 5u + 2000u + 8u);
  EXPECT_EQ(Narrow(s.substr(0, 5)), "head:");
  EXPECT_EQ(Narrow(s.substr(2005)), "|77|tail");
  // 9000 units pass the 8191-unit limit, so the call throws and the 2013 units stay.
  EXPECT_THROW(s.AppendFormat(u"%s", std::u16string(9000, u'z').c_str()), LumoException::BufferTooSmall);
  EXPECT_EQ(s.size(), 2013u);  // as it was
}

TEST(Format, CStringFormatHasNoLengthLimit) {
  CString c;
  // Unlike Lumo::String, no limit applies: 10000 units plus "-5" give 10002.
  c.Format(u"%s-%d", std::u16string(10000, u'q').c_str(), 5);
  EXPECT_EQ(c.GetLength(), 10002);
  c.AppendFormat(u"%.2f GB", 1.5);
  EXPECT_EQ(Narrow(c.Right(7).str()), "1.50 GB");
}
