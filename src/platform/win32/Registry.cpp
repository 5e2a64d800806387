// Win32 backend: the registry is the system's (advapi32).
#include "owutils/Registry.h"

#include <cstdint>

#include "platform/FaultInjection.h"
#include "platform/win32/Wide.h"

namespace Platform {

using Win32::W;

namespace {
// Both overloads keep null as null, so optional names stay optional; the non-const one serves
// output buffers such as enumerated names.
const wchar_t* Name(const char16_t* name) noexcept { return name == nullptr ? nullptr : W(name); }
wchar_t* Name(char16_t* name) noexcept { return name == nullptr ? nullptr : W(name); }
}  // namespace

LONG RegCreateKeyExW(HKEY key, const char16_t* subKey, DWORD reserved, char16_t* className, DWORD options,
                     REGSAM access, void* security, HKEY* result, DWORD* disposition) {
  // An injected fault returns the thread's last error as the LONG status, since the registry
  // functions report failure through their return value, not through GetLastError.
  if (FaultInjection::Check("RegCreateKeyEx")) return static_cast<LONG>(::GetLastError());
  // A null subkey is passed as the empty name here, while RegOpenKeyExW below passes null through
  // unchanged.
  return ::RegCreateKeyExW(key, subKey == nullptr ? L"" : W(subKey), reserved, Name(className), options, access,
                           static_cast<SECURITY_ATTRIBUTES*>(security), result, disposition);
}

LONG RegOpenKeyExW(HKEY key, const char16_t* subKey, DWORD options, REGSAM access, HKEY* result) {
  if (FaultInjection::Check("RegOpenKeyEx")) return static_cast<LONG>(::GetLastError());
  return ::RegOpenKeyExW(key, Name(subKey), options, access, result);
}

LONG RegQueryValueExW(HKEY key, const char16_t* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
  if (FaultInjection::Check("RegQueryValueEx")) return static_cast<LONG>(::GetLastError());
  return ::RegQueryValueExW(key, Name(name), reserved, type, data, size);
}

LONG RegSetValueExW(HKEY key, const char16_t* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  if (FaultInjection::Check("RegSetValueEx")) return static_cast<LONG>(::GetLastError());
  return ::RegSetValueExW(key, Name(name), reserved, type, data, size);
}

LONG RegDeleteValueW(HKEY key, const char16_t* name) {
  if (FaultInjection::Check("RegDeleteValue")) return static_cast<LONG>(::GetLastError());
  return ::RegDeleteValueW(key, Name(name));
}

LONG RegDeleteKeyW(HKEY key, const char16_t* subKey) {
  if (FaultInjection::Check("RegDeleteKey")) return static_cast<LONG>(::GetLastError());
  // The fault point is checked first, so an injected failure takes precedence over a null subkey.
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  return ::RegDeleteKeyW(key, W(subKey));
}

LONG RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* reserved, char16_t* className,
                   DWORD* classLength, FILETIME* lastWriteTime) {
  // The enumeration and query-info calls have no fault point and go straight to the system.
  return ::RegEnumKeyExW(key, index, Name(name), nameLength, reserved, Name(className), classLength, lastWriteTime);
}

LONG RegEnumValueW(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* reserved, DWORD* type, BYTE* data,
                   DWORD* dataSize) {
  return ::RegEnumValueW(key, index, Name(name), nameLength, reserved, type, data, dataSize);
}

LONG RegQueryInfoKeyW(HKEY key, char16_t* className, DWORD* classLength, DWORD* reserved, DWORD* subKeys,
                      DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength,
                      DWORD* maxValueLength, DWORD* securityDescriptor, FILETIME* lastWriteTime) {
  return ::RegQueryInfoKeyW(key, Name(className), classLength, reserved, subKeys, maxSubKeyLength, maxClassLength,
                            values, maxValueNameLength, maxValueLength, securityDescriptor, lastWriteTime);
}

LONG RegGetValueW(HKEY key, const char16_t* subKey, const char16_t* name, DWORD flags, DWORD* type, void* data,
                  DWORD* dataSize) {
  // This shares the "RegQueryValueEx" point, so one injection fails both ways of reading a value.
  if (FaultInjection::Check("RegQueryValueEx")) return static_cast<LONG>(::GetLastError());
  return ::RegGetValueW(key, Name(subKey), Name(name), flags, type, data, dataSize);
}

LONG RegDeleteTreeW(HKEY key, const char16_t* subKey) {
  // This shares the "RegDeleteKey" point with RegDeleteKeyW. A null subkey passes through, which
  // makes the system delete the key's subkeys and values rather than a named child.
  if (FaultInjection::Check("RegDeleteKey")) return static_cast<LONG>(::GetLastError());
  return ::RegDeleteTreeW(key, Name(subKey));
}

LONG RegCloseKey(HKEY key) {
  // The predefined keys need no closing; the system names them by their low 32 bits.
  const auto value = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(key));
  // The range covers HKEY_CLASSES_ROOT (0x80000000) up to 0x80000006. For example,
  // HKEY_CURRENT_USER, 0x80000001, returns ERROR_SUCCESS with no system call, even where a 64-bit
  // handle carries sign-extended upper bits.
  if (value >= 0x80000000u && value <= 0x80000006u) return ERROR_SUCCESS;
  return ::RegCloseKey(key);
}

}  // namespace Platform
