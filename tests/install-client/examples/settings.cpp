// Settings: the registry store (on Linux a database in the state folder, OWUTILS_STATE_DIR).
#include <cstdio>

#include "owutils/Registry.h"

int main() {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Opens the key or creates it; disposition receives which of the two happened. Any result other
  // than ERROR_SUCCESS ends the program with 1, before there is a handle to close.
  if (Platform::RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Example\\BackupAgent", 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &key, &disposition) != ERROR_SUCCESS)
    return 1;
  const DWORD keepDays = 30;
  Platform::RegSetValueExW(key, u"KeepDays", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&keepDays), sizeof keepDays);

  DWORD type = 0, value = 0, size = sizeof value;
  LONG rc = Platform::RegQueryValueExW(key, u"KeepDays", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  // The key is closed before the checks below, so the failing path and the succeeding path both
  // release the handle.
  Platform::RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_DWORD) return 1;
  std::printf("KeepDays = %u\n", static_cast<unsigned>(value));
}
