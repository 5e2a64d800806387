// Win32 backend: the library's paths are the system's own; the map is the identity.
#include "platform/PathMap.h"

#include "platform/win32/Wide.h"

namespace Platform {

bool MapToNative(const char16_t* path, std::string& native, bool) {
  if (path == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  native = Win32::ToUtf8(path);
  return true;
}

std::u16string MapFromNative(const std::string& native) { return Win32::FromUtf8(native); }

}  // namespace Platform
