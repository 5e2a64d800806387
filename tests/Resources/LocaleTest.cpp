// The platform locale service: languages from the environment, date and time pictures.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "ResourceTestSupport.h"
#include "platform/Errors.h"
#include "platform/Locale.h"

namespace {

using OwTest::ScopedEnvironment;

// Each name is tried as written. The codeset after the dot and the modifier after @ are dropped,
// and a dash works like an underscore. de_AT keeps its own id while de_LU gives the plain German
// one. C, the empty name and an unknown name give 0.
TEST(LocaleTest, LocaleNamesMapToWindowsIdentifiers) {
  // A codeset, a modifier, a dash, a bare language, a country of its own, languages without modules.
  const std::pair<const char*, LCID> cases[] = {
      {"de_DE.UTF-8", 0x407}, {"zh_TW", 0x404}, {"es_ES@euro", 0x40A}, {"de-DE", 0x407}, {"zh", 0x804},
      {"de_AT", 0xC07},       {"de_LU.UTF-8", 0x407}, {"nl_NL", 0x413}, {"C", 0}, {"", 0}, {"xx_YY", 0},
  };
  for (const auto& [name, id] : cases) EXPECT_EQ(Platform::LocaleIdFromName(name), id) << name;
  // A null name is accepted and answered like an unknown one, with 0.
  EXPECT_EQ(Platform::LocaleIdFromName(nullptr), 0u);
}

// Installed locales are the language choice's test (a language with modules or English).
TEST(LocaleTest, KnownLocalesCountAsSupported) {
  // 0x411 counts as supported. 0 fails even the installed test, and flags of 0 fail even for
  // 0x409, so a caller must pass one of the flag constants.
  EXPECT_TRUE(Platform::IsValidLocale(0x411, Platform::kLcidSupported));
  EXPECT_FALSE(Platform::IsValidLocale(0, Platform::kLcidInstalled));
  EXPECT_FALSE(Platform::IsValidLocale(0x409, 0));
}

TEST(LocaleTest, UserInterfaceLanguageTakesLcAllThenLcMessagesThenLang) {
  ScopedEnvironment environment;
  // The locale variables are cleared first so the host's settings cannot leak in; with none set
  // the answer falls back to 0x409.
  environment.ClearLocale();
  EXPECT_EQ(Platform::GetUserDefaultUILanguage(), 0x409);  // nothing set

  environment.Set("LANG", "pt_BR.UTF-8");
  EXPECT_EQ(Platform::GetUserDefaultUILanguage(), 0x416);
  environment.Set("LC_MESSAGES", "zh_TW.UTF-8");
  EXPECT_EQ(Platform::GetUserDefaultUILanguage(), 0x404);
  environment.Set("LC_ALL", "");  // empty counts as not set
  EXPECT_EQ(Platform::GetUserDefaultUILanguage(), 0x404);
  environment.Set("LC_ALL", "de_DE.UTF-8");
  EXPECT_EQ(Platform::GetUserDefaultUILanguage(), 0x407);
  environment.Set("LC_TIME", "ja_JP.UTF-8");  // the formatting locale only
  EXPECT_EQ(Platform::GetUserDefaultUILanguage(), 0x407);
  EXPECT_EQ(Platform::GetUserDefaultLCID(), 0x407u);
  // Passing nullptr removes LC_ALL, after which the formatting id follows LC_TIME and gives 0x411
  // instead of LC_ALL's 0x407.
  environment.Set("LC_ALL", nullptr);
  EXPECT_EQ(Platform::GetUserDefaultLCID(), 0x411u);
}

// With no picture the short-date flag is passed; with a picture the flags are 0 and the picture
// decides the form. A return of 0 becomes "<failed>", so a failure shows in the comparison rather
// than as an empty text.
std::u16string Date(LCID locale, const SYSTEMTIME& t, const char16_t* picture = nullptr) {
  char16_t buffer[128] = {};
  int n = Platform::GetDateFormatW(locale, picture == nullptr ? Platform::kDateShortDate : 0, &t, picture,
                                   buffer, 128);
  return n > 0 ? std::u16string(buffer) : u"<failed>";
}

std::u16string Time(LCID locale, const SYSTEMTIME& t, DWORD flags = 0) {
  char16_t buffer[128] = {};
  int n = Platform::GetTimeFormatW(locale, flags, &t, nullptr, buffer, 128);
  return n > 0 ? std::u16string(buffer) : u"<failed>";
}

// Each locale's short forms and pictures (English and German through the user's default are the
// time texts' test); LC_TIME goes before LANG, and the process's C locale is left alone.
TEST(LocaleTest, ShortDatesTimesAndPicturesOfEachLocale) {
  ScopedEnvironment environment;
  environment.ClearLocale();
  // The C runtime's locale is recorded so the last check can show the formatting calls never
  // switch it.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // Fields in order: year, month, day of week (2 is Tuesday), day, hour, minute, second,
  // milliseconds.
  const SYSTEMTIME t = {2024, 3, 2, 5, 14, 7, 9, 0};  // Tuesday 2024-03-05 14:07:09
  // Hour 0 shows as 12 AM in a 12-hour locale and as 00 in a 24-hour one.
  const SYSTEMTIME midnight = {2024, 3, 2, 5, 0, 5, 0, 0};
  const std::pair<std::u16string, const char16_t*> cases[] = {
      {Date(0x411, t), u"2024/03/05"},
      {Time(0x404, t), u"下午 02:07:09"},  // the time marker first
      {Time(0x409, midnight), u"12:05:00 AM"},
      {Time(0x409, t, Platform::kTimeNoSeconds), u"2:07 PM"},
      {Time(0x409, t, Platform::kTimeForce24HourFormat), u"14:07:09"},
      {Time(0x409, t, Platform::kTimeNoTimeMarker), u"2:07:09"},
      {Time(0x407, t, Platform::kTimeNoMinutesOrSeconds), u"14"},
      {Date(0x409, t, u"dddd, MMMM d, yyyy"), u"Tuesday, March 5, 2024"},
      {Date(0x407, t, u"ddd d. MMM yy"), u"Di 5. Mär 24"},
      {Date(0x409, t, u"'Day' d 'of the year''s' M"), u"Day 5 of the year's 3"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
  environment.Set("LANG", "de_DE.UTF-8");
  // LC_TIME en_GB wins over LANG de_DE, giving day before month with slashes and 24-hour time.
  environment.Set("LC_TIME", "en_GB.UTF-8");
  EXPECT_EQ(Date(Platform::kLocaleUserDefault, t), u"05/03/2024");
  EXPECT_EQ(Time(Platform::kLocaleUserDefault, midnight), u"00:05:00");
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

TEST(LocaleTest, BufferSizesAndInvalidInput) {
  const SYSTEMTIME t = {2024, 3, 2, 5, 14, 7, 9, 0};
  EXPECT_EQ(Platform::GetDateFormatW(0x409, 0, &t, nullptr, nullptr, 0), 9);  // "3/5/2024" + NUL
  char16_t small[8];
  // One unit short of the 9 needed returns 0; exactly 9 fits and returns 9.
  EXPECT_EQ(Platform::GetDateFormatW(0x409, 0, &t, nullptr, small, 8), 0);
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char16_t exact[9];
  EXPECT_EQ(Platform::GetDateFormatW(0x409, 0, &t, nullptr, exact, 9), 9);

  // 2023 is not a leap year, so day 29 of February is rejected as an invalid parameter.
  const SYSTEMTIME february30 = {2023, 2, 0, 29, 0, 0, 0, 0};
  EXPECT_EQ(Platform::GetDateFormatW(0x409, 0, &february30, nullptr, exact, 9), 0);
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Hours run 0 to 23, so 24 is refused.
  const SYSTEMTIME badHour = {2024, 3, 2, 5, 24, 0, 0, 0};
  EXPECT_EQ(Platform::GetTimeFormatW(0x409, 0, &badHour, nullptr, exact, 9), 0);
  EXPECT_EQ(Platform::GetDateFormatW(0x1234, 0, &t, nullptr, exact, 9), 0);
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Platform::GetDateFormatW(0x409, 0x80, &t, nullptr, exact, 9), 0);
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST(LocaleTest, LocalTimeHasTheRuntimesRange) {
  ScopedEnvironment environment;
  // UTC0 fixes the zone so the broken-down fields below do not depend on the host.
  environment.Set("TZ", "UTC0");
  SYSTEMTIME t{};
  ASSERT_TRUE(Platform::LocalTimeFromUnixTime(1700000000, t));
  EXPECT_EQ(std::vector<WORD>({t.wYear, t.wMonth, t.wDay, t.wDayOfWeek, t.wHour, t.wMinute, t.wSecond}),
            std::vector<WORD>({2023, 11, 14, 2, 22, 13, 20}));
  EXPECT_TRUE(Platform::LocalTimeFromUnixTime(-43200, t));
  // The accepted range starts 12 hours before the epoch: -43200 converts and one second earlier
  // does not. The upper end lies in the year 3000, where 13 hours and one second past 32535215999
  // is refused.
  EXPECT_FALSE(Platform::LocalTimeFromUnixTime(-43201, t));
  EXPECT_TRUE(Platform::LocalTimeFromUnixTime(32535215999LL, t));
  EXPECT_EQ(t.wYear, 3000);
  EXPECT_FALSE(Platform::LocalTimeFromUnixTime(32535215999LL + 13 * 3600 + 1, t));
}

}  // namespace
