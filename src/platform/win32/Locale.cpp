// Win32 backend: languages, locales and date formats are the system's; local time is the C
// runtime's 64-bit conversion.
#include "platform/Locale.h"

#include <ctime>
#include <string>

#include "platform/win32/Wide.h"

namespace Platform {

LANGID GetUserDefaultUILanguage() noexcept { return ::GetUserDefaultUILanguage(); }

LCID GetUserDefaultLCID() noexcept { return ::GetUserDefaultLCID(); }

// Turns a POSIX-style locale name into a Windows LCID. Null, empty, "C", "POSIX" and unknown names
// all return 0.
LCID LocaleIdFromName(const char* name) noexcept {
  if (name == nullptr || *name == 0) return 0;
  // "de_DE.UTF-8@euro" -> "de-DE"; "C" and "POSIX" have no Windows identifier.
  std::wstring tag;
  // Copying stops at the codeset or modifier. Each byte is widened on its own, so only ASCII names
  // convert meaningfully.
  for (const char* p = name; *p != 0 && *p != '.' && *p != '@'; ++p) {
    tag.push_back(*p == '_' ? L'-' : static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  }
  // "C" is caught by the length test, being one character, and "POSIX" by name.
  if (tag.size() < 2 || tag == L"POSIX") return 0;
  LCID id = ::LocaleNameToLCID(tag.c_str(), 0);
  // LocaleNameToLCID returns 0 or LOCALE_CUSTOM_UNSPECIFIED for names it has no identifier for. In
  // that case, for "en-XX" the part before the dash, "en", is tried next.
  if (id == 0 || id == LOCALE_CUSTOM_UNSPECIFIED) {
    // A known language with an unknown country: the language's main identifier.
    const size_t dash = tag.find(L'-');
    // A tag with no dash that already failed has no shorter form to try.
    if (dash == std::wstring::npos) return 0;
    id = ::LocaleNameToLCID(tag.substr(0, dash).c_str(), 0);
    if (id == 0 || id == LOCALE_CUSTOM_UNSPECIFIED) return 0;
  }
  return id;
}

BOOL IsValidLocale(LCID locale, DWORD flags) noexcept { return ::IsValidLocale(locale, flags); }

int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, const char16_t* format, char16_t* out,
                   int size) noexcept {
  return ::GetDateFormatW(locale, flags, date, format == nullptr ? nullptr : Win32::W(format),
                          out == nullptr ? nullptr : Win32::W(out), size);
}

int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, const char16_t* format, char16_t* out,
                   int size) noexcept {
  return ::GetTimeFormatW(locale, flags, time, format == nullptr ? nullptr : Win32::W(format),
                          out == nullptr ? nullptr : Win32::W(out), size);
}

// Converts seconds since the Unix epoch (UTC) to local time through the C runtime. It returns
// false outside the range or on a runtime failure, and leaves local untouched in both cases.
bool LocalTimeFromUnixTime(std::int64_t seconds, SYSTEMTIME& local) noexcept {
  // The runtime's own limits: 1970-01-01 less 12 hours to 3000-12-31 23:59:59 plus 13 hours.
  constexpr std::int64_t kMinimum = -12 * 3600;
  constexpr std::int64_t kMaximum = 32535215999LL + 13 * 3600;
  if (seconds < kMinimum || seconds > kMaximum) return false;
  // _tzset re-reads the TZ variable, so a change made since the last conversion takes effect.
  _tzset();
  __time64_t value = seconds;
  struct tm parts {};
  if (::_localtime64_s(&parts, &value) != 0) return false;
  // tm_year counts years from 1900 and tm_mon counts months from 0, hence the adjustments. tm_wday
  // already counts from Sunday as 0, like wDayOfWeek.
  local.wYear = static_cast<WORD>(parts.tm_year + 1900);
  local.wMonth = static_cast<WORD>(parts.tm_mon + 1);
  local.wDayOfWeek = static_cast<WORD>(parts.tm_wday);
  local.wDay = static_cast<WORD>(parts.tm_mday);
  local.wHour = static_cast<WORD>(parts.tm_hour);
  local.wMinute = static_cast<WORD>(parts.tm_min);
  local.wSecond = static_cast<WORD>(parts.tm_sec);
  // The source value has whole seconds only, so milliseconds are always 0.
  local.wMilliseconds = 0;
  return true;
}

}  // namespace Platform
