// Platform service: text conversions.
//
// MultiByteToWideChar / WideCharToMultiByte for UTF-8 (code page 65001) with the Win32 rules:
// with MB_ERR_INVALID_CHARS an invalid byte sequence fails with ERROR_NO_UNICODE_TRANSLATION
// (1113), without it each bad byte becomes U+FFFD; with WC_ERR_INVALID_CHARS an unpaired
// surrogate fails with 1113, without it it becomes U+FFFD. A source length of -1 includes the
// terminating NUL. An output size of 0 asks for the needed size; a too-small output fails with
// ERROR_INSUFFICIENT_BUFFER. The checks come in Windows' order: a null source, a source length of
// 0, a negative output size or a null output with a size fail with ERROR_INVALID_PARAMETER; so do
// code pages other than these two, and for UTF-8 a `defaultChar` or `usedDefault`; then flags
// other than the one named fail with ERROR_INVALID_FLAGS.
//
// The system's ANSI code page (CP_ACP, 0) is the other one. On Windows it is whatever the system
// is set to. On POSIX it is Windows-1252, always: the C library's locale (which a client may set
// to anything) plays no part, so the same bytes give the same text in every process. Like
// Windows' own single-byte code pages, conversions through it never fail for valid arguments:
// every byte is one UTF-16 unit (the five bytes Windows-1252 leaves unassigned, 0x81, 0x8D,
// 0x8F, 0x90 and 0x9D, become the C1 controls of the same value, as on Windows), and every unit
// is one byte: a unit the code page cannot write, each half of a surrogate pair included,
// becomes the default character ('?', or the first byte of `defaultChar`) and sets
// `*usedDefault`. No best-fit substitution is made (U+0100 gives '?', not 'A'). Both flag
// values are accepted for it and change nothing, since nothing is invalid.
#pragma once

#include <cstddef>

#include "owutils/WinTypes.h"

namespace Platform {

constexpr UINT kCodePageAnsi = 0;  // CP_ACP
constexpr UINT kCodePageUtf8 = 65001;
constexpr DWORD kMbErrInvalidChars = 0x00000008;
constexpr DWORD kWcErrInvalidChars = 0x00000080;

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, char16_t* out,
                        int outSize) noexcept;
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* text, int length, char* out,
                        int outSize, const char* defaultChar, BOOL* usedDefault) noexcept;

}  // namespace Platform
