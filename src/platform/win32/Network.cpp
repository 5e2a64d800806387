// Win32 backend: the network queries are WinINet's.
#include "platform/Network.h"

#include "platform/win32/Wide.h"

#include <wininet.h>

namespace Platform {

// When not connected, the kinds the system still reports are kept and kInternetConnectionOffline
// is added to them; a null `flags` only skips this report.
BOOL InternetGetConnectedState(DWORD* flags, DWORD reserved) noexcept {
  DWORD kinds = 0;
  const BOOL connected = ::InternetGetConnectedState(&kinds, reserved);
  if (flags != nullptr) *flags = connected ? kinds : (kinds | kInternetConnectionOffline);
  return connected;
}

BOOL InternetCheckConnectionW(const char16_t* url, DWORD flags, DWORD reserved) noexcept {
  // The check runs only with kFlagIccForceConnection set; without it, or with a null URL, the call
  // fails with ERROR_INVALID_PARAMETER before WinINet is asked.
  if (url == nullptr || (flags & kFlagIccForceConnection) == 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ::InternetCheckConnectionW(Win32::W(url), flags, reserved);
}

}  // namespace Platform
