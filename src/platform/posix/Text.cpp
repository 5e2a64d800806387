// POSIX backend: UTF-8 <-> UTF-16 with the Win32 rules, and the ANSI code page (Windows-1252).
#include "platform/Text.h"

#include <climits>
#include <string>

#include "platform/Errors.h"

namespace Platform {
namespace {

// The unit that stands in for each invalid UTF-8 byte or unpaired surrogate when the caller did
// not ask for strict conversion.
constexpr char16_t kReplacement = 0xFFFD;

// A negative length means NUL-terminated, and the count then includes the terminator so it is
// converted and counted too: "ab" with -1 gives 3. A positive length is taken as is, with no
// terminator added; zero is rejected earlier by BadArguments.
size_t NarrowLength(const char* text, int length) {
  return length < 0 ? std::char_traits<char>::length(text) + 1 : static_cast<size_t>(length);
}

// The same rule for UTF-16 input: u"ab" with -1 gives 3 units, the last being the terminating
// zero.
size_t WideLength(const char16_t* text, int length) {
  return length < 0 ? std::char_traits<char16_t>::length(text) + 1 : static_cast<size_t>(length);
}

// Decodes one UTF-8 sequence at s[0..n). Returns the number of bytes consumed (at least 1) and
// sets `cp`, or returns 0 for an invalid sequence (of which one byte is to be skipped).
size_t DecodeUtf8(const unsigned char* s, size_t n, char32_t& cp) {
  unsigned char b = s[0];
  // An ASCII byte is its own code point and always a whole sequence.
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  size_t extra;
  char32_t min;
  // C0 and C1 are refused as leads because they could only start overlong two-byte forms, and
  // F5-FF would go past 0x10FFFF; a stray continuation byte (80-BF) also lands in the final else.
  if (b >= 0xC2 && b <= 0xDF) {
    extra = 1;
    min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2;
    min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3;
    min = 0x10000;
  } else {
    return 0;
  }
  // The lead and its `extra` continuation bytes must all lie within n, so a sequence cut off by
  // the end of input is invalid: E2 with n = 2 returns 0.
  if (extra >= n) return 0;
  // The mask keeps the lead's payload bits: 0x3F >> 1 = 0x1F (five bits) for two-byte leads, 0x0F
  // for three and 0x07 for four.
  char32_t value = b & (0x3F >> extra);
  for (size_t i = 1; i <= extra; ++i) {
    // A byte that is not 10xxxxxx makes the sequence invalid; only the lead is skipped, so the
    // caller reads this byte again as a new lead.
    if ((s[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (s[i] & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), F4 leads that go past 0x10FFFF,
  // and encoded surrogates (ED A0 80 to ED BF BF).
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  cp = value;
  return extra + 1;
}

// Windows-1252 bytes 0x80-0x9F. The other bytes are the code points of the same value. Source:
// the Unicode Consortium's mapping table MAPPINGS/VENDORS/MICSFT/WINDOWS/CP1252.TXT; the five
// bytes it leaves undefined map to the C1 controls of the same value, as Windows converts them.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Only bytes 0x80-0x9F differ from Latin-1; every other byte becomes the code unit of the same
// value.
char16_t AnsiToUnit(unsigned char byte) { return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte; }

// The byte for `unit`, or -1 when Windows-1252 has none.
int UnitToAnsi(char16_t unit) {
  // These units are their own byte; the rest are found by a linear search of the 32 entries, so
  // this is the exact inverse of AnsiToUnit and surrogates always fail.
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return unit;
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == unit) return 0x80 + i;
  }
  return -1;
}

// Rejects a null input, a zero length, a negative output size, and a nonzero size with no buffer;
// outSize 0 means only measure.
bool BadArguments(const void* text, int length, const void* out, int outSize) {
  return text == nullptr || length == 0 || outSize < 0 || (outSize > 0 && out == nullptr);
}

// One byte always becomes one unit, so the result is n whether measuring or writing.
int AnsiToWide(const char* text, int length, char16_t* out, int outSize) {
  const size_t n = NarrowLength(text, length);
  // The result is an int, so a terminated input longer than INT_MAX cannot be reported.
  if (n > static_cast<size_t>(INT_MAX)) {
    SetLastError(ERROR_ARITHMETIC_OVERFLOW);
    return 0;
  }
  if (outSize > 0) {
    // The size is checked before the loop, so a too-small buffer is left untouched.
    if (n > static_cast<size_t>(outSize)) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    for (size_t i = 0; i < n; ++i) out[i] = AnsiToUnit(static_cast<unsigned char>(text[i]));
  }
  return static_cast<int>(n);
}

// One unit always becomes one byte; a unit Windows-1252 cannot hold takes the fallback byte.
int WideToAnsi(const char16_t* text, int length, char* out, int outSize, const char* defaultChar,
               BOOL* usedDefault) {
  const size_t n = WideLength(text, length);
  // Cleared first, so every failure leaves it FALSE.
  if (usedDefault != nullptr) *usedDefault = FALSE;
  if (n > static_cast<size_t>(INT_MAX)) {
    SetLastError(ERROR_ARITHMETIC_OVERFLOW);
    return 0;
  }
  if (outSize > 0 && n > static_cast<size_t>(outSize)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const char fallback = defaultChar != nullptr ? *defaultChar : '?';
  for (size_t i = 0; i < n; ++i) {
    const int byte = UnitToAnsi(text[i]);
    // Set while measuring too, so a call with outSize 0 already tells whether the fallback would
    // be used.
    if (byte < 0 && usedDefault != nullptr) *usedDefault = TRUE;
    if (outSize > 0) out[i] = byte < 0 ? fallback : static_cast<char>(byte);
  }
  return static_cast<int>(n);
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, char16_t* out,
                        int outSize) noexcept {
  // Windows checks the arguments, then the code page, then the flags.
  if (BadArguments(text, length, out, outSize) || (codePage != kCodePageUtf8 && codePage != kCodePageAnsi)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((flags & ~kMbErrInvalidChars) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (codePage == kCodePageAnsi) return AnsiToWide(text, length, out, outSize);
  const bool strict = (flags & kMbErrInvalidChars) != 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  const size_t n = NarrowLength(text, length);
  size_t written = 0;
  // Counts every unit but stores it only when a buffer was given; returns false once the buffer is
  // full, with the earlier units already written.
  auto emit = [&](char16_t unit) -> bool {
    if (outSize > 0) {
      if (written >= static_cast<size_t>(outSize)) return false;
      out[written] = unit;
    }
    ++written;
    return true;
  };
  for (size_t i = 0; i < n;) {
    char32_t cp = 0;
    size_t used = DecodeUtf8(s + i, n - i, cp);
    // Non-strict mode turns each invalid byte into one U+FFFD and resumes at the next byte:
    // "A\x80B" gives A, U+FFFD, B.
    if (used == 0) {
      if (strict) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      cp = kReplacement;
      used = 1;
    }
    i += used;
    bool ok;
    // A code point above the BMP becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      ok = emit(static_cast<char16_t>(0xD800 + (cp >> 10))) && emit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      ok = emit(static_cast<char16_t>(cp));
    }
    if (!ok) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    // Checked after each code point, since the result must fit in an int.
    if (written > static_cast<size_t>(INT_MAX)) {
      SetLastError(ERROR_ARITHMETIC_OVERFLOW);
      return 0;
    }
  }
  return static_cast<int>(written);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* text, int length, char* out,
                        int outSize, const char* defaultChar, BOOL* usedDefault) noexcept {
  // Windows checks the arguments, then the code page (for UTF-8, `defaultChar` and `usedDefault`
  // must be null), then the flags.
  if (BadArguments(text, length, out, outSize) || (codePage != kCodePageUtf8 && codePage != kCodePageAnsi) ||
      (codePage == kCodePageUtf8 && (defaultChar != nullptr || usedDefault != nullptr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((flags & ~kWcErrInvalidChars) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (codePage == kCodePageAnsi) return WideToAnsi(text, length, out, outSize, defaultChar, usedDefault);
  const bool strict = (flags & kWcErrInvalidChars) != 0;
  const size_t n = WideLength(text, length);
  size_t written = 0;
  for (size_t i = 0; i < n; ++i) {
    char32_t cp = text[i];
    // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, and the low unit is consumed.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (strict) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      cp = kReplacement;
    }
    unsigned char bytes[4];
    size_t count;
    // One to four bytes by range: U+00E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
    if (cp < 0x80) {
      bytes[0] = static_cast<unsigned char>(cp);
      count = 1;
    } else if (cp < 0x800) {
      bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
      bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      count = 2;
    } else if (cp < 0x10000) {
      bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
      bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      count = 3;
    } else {
      bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
      bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      count = 4;
    }
    if (outSize > 0) {
      // The whole sequence must fit, so a character is never split; earlier characters stay
      // written when this fails.
      if (written + count > static_cast<size_t>(outSize)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      for (size_t k = 0; k < count; ++k) out[written + k] = static_cast<char>(bytes[k]);
    }
    written += count;
    if (written > static_cast<size_t>(INT_MAX)) {
      SetLastError(ERROR_ARITHMETIC_OVERFLOW);
      return 0;
    }
  }
  return static_cast<int>(written);
}

}  // namespace Platform
