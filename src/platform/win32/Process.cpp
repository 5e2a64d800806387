// Win32 backend: module files, the command line, the current directory and temporary files are
// the system's.
#include "platform/Process.h"

#include "platform/FaultInjection.h"
#include "platform/win32/Wide.h"

#include <shellapi.h>

namespace Platform {

DWORD GetModuleFileNameW(HMODULE module, char16_t* buffer, DWORD size) noexcept {
  // When the fault-injection point named here fires, the call returns 0 without reaching the
  // system. The other wrappers in this file do the same with their own points and failure values.
  if (FaultInjection::Check("GetModuleFileName")) return 0;
  return ::GetModuleFileNameW(module, Win32::W(buffer), size);
}

HMODULE GetModuleHandleFromAddress(const void* address, bool addReference) noexcept {
  HMODULE module = nullptr;
  DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  // Without a reference the module's count stays unchanged, so the caller must not free the
  // result; with one, the caller owns a reference to release with FreeLibrary.
  if (!addReference) flags |= GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  // With FROM_ADDRESS the name argument is read as an address inside the module, hence the cast;
  // any failure is reported as ERROR_MOD_NOT_FOUND.
  if (!::GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &module)) {
    ::SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return module;
}

const char16_t* GetCommandLineW() noexcept { return Win32::U(::GetCommandLineW()); }

char16_t** CommandLineToArgvW(const char16_t* commandLine, int* count) noexcept {
  if (FaultInjection::Check("CommandLineToArgv")) return nullptr;
  if (commandLine == nullptr || count == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The system allocates the returned array as one block, which is released through LocalFree
  // below.
  return reinterpret_cast<char16_t**>(::CommandLineToArgvW(Win32::W(commandLine), count));
}

void* LocalFree(void* block) noexcept { return ::LocalFree(block); }

DWORD GetCurrentDirectoryW(DWORD size, char16_t* buffer) noexcept {
  if (FaultInjection::Check("GetCurrentDirectory")) return 0;
  // A null buffer goes through as null, so a caller can pass size 0 to learn the needed length.
  return ::GetCurrentDirectoryW(size, buffer == nullptr ? nullptr : Win32::W(buffer));
}

BOOL SetCurrentDirectoryW(const char16_t* path) noexcept {
  if (FaultInjection::Check("SetCurrentDirectory")) return FALSE;
  if (path == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ::SetCurrentDirectoryW(Win32::W(path));
}

DWORD GetTempPathW(DWORD size, char16_t* buffer) noexcept {
  if (FaultInjection::Check("GetTempPath")) return 0;
  return ::GetTempPathW(size, buffer == nullptr ? nullptr : Win32::W(buffer));
}

UINT GetTempFileNameW(const char16_t* directory, const char16_t* prefix, UINT unique, char16_t* buffer) noexcept {
  if (FaultInjection::Check("GetTempFileName")) return 0;
  if (directory == nullptr || buffer == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A null prefix becomes the empty prefix. With `unique` 0 the system creates the file itself, so
  // `buffer` must hold MAX_PATH units.
  return ::GetTempFileNameW(Win32::W(directory), prefix == nullptr ? L"" : Win32::W(prefix), unique, Win32::W(buffer));
}

}  // namespace Platform
