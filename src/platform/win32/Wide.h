// Win32 backend: text crosses into the system's W functions by reinterpretation. char16_t and
// wchar_t are both UTF-16 units of the same size on Windows; only the type differs.
#pragma once

#include <string>

#include "owutils/WinTypes.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t");

namespace Platform::Win32 {

inline const wchar_t* W(const char16_t* text) noexcept { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* W(char16_t* text) noexcept { return reinterpret_cast<wchar_t*>(text); }
inline const char16_t* U(const wchar_t* text) noexcept { return reinterpret_cast<const char16_t*>(text); }
inline char16_t* U(wchar_t* text) noexcept { return reinterpret_cast<char16_t*>(text); }

// UTF-16 <-> UTF-8 through the system's converter (invalid units become U+FFFD).
std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);

}  // namespace Platform::Win32
