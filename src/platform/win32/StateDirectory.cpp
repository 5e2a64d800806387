// Win32 backend: the folder for the library's own state files. The registry and the event log
// are the system's here; the folder holds what else the library keeps (OWUTILS_STATE_DIR when
// set, else "%LOCALAPPDATA%\owutils").
#include "platform/StateDirectory.h"

#include "platform/win32/Wide.h"

namespace Platform {
namespace {

bool Variable(const wchar_t* name, std::wstring& value) {
  const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return false;
  value.assign(needed, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), needed);
  value.resize(length < needed ? length : 0);
  return !value.empty();
}

}  // namespace

bool GetStateDirectory(std::u16string& path) {
  std::wstring folder;
  if (!Variable(L"OWUTILS_STATE_DIR", folder)) {
    if (!Variable(L"LOCALAPPDATA", folder)) {
      ::SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    folder += L"\\owutils";
  }
  // Create each missing level.
  for (size_t i = 3; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == L'\\' || folder[i] == L'/') {
      const std::wstring level = folder.substr(0, i);
      if (!::CreateDirectoryW(level.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        const DWORD attributes = ::GetFileAttributesW(level.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
      }
    }
  }
  path = Win32::U(folder.c_str());
  return true;
}

}  // namespace Platform
