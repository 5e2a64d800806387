// The .reg text format: writing an export and reading it back.
#include "RegFile.h"

#include <cstring>

#include "Cli.h"
#include "owutils/Registry.h"

namespace owutil {
namespace {

// Written as the first line followed by a blank line. On reading, it is compared with the first
// trimmed line that is neither blank nor a comment.
const char16_t kHeader[] = u"Windows Registry Editor Version 5.00";

// Widens each byte to one UTF-16 unit. It is meant for the ASCII heads that snprintf produces
// below, not for UTF-8.
void AppendAscii(std::u16string& out, const std::string& text) {
  for (char c : text) out += static_cast<char16_t>(static_cast<unsigned char>(c));
}

// Escapes only backslash and double quote, each with a backslash: a\b"c becomes "a\\b\"c".
// ReadQuoted undoes exactly this.
std::u16string Quoted(const std::u16string& text) {
  std::u16string out = u"\"";
  for (char16_t c : text) {
    if (c == u'\\' || c == u'"') out += u'\\';
    out += c;
  }
  return out + u"\"";
}

// A REG_SZ that reads back to the same bytes: whole units, one terminator at the end, no other.
bool IsPlainString(const RegValue& value) {
  // Odd sizes and data shorter than one unit fail here and are written as hex(N): bytes instead.
  if (value.type != REG_SZ || value.data.size() < 2 || value.data.size() % 2 != 0) return false;
  const size_t units = value.data.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    const bool zero = value.data[2 * i] == 0 && value.data[2 * i + 1] == 0;
    // Every unit but the last must be nonzero, and the last must be zero. Bytes 41 00 42 00 00 00
    // pass; 41 00 00 00 42 00 00 00 fail at the embedded zero and go out as hex.
    if (zero != (i + 1 == units)) return false;
  }
  return true;
}

std::u16string ValueData(const RegValue& value) {
  std::u16string out;
  if (IsPlainString(value)) {
    // Holds one unit fewer than the data, dropping the terminator. Units are assembled
    // little-endian from byte pairs.
    std::u16string text(value.data.size() / 2 - 1, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(value.data[2 * i] | (value.data[2 * i + 1] << 8));
    return Quoted(text);
  }
  char head[32];
  if (value.type == REG_DWORD && value.data.size() == 4) {
    // Assembled little-endian: bytes 07 04 00 00 give 0x407 and the text dword:00000407. A
    // REG_DWORD of any other size falls through to the hex(N): form.
    const DWORD v = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (static_cast<DWORD>(value.data[3]) << 24);
    std::snprintf(head, sizeof head, "dword:%08x", static_cast<unsigned>(v));
    AppendAscii(out, head);
    return out;
  }
  if (value.type == REG_BINARY) {
    std::snprintf(head, sizeof head, "hex:");
  } else {
    // The type number is printed in hex, matching how ReadData parses hex(N):.
    std::snprintf(head, sizeof head, "hex(%x):", static_cast<unsigned>(value.type));
  }
  AppendAscii(out, head);
  static const char digits[] = "0123456789abcdef";
  // Bytes are written as lowercase two-digit pairs separated by commas without spaces, e.g.
  // hex:01,ff. Empty data leaves just the head.
  for (size_t i = 0; i < value.data.size(); ++i) {
    if (i > 0) out += u',';
    out += static_cast<char16_t>(digits[value.data[i] >> 4]);
    out += static_cast<char16_t>(digits[value.data[i] & 15]);
  }
  return out;
}

// Only space and tab count as blanks. A CR is removed separately when lines are split.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string Trim(const std::u16string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The file's text as UTF-16, whatever of the accepted encodings it is in.
bool DecodeText(const std::string& bytes, std::u16string& text, std::string& error) {
  // Decodes the bytes from `start` as UTF-16 in the given order. An odd remaining length is an
  // error rather than a dropped byte.
  auto utf16 = [&](size_t start, bool little) {
    if ((bytes.size() - start) % 2 != 0) {
      error = "the file ends in the middle of a UTF-16 character";
      return false;
    }
    text.resize((bytes.size() - start) / 2);
    for (size_t i = 0; i < text.size(); ++i) {
      const auto a = static_cast<unsigned char>(bytes[start + 2 * i]), b = static_cast<unsigned char>(bytes[start + 2 * i + 1]);
      text[i] = static_cast<char16_t>(little ? (a | (b << 8)) : ((a << 8) | b));
    }
    return true;
  };
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    return utf16(2, true);
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF)
    return utf16(2, false);
  // Without a UTF-16 mark the text must be UTF-8. A leading UTF-8 mark is skipped.
  const size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // A zero byte is refused in this branch, which also rejects UTF-16 text written without a mark.
  if (bytes.find('\0', start) != std::string::npos) {
    error = "the file is neither UTF-8 nor UTF-16 with a byte-order mark";
    return false;
  }
  try {
    // A UsageError from Wide for bytes it cannot convert becomes the same message as the zero-byte
    // case.
    text = Wide(bytes.substr(start), "the file");
  } catch (const UsageError&) {
    error = "the file is neither UTF-8 nor UTF-16 with a byte-order mark";
    return false;
  }
  return true;
}

// A quoted name or string starting at text[at] ('"'); `at` moves past the closing quote.
bool ReadQuoted(const std::u16string& text, size_t& at, std::u16string& out) {
  out.clear();
  for (++at; at < text.size(); ++at) {
    if (text[at] == u'"') {
      ++at;
      return true;
    }
    if (text[at] == u'\\') {
      if (++at == text.size()) return false;
    }
    out += text[at];
  }
  return false;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The data after "=": a string, dword:, hex: or hex(N):.
bool ReadData(const std::u16string& text, RegValue& value, std::string& error) {
  if (!text.empty() && text[0] == u'"') {
    size_t at = 0;
    std::u16string s;
    // Only blanks may follow the closing quote.
    if (!ReadQuoted(text, at, s) || !Trim(text.substr(at)).empty()) {
      error = "a string value must be one quoted text";
      return false;
    }
    value.type = REG_SZ;
    // The stored string gets exactly one terminating zero unit: "ab" becomes 61 00 62 00 00 00.
    // That is the shape IsPlainString writes back as a quoted string.
    value.data.resize((s.size() + 1) * 2);
    for (size_t i = 0; i <= s.size(); ++i) {
      const char16_t c = i < s.size() ? s[i] : 0;
      value.data[2 * i] = static_cast<BYTE>(c & 0xFF);
      value.data[2 * i + 1] = static_cast<BYTE>(c >> 8);
    }
    return true;
  }
  if (text.compare(0, 6, u"dword:") == 0) {
    const std::u16string digits = Trim(text.substr(6));
    // At most eight digits fit into 32 bits, so the shifts below cannot overflow. For example,
    // dword:407 gives bytes 07 04 00 00.
    if (digits.empty() || digits.size() > 8) {
      error = "dword: needs 1 to 8 hex digits";
      return false;
    }
    DWORD v = 0;
    for (char16_t c : digits) {
      const int d = HexDigit(c);
      if (d < 0) {
        error = "dword: needs 1 to 8 hex digits";
        return false;
      }
      v = (v << 4) | static_cast<DWORD>(d);
    }
    value.type = REG_DWORD;
    value.data = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
    return true;
  }
  size_t at;
  if (text.compare(0, 4, u"hex:") == 0) {
    value.type = REG_BINARY;
    at = 4;
  } else if (text.compare(0, 4, u"hex(") == 0) {
    const size_t close = text.find(u"):", 4);
    // close == 4 means an empty hex():. close > 12 would allow more than eight digits, which no
    // longer fit a DWORD.
    if (close == std::u16string::npos || close == 4 || close > 12) {
      error = "hex(N): needs a hex type number";
      return false;
    }
    DWORD type = 0;
    for (size_t i = 4; i < close; ++i) {
      const int d = HexDigit(text[i]);
      if (d < 0) {
        error = "hex(N): needs a hex type number";
        return false;
      }
      type = (type << 4) | static_cast<DWORD>(d);
    }
    value.type = type;
    at = close + 2;
  } else {
    error = "a value is a quoted string, dword:, hex: or hex(N):";
    return false;
  }
  // Each byte is two hex digits, and blanks may follow a byte. Commas must separate bytes and
  // cannot end the list: 01,ff gives {0x01, 0xff}. Nothing after the colon gives empty data.
  value.data.clear();
  const std::u16string bytes = Trim(text.substr(at));
  size_t i = 0;
  while (i < bytes.size()) {
    const int hi = HexDigit(bytes[i]);
    const int lo = i + 1 < bytes.size() ? HexDigit(bytes[i + 1]) : -1;
    if (hi < 0 || lo < 0) {
      error = "hex data must be two-digit bytes separated by commas";
      return false;
    }
    value.data.push_back(static_cast<BYTE>((hi << 4) | lo));
    i += 2;
    while (i < bytes.size() && IsSpace(bytes[i])) ++i;
    if (i < bytes.size()) {
      if (bytes[i] != u',' || i + 1 == bytes.size()) {
        error = "hex data must be two-digit bytes separated by commas";
        return false;
      }
      ++i;
    }
  }
  return true;
}

}  // namespace

// Writes each block as its [path] line, then one line per value, then a blank line. The whole text
// is encoded as UTF-16LE behind the FF FE byte-order mark.
std::string WriteRegFile(const std::vector<RegKeyBlock>& keys) {
  std::u16string text = std::u16string(kHeader) + u"\r\n\r\n";
  for (const RegKeyBlock& key : keys) {
    text += u"[" + key.path + u"]\r\n";
    for (const RegValue& value : key.values) {
      text += (value.name.empty() ? std::u16string(u"@") : Quoted(value.name)) + u"=" + ValueData(value) + u"\r\n";
    }
    text += u"\r\n";
  }
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + text.size() * 2);
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

bool ReadRegFile(const std::string& bytes, std::vector<RegChange>& changes, std::string& error) {
  changes.clear();
  std::u16string text;
  if (!DecodeText(bytes, text, error)) return false;

  // Logical lines: CRLF or LF ends; a line ending in a backslash continues on the next.
  std::vector<std::pair<int, std::u16string>> lines;
  // `number` counts physical lines. `pendingLine` keeps the first physical line of the logical
  // line being joined, so error messages point where that line starts.
  int number = 0;
  std::u16string pending;
  int pendingLine = 0;
  // The loop runs once past the last newline, so a file ending in a newline yields one final empty
  // line, which the parser skips.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    if (pending.empty()) pendingLine = number;
    std::u16string trimmed = Trim(line);
    // A trailing backslash continues the line, except on a line that starts a new key with '['.
    // The backslash is dropped and the trimmed text is appended to what is pending.
    if (!trimmed.empty() && trimmed.back() == u'\\' && (!pending.empty() || trimmed[0] != u'[')) {
      trimmed.pop_back();
      pending += trimmed;
      continue;
    }
    lines.emplace_back(pendingLine, pending + trimmed);
    pending.clear();
  }
  // A file that ends inside a continuation still gives its joined text.
  if (!pending.empty()) lines.emplace_back(pendingLine, pending);

  // Every failure empties `changes`, so the caller never sees a partial list.
  auto fail = [&](int line, const std::string& what) {
    error = "line " + std::to_string(line) + ": " + what;
    changes.clear();
    return false;
  };
  bool header = false;
  std::u16string key;
  bool keyDeleted = false;
  for (const auto& [line, content] : lines) {
    // Blank and comment lines are skipped, even before the header.
    if (content.empty() || content[0] == u';') continue;
    if (!header) {
      if (content != kHeader) return fail(line, "the file must start with \"Windows Registry Editor Version 5.00\"");
      header = true;
      continue;
    }
    if (content[0] == u'[') {
      // A key line needs both brackets with something between them. "[-]" passes here and is
      // caught once the minus is stripped.
      if (content.back() != u']' || content.size() < 3) return fail(line, "a key line is [KEY]");
      key = content.substr(1, content.size() - 2);
      keyDeleted = key[0] == u'-';
      if (keyDeleted) key.erase(0, 1);
      if (key.empty()) return fail(line, "a key line is [KEY]");
      RegChange change{keyDeleted ? RegChange::DeleteKey : RegChange::CreateKey, key, {}, line};
      changes.push_back(change);
      continue;
    }
    // Values cannot come before any key line or after a [-KEY] line. Every SetValue and
    // DeleteValue therefore belongs to the most recent CreateKey.
    if (key.empty() || keyDeleted) return fail(line, "a value line must follow a [KEY] line");
    RegChange change{RegChange::SetValue, key, {}, line};
    size_t at = 0;
    if (content[0] == u'@') {
      at = 1;
    } else if (content[0] == u'"') {
      if (!ReadQuoted(content, at, change.value.name)) return fail(line, "the value name has no closing quote");
      // The default value must be written @; an empty quoted name is refused.
      if (change.value.name.empty()) return fail(line, "an empty value name is written @");
    } else {
      return fail(line, "a value line is \"NAME\"=DATA or @=DATA");
    }
    while (at < content.size() && IsSpace(content[at])) ++at;
    if (at == content.size() || content[at] != u'=') return fail(line, "'=' is missing after the value name");
    const std::u16string data = Trim(content.substr(at + 1));
    // "name"=- deletes the value; its type and data are left unset.
    if (data == u"-") {
      change.kind = RegChange::DeleteValue;
    } else {
      std::string what;
      if (!ReadData(data, change.value, what)) return fail(line, what);
    }
    changes.push_back(std::move(change));
  }
  if (!header) return fail(1, "the file must start with \"Windows Registry Editor Version 5.00\"");
  return true;
}

}  // namespace owutil
