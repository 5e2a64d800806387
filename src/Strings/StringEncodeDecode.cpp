// URI and special-character encodings, and plain UTF-16 <-> UTF-8 conversion.
#include "owutils/StringEncodeDecode.h"

#include <cstddef>
#include <memory>

#include "owutils/Exceptions.h"
#include "platform/Text.h"

namespace Lumo {
namespace {

// Each index is a nibble value from 0 to 15, giving its upper-case hex digit; callers always shift
// or mask the byte down to four bits, so the terminator at index 16 is never read.
constexpr char kHexDigitsA[] = "0123456789ABCDEF";
constexpr char16_t kHexDigitsW[] = u"0123456789ABCDEF";

// Character classes of the default ("C") locale, which is what the encodings are defined over;
// classifying by hand keeps the result independent of whatever locale the client set.
bool IsAsciiAlnum(unsigned int c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Space plus tab, newline, vertical tab, form feed and carriage return (0x09 to 0x0D), the same
// set isspace gives in the "C" locale.
bool IsAsciiSpace(unsigned int c) noexcept { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Bytes that URI encoding leaves as they are.
bool IsUnreserved(unsigned char c) noexcept {
  return IsAsciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

// UTF-16 units that the special-character form escapes.
bool IsSpecialChar(char16_t c) noexcept { return c < 0x80 && !IsAsciiAlnum(c) && !IsAsciiSpace(c); }

// UTF-8 bytes to UTF-16, by length, so that a decoded NUL byte stays in the result instead of
// silently cutting off everything after it.
String Utf8BytesToWide(const std::string& bytes) {
  // The length includes the string's terminator, so an empty input still converts to one unit.
  const int length = static_cast<int>(bytes.size() + 1);
  // With a null buffer the call only counts units. Because the passed length includes the
  // terminator, the count includes it too, so it is at least 1 on success and 0 only on failure.
  int nChars = Platform::MultiByteToWideChar(Platform::kCodePageUtf8, 0, bytes.c_str(), length, nullptr, 0);
  PRECONDITION(nChars != 0);
  std::unique_ptr<char16_t[]> buffer(new char16_t[static_cast<size_t>(nChars)]);
  nChars = Platform::MultiByteToWideChar(Platform::kCodePageUtf8, 0, bytes.c_str(), length, buffer.get(), nChars);
  PRECONDITION(nChars != 0);
  // Drops the terminator unit and builds by length so a decoded NUL survives; e.g. the bytes "a",
  // 0, "b" pass length 4, convert to 4 units and give a 3-unit string.
  return String(buffer.get(), static_cast<size_t>(nChars - 1));
}

}  // namespace

// Going through unsigned char turns a byte such as 0xE9 into 0x00E9 rather than a sign-extended
// value; any such byte still falls through to 16.
unsigned int HexDigitValue(char c) noexcept { return HexDigitValue(static_cast<char16_t>(static_cast<unsigned char>(c))); }

unsigned int HexDigitValue(char16_t c) noexcept {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  // Callers treat any value above 15 as "not a digit".
  return 16;  // not a hexadecimal digit
}

std::string WideToUtf8(const char16_t* pStrIn) {
  PRECONDITION(pStrIn != NULL);
  // The -1 length reads up to and including the first NUL, so the count includes the terminator
  // and the buffer comes back NUL-terminated.
  int nChars = Platform::WideCharToMultiByte(Platform::kCodePageUtf8, 0, pStrIn, -1, nullptr, 0, nullptr, nullptr);
  PRECONDITION(nChars != 0);
  std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(nChars)]);
  nChars = Platform::WideCharToMultiByte(Platform::kCodePageUtf8, 0, pStrIn, -1, buffer.get(), nChars, nullptr,
                                         nullptr);
  PRECONDITION(nChars != 0);
  return std::string(buffer.get());
}

String Utf8ToWide(const char* pStrIn) {
  PRECONDITION(pStrIn != NULL);
  int nChars = Platform::MultiByteToWideChar(Platform::kCodePageUtf8, 0, pStrIn, -1, nullptr, 0);
  PRECONDITION(nChars != 0);
  std::unique_ptr<char16_t[]> buffer(new char16_t[static_cast<size_t>(nChars)]);
  nChars = Platform::MultiByteToWideChar(Platform::kCodePageUtf8, 0, pStrIn, -1, buffer.get(), nChars);
  PRECONDITION(nChars != 0);
  return String(buffer.get());
}

String EncodeURI(const char16_t* pStrIn) {
  PRECONDITION(pStrIn != NULL);
  try {
    // Escaping works on UTF-8 bytes, so one non-ASCII unit becomes several escapes; e.g. U+00E9 is
    // the bytes C3 A9 and encodes as "%C3%A9".
    const std::string utf8 = WideToUtf8(pStrIn);
    std::string encoded;
    // Worst case: every byte becomes three characters.
    encoded.reserve(utf8.size() * 3);
    for (char ch : utf8) {
      const auto byte = static_cast<unsigned char>(ch);
      if (IsUnreserved(byte)) {
        encoded.push_back(ch);
      } else {
        encoded.push_back('%');
        // High nibble first; e.g. a space (0x20) becomes "%20".
        encoded.push_back(kHexDigitsA[byte >> 4]);
        encoded.push_back(kHexDigitsA[byte & 0x0F]);
      }
    }
    return Utf8ToWide(encoded.c_str());
  } catch (LumoException::Exception& e) {
    // Any library exception from either conversion is rethrown wrapped, together with the original
    // input.
    THROW_AT(LumoStringUnableToEncodeStringAsURI(String(pStrIn), e));
  }
}

String DecodeURI(const char16_t* pStrIn) {
  PRECONDITION(pStrIn != NULL);
  try {
    const std::string utf8 = WideToUtf8(pStrIn);
    const size_t n = utf8.size();
    std::string decoded;
    decoded.reserve(n);
    for (size_t i = 0; i < n;) {
      // A '%' without two characters after it is copied as it is; e.g. a trailing "50%" or "%4"
      // stays unchanged.
      if (utf8[i] != '%' || i + 2 >= n) {
        decoded.push_back(utf8[i]);
        ++i;
        continue;
      }
      const unsigned int high = HexDigitValue(utf8[i + 1]);
      // A '%' followed by anything but two hex digits is an error, not literal text; the catch
      // below rewraps it with the whole input.
      if (high > 15) THROW_AT(LumoStringInvalidHexCharA(utf8[i + 1]));
      const unsigned int low = HexDigitValue(utf8[i + 2]);
      if (low > 15) THROW_AT(LumoStringInvalidHexCharA(utf8[i + 2]));
      // E.g. "%2F" gives 2 * 16 + 15 = 0x2F.
      const auto byte = static_cast<unsigned char>(high * 16 + low);
      // The encoder never escapes these: an escaped one means the text was not made by it.
      if (IsUnreserved(byte)) THROW_AT(LumoStringInvalidDecodedCharA(static_cast<char>(byte)));
      decoded.push_back(static_cast<char>(byte));
      i += 3;
    }
    // The decoded bytes may hold a NUL from "%00", so they are converted by length.
    return Utf8BytesToWide(decoded);
  } catch (LumoException::Exception& e) {
    THROW_AT(LumoStringUnableToDecodeStringFromURI(String(pStrIn), e));
  }
}

String EncodeSpecialChars(const char16_t* pStrIn) {
  PRECONDITION(pStrIn != NULL);
  try {
    String encoded;
    // Only units below 0x80 can be escaped, so surrogates and all other non-ASCII units pass
    // through unchanged.
    for (const char16_t* p = pStrIn; *p != 0; ++p) {
      if (IsSpecialChar(*p)) {
        encoded.push_back(u'%');
        // Escaped units are below 0x80, so the high nibble is at most 7; e.g. '&' (0x26) becomes
        // "%26".
        encoded.push_back(kHexDigitsW[*p >> 4]);
        encoded.push_back(kHexDigitsW[*p & 0x0F]);
      } else {
        encoded.push_back(*p);
      }
    }
    return encoded;
  } catch (LumoException::Exception& e) {
    THROW_AT(LumoStringUnableToEncodeSpecialCharsInString(String(pStrIn), e));
  }
}

String DecodeSpecialChars(const char16_t* pStrIn) {
  PRECONDITION(pStrIn != NULL);
  // Built before the try so the catch below can report the input.
  const String input(pStrIn);
  try {
    const size_t n = input.size();
    String decoded;
    decoded.reserve(n);
    for (size_t i = 0; i < n;) {
      if (input[i] != u'%' || i + 2 >= n) {
        decoded.push_back(input[i]);
        ++i;
        continue;
      }
      const unsigned int high = HexDigitValue(input[i + 1]);
      if (high > 15) THROW_AT(LumoStringInvalidHexCharW(input[i + 1]));
      const unsigned int low = HexDigitValue(input[i + 2]);
      if (low > 15) THROW_AT(LumoStringInvalidHexCharW(input[i + 2]));
      const auto unit = static_cast<char16_t>(high * 16 + low);
      // Rejecting an escaped letter, digit, whitespace or unit of 0x80 or more keeps decoding the
      // exact inverse of EncodeSpecialChars, which never writes such an escape.
      if (!IsSpecialChar(unit)) THROW_AT(LumoStringInvalidDecodedCharW(unit));
      decoded.push_back(unit);
      i += 3;
    }
    return decoded;
  } catch (LumoException::Exception& e) {
    THROW_AT(LumoStringUnableToDecodeSpecialCharsInString(input, e));
  }
}

}  // namespace Lumo
