// Win32 backend: UTF-8 conversions for the few places that need bytes (see Wide.h).
#include "platform/win32/Wide.h"

namespace Platform::Win32 {

std::string ToUtf8(const std::u16string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The first call, with no output, only measures. An explicit length means no terminator is
  // counted, so the string ends without a trailing NUL.
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, W(text.c_str()), size, nullptr, 0, nullptr, nullptr);
  // A failed measure gives 0 and so an empty result, the same as empty input.
  std::string out(static_cast<size_t>(needed > 0 ? needed : 0), '\0');
  if (needed > 0) ::WideCharToMultiByte(CP_UTF8, 0, W(text.c_str()), size, out.data(), needed, nullptr, nullptr);
  return out;
}

std::u16string FromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The count is in UTF-16 units, not bytes. For example, the two bytes of "é" measure 1 unit, and
  // a four-byte character measures 2.
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), size, nullptr, 0);
  std::u16string out(static_cast<size_t>(needed > 0 ? needed : 0), u'\0');
  if (needed > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), size, W(out.data()), needed);
  return out;
}

}  // namespace Platform::Win32
