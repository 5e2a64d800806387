// Win32 backend: the library's paths are the system's own; the map is the identity. A native
// path's "bytes" are the UTF-8 of its UTF-16 text, and its "native text" is that text itself;
// text that UTF-8 cannot carry exactly (an unpaired surrogate, a NUL) is no native path's form.
#include "platform/PathMap.h"

#include <vector>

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

namespace {

// UTF-8 to UTF-16 and back, refusing what does not convert exactly.
bool StrictFromUtf8(const std::string& bytes, std::u16string& text) {
  text.clear();
  if (bytes.find('\0') != std::string::npos) return false;
  if (bytes.empty()) return true;
  const int size = static_cast<int>(bytes.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (needed <= 0) return false;
  text.resize(static_cast<size_t>(needed));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, Win32::W(text.data()), needed) ==
         needed;
}

bool StrictToUtf8(const std::u16string& text, std::string& bytes) {
  bytes.clear();
  if (text.find(u'\0') != std::u16string::npos) return false;
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  const int needed =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, Win32::W(text.data()), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return false;
  bytes.resize(static_cast<size_t>(needed));
  return ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, Win32::W(text.data()), size, bytes.data(), needed,
                               nullptr, nullptr) == needed;
}

}  // namespace

// The system resolves "." and ".." on the text, as every Windows program sees them; the full
// path of the current directory comes in front of a relative one.
bool MapFromNativeInput(const std::string& native, std::u16string& path) {
  std::u16string text;
  if (!StrictFromUtf8(native, text) || text.empty()) {
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::vector<wchar_t> full(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetFullPathNameW(Win32::W(text.c_str()), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return false;
    if (n < full.size()) {
      path.assign(Win32::U(full.data()), n);
      return true;
    }
    full.resize(n + 1);
  }
}

std::u16string NativeTextFromBytes(const std::string& native) {
  std::u16string text;
  if (StrictFromUtf8(native, text)) return text;
  return Win32::FromUtf8(native);  // not UTF-8: the system's replacement characters
}

bool NativeTextToBytes(const std::u16string& text, std::string& native) { return StrictToUtf8(text, native); }

}  // namespace Platform
