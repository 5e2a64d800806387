// Win32 backend: text conversions by the system (UTF-8) and the C runtime (the current locale).
#include "platform/Text.h"

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "platform/win32/Wide.h"

namespace Platform {

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, char16_t* out,
                        int outSize) noexcept {
  if (codePage != kCodePageUtf8 && codePage != kCodePageAnsi) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((flags & ~kMbErrInvalidChars) != 0) {
    ::SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // Nothing is invalid in the ANSI code page: the flag changes nothing there.
  if (codePage == kCodePageAnsi) return ::MultiByteToWideChar(CP_ACP, 0, text, length, Win32::W(out), outSize);
  return ::MultiByteToWideChar(CP_UTF8, flags, text, length, Win32::W(out), outSize);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* text, int length, char* out,
                        int outSize, const char* defaultChar, BOOL* usedDefault) noexcept {
  if (codePage != kCodePageUtf8 && codePage != kCodePageAnsi) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((flags & ~kWcErrInvalidChars) != 0) {
    ::SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // The ANSI code page: the system refuses WC_ERR_INVALID_CHARS there, and a character it cannot
  // write becomes the default character, never a best-fit look-alike.
  if (codePage == kCodePageAnsi) {
    return ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, Win32::W(text), length, out, outSize, defaultChar,
                                 usedDefault);
  }
  // UTF-8 has no default character: Windows refuses one, and so do we where the system (Wine)
  // would quietly ignore it.
  if (defaultChar != nullptr || usedDefault != nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return ::WideCharToMultiByte(CP_UTF8, flags, Win32::W(text), length, out, outSize, defaultChar, usedDefault);
}

int LocaleToWide(size_t* needed, char16_t* out, size_t outSize, const char* text) {
  if (needed != nullptr) *needed = 0;
  if (text == nullptr) return EINVAL;
  std::mbstate_t state{};
  const char* src = text;
  const size_t count = std::mbsrtowcs(nullptr, &src, 0, &state);
  if (count == static_cast<size_t>(-1)) return EILSEQ;
  if (needed != nullptr) *needed = count + 1;
  if (out == nullptr) return 0;
  if (outSize < count + 1) return ERANGE;
  state = std::mbstate_t{};
  src = text;
  std::mbsrtowcs(Win32::W(out), &src, count + 1, &state);
  out[count] = 0;
  return 0;
}

int WideToLocale(size_t* needed, char* out, size_t outSize, const char16_t* text) {
  if (needed != nullptr) *needed = 0;
  if (text == nullptr) return EINVAL;
  std::mbstate_t state{};
  const wchar_t* src = Win32::W(text);
  const size_t count = std::wcsrtombs(nullptr, &src, 0, &state);
  if (count == static_cast<size_t>(-1)) return EILSEQ;
  if (needed != nullptr) *needed = count + 1;
  if (out == nullptr) return 0;
  if (outSize < count + 1) return ERANGE;
  state = std::mbstate_t{};
  src = Win32::W(text);
  std::wcsrtombs(out, &src, count + 1, &state);
  out[count] = 0;
  return 0;
}

}  // namespace Platform
