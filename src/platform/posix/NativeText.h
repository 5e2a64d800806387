// POSIX backend, internal: UTF-16 <-> UTF-8 for native text (environment values, messages), and
// the exact mapping of native file names (see NameFromNative below).
#pragma once

#include <string>

#include "platform/Text.h"

namespace Platform::Posix {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
inline std::string ToUtf8(const char16_t* text, size_t length) {
  std::string out;
  if (length == 0) return out;
  size_t i = 0;
  while (i < length && text[i] < 0x80) ++i;
  if (i == length) {
    out.resize(length);
    for (size_t k = 0; k < length; ++k) out[k] = static_cast<char>(text[k]);
    return out;
  }
  int n = WideCharToMultiByte(kCodePageUtf8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  WideCharToMultiByte(kCodePageUtf8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
  return out;
}
inline std::string ToUtf8(const std::u16string& text) { return ToUtf8(text.data(), text.size()); }
// A NUL-terminated text; null gives an empty string.
inline std::string ToUtf8(const char16_t* text) {
  return text == nullptr ? std::string() : ToUtf8(text, std::char_traits<char16_t>::length(text));
}

// UTF-8 to UTF-16; a byte that is not UTF-8 becomes U+FFFD.
inline std::u16string ToUtf16(const char* text, size_t length) {
  std::u16string out;
  if (length == 0) return out;
  // Most names are ASCII: widened directly.
  size_t i = 0;
  while (i < length && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i == length) {
    out.resize(length);
    for (size_t k = 0; k < length; ++k) out[k] = static_cast<char16_t>(text[k]);
    return out;
  }
  int n = MultiByteToWideChar(kCodePageUtf8, 0, text, static_cast<int>(length), nullptr, 0);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(kCodePageUtf8, 0, text, static_cast<int>(length), out.data(), n);
  return out;
}
inline std::u16string ToUtf16(const std::string& text) { return ToUtf16(text.data(), text.size()); }
// A NUL-terminated text; null gives an empty string.
inline std::u16string ToUtf16(const char* text) {
  return text == nullptr ? std::u16string() : ToUtf16(text, std::char_traits<char>::length(text));
}

// --- Native names ------------------------------------------------------------------------------
//
// A native file name is a string of bytes (anything but '/' and NUL); the library's names are
// UTF-16 and follow the Windows rules. Every native name has exactly one library form, and back:
//
//   - a well-formed UTF-8 sequence gives its character;
//   - a character Windows forbids in a name, U+0001-U+001F and \ : * ? " < > |, gives U+F000 plus
//     the character (the private-use convention of Cygwin): "a:b" is "a\uF03Ab", and a file
//     named "C:foo" is a file, never drive C;
//   - a byte that is not part of a well-formed UTF-8 sequence gives the lone surrogate
//     U+DC00 plus the byte, U+DC80-U+DCFF (Python's "surrogateescape", PEP 383); so do the three
//     bytes of a native U+F0xx character that would read as one of the escapes above.
//
// Back, U+F000 plus a forbidden character gives the character, U+DC80-U+DCFF gives the byte,
// everything else its UTF-8. A library name that is not the form of any native name (an unpaired
// surrogate outside U+DC80-U+DCFF, escaped bytes that spell a well-formed sequence, a literal
// forbidden character) has no native name: NameToNative refuses it, so two library names never
// reach one file.
//
// A native path written as UTF-16 (the "native text" of Paths::FromNativePath) uses the byte
// escapes only: its separators and forbidden characters are literal.

// True for the characters a Windows name cannot hold (NUL and '/' aside).
inline bool IsForbiddenInName(char32_t c) {
  return (c >= 1 && c < 0x20) || c == U'\\' || c == U':' || c == U'*' || c == U'?' || c == U'"' || c == U'<' ||
         c == U'>' || c == U'|';
}

namespace NameDetail {

// The length of the well-formed UTF-8 sequence at `p` (1-4) and its character, or 0.
inline size_t DecodeOne(const unsigned char* p, size_t left, char32_t& c) {
  unsigned char b = p[0];
  if (b < 0x80) {
    c = b;
    return 1;
  }
  size_t n;
  char32_t min;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, c = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, c = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, c = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (left < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[k] & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Native bytes to UTF-16, with the byte escapes; with `names` also the forbidden characters.
inline std::u16string Decode(const char* text, size_t length, bool names) {
  std::u16string out;
  out.reserve(length);
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < length) {
    char32_t c = 0;
    size_t n = DecodeOne(p + i, length - i, c);
    if (n == 0 || (names && c >= 0xF000 && c <= 0xF0FF && IsForbiddenInName(c - 0xF000))) {
      // Not UTF-8, or a character that would read as an escape: its bytes, escaped.
      size_t bytes = n == 0 ? 1 : n;
      for (size_t k = 0; k < bytes; ++k) out += static_cast<char16_t>(0xDC00 + p[i + k]);
      i += bytes;
      continue;
    }
    i += n;
    if (names && IsForbiddenInName(c)) {
      out += static_cast<char16_t>(0xF000 + c);
    } else if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// The inverse of Decode; false when `text` is not what Decode gives for any bytes.
inline bool Encode(const char16_t* text, size_t length, bool names, std::string& out) {
  out.clear();
  out.reserve(length);
  bool check = false;  // whether an escape or a character near one was met
  for (size_t i = 0; i < length; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      out += static_cast<char>(c - 0xDC00);
      check = true;
      continue;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return false;  // an unpaired surrogate that escapes no byte
    } else if (c == 0) {
      return false;
    } else if (names && c >= 0xF000 && c <= 0xF0FF) {
      if (IsForbiddenInName(c - 0xF000)) {
        out += static_cast<char>(c - 0xF000);
        continue;
      }
      check = true;
    } else if (names && IsForbiddenInName(c)) {
      return false;  // a literal forbidden character is no name's form
    }
    AppendUtf8(out, c);
  }
  if (!check) return true;
  // Escaped bytes must not spell what Decode would read as a character.
  std::u16string back = Decode(out.data(), out.size(), names);
  return back.size() == length && std::char_traits<char16_t>::compare(back.data(), text, length) == 0;
}

}  // namespace NameDetail

// A native name (no '/') in the library's form.
inline std::u16string NameFromNative(const char* name, size_t length) { return NameDetail::Decode(name, length, true); }
inline std::u16string NameFromNative(const std::string& name) { return NameFromNative(name.data(), name.size()); }

// The native name of a library name; false when it has none (see above).
inline bool NameToNative(const char16_t* name, size_t length, std::string& native) {
  return NameDetail::Encode(name, length, true, native);
}
inline bool NameToNative(const std::u16string& name, std::string& native) {
  return NameToNative(name.data(), name.size(), native);
}

// A native path as native text (byte escapes only), and back; false when the text holds an
// unpaired surrogate outside U+DC80-U+DCFF, a NUL, or escapes that spell a character.
inline std::u16string NativeTextFromBytes(const std::string& bytes) {
  return NameDetail::Decode(bytes.data(), bytes.size(), false);
}
inline bool NativeTextToBytes(const std::u16string& text, std::string& bytes) {
  return NameDetail::Encode(text.data(), text.size(), false, bytes);
}

}  // namespace Platform::Posix
