// Win32 backend: environment variables and console streams are the system's own.
#include "owutils/Environment.h"

#include "platform/win32/Wide.h"

namespace Platform {

DWORD GetEnvironmentVariableW(const char16_t* name, char16_t* buffer, DWORD size) noexcept {
  if (name == nullptr || *name == 0) {
    ::SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  // The system writes nothing when the buffer is too small and returns the size needed.
  return ::GetEnvironmentVariableW(Win32::W(name), buffer == nullptr ? nullptr : Win32::W(buffer),
                                   buffer == nullptr ? 0 : size);
}

BOOL SetEnvironmentVariableW(const char16_t* name, const char16_t* value) noexcept {
  if (name == nullptr || *name == 0 || std::u16string_view(name).find(u'=') != std::u16string_view::npos) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ::SetEnvironmentVariableW(Win32::W(name), value == nullptr ? nullptr : Win32::W(value));
}

BOOL IsConsoleStream(DWORD which) noexcept {
  if (which != STD_INPUT_HANDLE && which != STD_OUTPUT_HANDLE && which != STD_ERROR_HANDLE) return FALSE;
  HANDLE stream = ::GetStdHandle(which);
  DWORD mode = 0;
  return stream != nullptr && stream != INVALID_HANDLE_VALUE && ::GetConsoleMode(stream, &mode) ? TRUE : FALSE;
}

}  // namespace Platform
