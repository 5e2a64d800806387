// Win32 backend: drive kinds and media types from the system and the disk driver.
#include "platform/Drives.h"

#include <string>

#include "platform/win32/Wide.h"

#include <winioctl.h>

namespace Platform {

UINT GetDriveTypeW(const char16_t* root) noexcept { return ::GetDriveTypeW(root == nullptr ? nullptr : Win32::W(root)); }

// Opens the volume device \\.\X: with no access rights and asks the disk driver for its media
// types; on success only the first reported type is stored. A null output pointer or a non-letter
// fails with ERROR_INVALID_PARAMETER.
bool GetDriveMediaType(char16_t letter, DWORD* mediaType) noexcept {
  if (mediaType == nullptr ||
      !((letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z'))) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  wchar_t device[] = L"\\\\.\\X:";
  device[4] = static_cast<wchar_t>(letter);
  // SEM_FAILCRITICALERRORS stops the system from showing a critical-error dialog when an empty
  // removable drive is opened; the previous mode is restored right after the open.
  const UINT oldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS);
  HANDLE handle = ::CreateFileW(device, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ::SetErrorMode(oldMode);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    ::SetLastError(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
    return false;
  }
  DISK_GEOMETRY geometry[8] = {};
  DWORD returned = 0;
  const BOOL ok = ::DeviceIoControl(handle, IOCTL_DISK_GET_MEDIA_TYPES, nullptr, 0, geometry, sizeof geometry,
                                    &returned, nullptr);
  // The error is read before CloseHandle, which could overwrite it.
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  // A call that succeeds but returns less than one DISK_GEOMETRY has no media to report, so it
  // fails as ERROR_NOT_READY.
  if (!ok || returned < sizeof(DISK_GEOMETRY)) {
    ::SetLastError(ok ? ERROR_NOT_READY : error);
    return false;
  }
  *mediaType = static_cast<DWORD>(geometry[0].MediaType);
  return true;
}

}  // namespace Platform
