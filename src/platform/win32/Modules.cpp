// Win32 backend: modules are the system loader's; resources are read from the module's own
// resource section (RT_STRING blocks and RT_MESSAGETABLE), as LoadStringW and FormatMessageW read
// them, so that the exact Win32 error of each miss can be given.
#include "platform/Modules.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/win32/Wide.h"

namespace Platform {
namespace {

std::atomic<HINSTANCE> g_resourceHandle{nullptr};

// The address a module handle stands for: a data-file handle has its low bits set.
bool IsDatafile(HMODULE module) noexcept { return (reinterpret_cast<std::uintptr_t>(module) & 3u) != 0; }

bool IsMapped(HMODULE module) noexcept {
  MEMORY_BASIC_INFORMATION info{};
  const auto base = reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(module) & ~std::uintptr_t{3});
  return ::VirtualQuery(base, &info, sizeof info) != 0 && info.State != MEM_FREE;
}

// A resource of the module: its bytes, or null with the last error set. `missingType` is the
// error given when the module has resources but none of this type.
const BYTE* FindModuleResource(HMODULE module, const wchar_t* type, const wchar_t* name, LANGID language,
                               DWORD missingType, DWORD& size) noexcept {
  // A released handle is no module, whatever the address holds now.
  if (!IsMapped(module)) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HRSRC found = language == 0 ? ::FindResourceW(module, name, type) : ::FindResourceExW(module, type, name, language);
  if (found == nullptr) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_RESOURCE_TYPE_NOT_FOUND) ::SetLastError(missingType);
    return nullptr;
  }
  HGLOBAL loaded = ::LoadResource(module, found);
  const void* data = loaded == nullptr ? nullptr : ::LockResource(loaded);
  if (data == nullptr) {
    ::SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  size = ::SizeofResource(module, found);
  return static_cast<const BYTE*>(data);
}

BOOL CALLBACK FirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
  *reinterpret_cast<LPWSTR*>(found) = name;
  return FALSE;
}

BOOL CALLBACK FirstLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) {
  *reinterpret_cast<LANGID*>(found) = language;
  return FALSE;
}

}  // namespace

const char16_t* ModuleFileSuffix() noexcept { return u".dll"; }

HMODULE LoadLibraryW(const char16_t* path) noexcept { return LoadLibraryExW(path, nullptr, 0); }

HMODULE LoadLibraryExW(const char16_t* path, HANDLE file, DWORD flags) noexcept {
  if (path == nullptr || *path == 0 || file != nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // No dialog box for a module on a drive without a medium.
  const UINT oldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = ::LoadLibraryExW(Win32::W(path), nullptr, flags);
  const DWORD error = ::GetLastError();
  ::SetErrorMode(oldMode);
  if (module == nullptr) {
    ::SetLastError(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ERROR_MOD_NOT_FOUND : error);
    return nullptr;
  }
  ::SetLastError(ERROR_SUCCESS);
  return module;
}

BOOL FreeLibrary(HMODULE module) noexcept {
  if (module == nullptr) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (module == ::GetModuleHandleW(nullptr)) return TRUE;
  if (!::FreeLibrary(module)) {
    ::SetLastError(ERROR_INVALID_HANDLE);  // whatever the loader says of a handle it does not know
    return FALSE;
  }
  // The current resource module must not outlive its last reference.
  HINSTANCE current = g_resourceHandle.load();
  if (current == module && !IsMapped(module)) g_resourceHandle.compare_exchange_strong(current, nullptr);
  return TRUE;
}

void* GetProcAddress(HMODULE module, const char* name) noexcept {
  if (module == nullptr || IsDatafile(module)) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (name == nullptr) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<void*>(::GetProcAddress(module, name));
}

HMODULE GetModuleHandleW(const char16_t* name) noexcept {
  return ::GetModuleHandleW(name == nullptr ? nullptr : Win32::W(name));
}

int LoadStringW(HINSTANCE module, UINT id, char16_t* buffer, int bufferSize) noexcept {
  if (buffer == nullptr || bufferSize < 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (bufferSize > 0) buffer[0] = 0;
  if (module == nullptr) module = ::GetModuleHandleW(nullptr);
  if (id > 0xFFFF) {
    ::SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // Strings come in blocks of sixteen, block n+1 holding ids 16n..16n+15, each a length unit
  // followed by that many units of text.
  DWORD size = 0;
  const BYTE* block = FindModuleResource(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), 0,
                                         ERROR_RESOURCE_NAME_NOT_FOUND, size);
  if (block == nullptr) return 0;
  const auto* unit = reinterpret_cast<const char16_t*>(block);
  const char16_t* end = unit + size / sizeof(char16_t);
  for (UINT i = 0; i < id % 16 && unit < end; ++i) unit += 1 + *unit;
  if (unit >= end || *unit == 0 || unit + 1 + *unit > end) {
    ::SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const int length = *unit;
  const char16_t* text = unit + 1;
  if (bufferSize == 0) {
    *reinterpret_cast<const char16_t**>(buffer) = text;
    return length;
  }
  const int count = std::min(length, bufferSize - 1);
  std::copy(text, text + count, buffer);
  buffer[count] = 0;
  return count;
}

bool FindMessageTemplate(HMODULE module, DWORD id, LANGID languageId, std::u16string& text) {
  if (module == nullptr) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  DWORD size = 0;
  const BYTE* table =
      FindModuleResource(module, RT_MESSAGETABLE, MAKEINTRESOURCEW(1), languageId, ERROR_MR_MID_NOT_FOUND, size);
  if (table == nullptr) {
    if (::GetLastError() == ERROR_RESOURCE_NAME_NOT_FOUND) ::SetLastError(ERROR_MR_MID_NOT_FOUND);
    return false;
  }
  // MESSAGE_RESOURCE_DATA: blocks of consecutive ids, each pointing at its run of entries.
  auto read32 = [&](DWORD offset) {
    DWORD value = 0;
    std::copy(table + offset, table + offset + 4, reinterpret_cast<BYTE*>(&value));
    return value;
  };
  if (size < 4) {
    ::SetLastError(ERROR_MR_MID_NOT_FOUND);
    return false;
  }
  const DWORD blocks = read32(0);
  for (DWORD b = 0; b < blocks && 4 + 12 * (b + 1) <= size; ++b) {
    const DWORD low = read32(4 + 12 * b), high = read32(8 + 12 * b);
    DWORD offset = read32(12 + 12 * b);
    if (id < low || id > high) continue;
    for (DWORD current = low; offset + 4 <= size; ++current) {
      const WORD length = static_cast<WORD>(read32(offset) & 0xFFFF);
      const WORD flags = static_cast<WORD>(read32(offset) >> 16);
      if (length < 4 || offset + length > size) break;
      if (current == id) {
        const BYTE* start = table + offset + 4;
        const size_t bytes = length - 4u;
        if ((flags & 1) != 0) {
          text.assign(reinterpret_cast<const char16_t*>(start), bytes / 2);
        } else {
          text.assign(start, start + bytes);  // an ANSI entry: Latin-1 as a fallback reading
        }
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        return true;
      }
      offset += length;
    }
  }
  ::SetLastError(ERROR_MR_MID_NOT_FOUND);
  return false;
}

LANGID GetModuleResourceLanguage(HMODULE module) noexcept {
  for (const wchar_t* type : {RT_STRING, RT_MESSAGETABLE}) {
    LPWSTR name = nullptr;
    ::EnumResourceNamesW(module, type, &FirstName, reinterpret_cast<LONG_PTR>(&name));
    if (name == nullptr) continue;
    LANGID language = 0;
    ::EnumResourceLanguagesW(module, type, name, &FirstLanguage, reinterpret_cast<LONG_PTR>(&language));
    if (language != 0) return language;
  }
  return 0;
}

HINSTANCE GetResourceHandle() noexcept {
  HINSTANCE current = g_resourceHandle.load();
  return current != nullptr ? current : ::GetModuleHandleW(nullptr);
}

void SetResourceHandle(HINSTANCE module) noexcept { g_resourceHandle.store(module); }

}  // namespace Platform
