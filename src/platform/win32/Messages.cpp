// Win32 backend: FormatMessageW and ExpandEnvironmentStringsW are the system's.
#include "platform/Messages.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <ctime>

#include "platform/Errors.h"
#include "platform/win32/Wide.h"

namespace Platform {

DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char16_t* buffer, DWORD size,
                     va_list* args) {
  if (buffer == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A template from a string is text; from a module, the module handle itself.
  return ::FormatMessageW(flags, source, messageId, languageId, Win32::W(buffer), size, args);
}

DWORD ExpandEnvironmentStringsW(const char16_t* source, char16_t* destination, DWORD size) {
  if (source == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The system may write a part of the text into too small a buffer: expand into one of our
  // own and copy only a text that fits whole.
  if (destination == nullptr) size = 0;
  std::wstring expanded(size > 0 ? size : 1, L'\0');
  const DWORD needed = ::ExpandEnvironmentStringsW(Win32::W(source), size > 0 ? expanded.data() : nullptr, size);
  if (needed != 0 && needed <= size) std::copy_n(expanded.data(), needed, Win32::W(destination));
  return needed;
}

bool CTimeText(std::int64_t time, std::u16string& text) {
  if (time < 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  wchar_t buffer[64] = {};
  __time64_t value = time;
  if (::_wctime64_s(buffer, 64, &value) != 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  text = Win32::U(buffer);
  return true;
}

}  // namespace Platform
