// POSIX backend: FormatMessageW over the library's own printf engine, ExpandEnvironmentStringsW.
#include "platform/Messages.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Strings/Formatter.h"
#include "platform/posix/NativeText.h"
#include "platform/Errors.h"
#include "platform/Modules.h"
#include "platform/Text.h"

extern char** environ;

namespace Platform {
namespace {

constexpr int kMaxInsert = 99;

enum class Kind { Pointer, Int32, Int64 };

// A piece of a parsed template: text, a line break of the template or of %n, a carriage return
// (%r), or an insert with its printf format.
struct Piece {
  enum Type { Text, LineEnd, NewLine, Return, Insert } type = Text;
  std::u16string text;  // Text: the characters
  int index = 0;        // Insert: its number
  std::u16string fmt;   // Insert: printf format without the '%' ("s", "*.*s", "08lX")
  int stars = 0;
  Kind kind = Kind::Pointer;
  int width = 0, precision = 0, value = 0;  // Insert: the argument positions it reads
};

// The kind of value a printf format takes; false for one FormatMessage refuses. A
// format is flag, width, precision and length characters, then its one conversion.
bool KindOf(const std::u16string& fmt, Kind& kind) {
  if (fmt.empty() || fmt.find_first_not_of(u"-+ #0123456789.*hlwIjztL") != fmt.size() - 1) return false;
  const char16_t conversion = fmt.back();
  switch (conversion) {
    case u's':
    case u'S':
    case u'p':
      kind = Kind::Pointer;
      return true;
    case u'c':
    case u'C':
    case u'd':
    case u'i':
    case u'u':
    case u'x':
    case u'X':
    case u'o':
      break;
    default:
      return false;  // floating point and everything unknown
  }
  if (fmt.find(u"I64") != std::u16string::npos || fmt.find(u"ll") != std::u16string::npos ||
      fmt.find(u'j') != std::u16string::npos) {
    kind = Kind::Int64;
  } else if (fmt.find(u"I32") != std::u16string::npos) {
    kind = Kind::Int32;  // explicitly 32 bits, as the printf engine reads it
  } else if (fmt.find(u'I') != std::u16string::npos || fmt.find(u'z') != std::u16string::npos ||
             fmt.find(u't') != std::u16string::npos) {
    kind = sizeof(void*) == 8 ? Kind::Int64 : Kind::Int32;
  } else {
    kind = Kind::Int32;
  }
  return true;
}

// Cuts a template into pieces. Returns false for a malformed insert or a lone % at the end.
bool Parse(const std::u16string& text, bool ignoreInserts, std::vector<Piece>& pieces) {
  auto add = [&](Piece::Type type, std::u16string chars = {}) {
    if (type == Piece::Text && !pieces.empty() && pieces.back().type == Piece::Text) {
      pieces.back().text += chars;
      return;
    }
    Piece piece;
    piece.type = type;
    piece.text = std::move(chars);
    pieces.push_back(std::move(piece));
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {  // \r\n, \r and \n each end a line
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      add(Piece::LineEnd);
      continue;
    }
    if (c != u'%') {
      add(Piece::Text, std::u16string(1, c));
      continue;
    }
    if (i + 1 >= text.size()) return false;
    const char16_t next = text[++i];
    if (next >= u'1' && next <= u'9') {
      const size_t start = i - 1;
      int index = next - u'0';
      if (i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'9') index = index * 10 + (text[++i] - u'0');
      std::u16string fmt = u"s";
      if (i + 1 < text.size() && text[i + 1] == u'!') {
        const size_t close = text.find(u'!', i + 2);
        if (close == std::u16string::npos || close == i + 2) return false;
        fmt = text.substr(i + 2, close - i - 2);
        i = close;
      }
      if (ignoreInserts) {
        add(Piece::Text, text.substr(start, i + 1 - start));
        continue;
      }
      Piece piece;
      piece.type = Piece::Insert;
      piece.index = index;
      piece.fmt = fmt;
      for (char16_t f : fmt) piece.stars += f == u'*' ? 1 : 0;
      if (!KindOf(fmt, piece.kind) || piece.stars > 2) return false;
      pieces.push_back(std::move(piece));
      continue;
    }
    switch (next) {
      case u'0': return true;
      case u'n': add(Piece::NewLine); break;
      case u'r': add(Piece::Return); break;
      case u't': add(Piece::Text, u"\t"); break;
      default:
        // %% %. %! "% " and any other character stand for the character, or for themselves
        // as written when inserts are ignored.
        add(Piece::Text, ignoreInserts ? std::u16string{u'%', next} : std::u16string(1, next));
        break;
    }
  }
  return true;
}

// The argument positions each insert reads; returns the highest. An insert reads its own number;
// the width and precision an insert takes from arguments ('*') are the arguments after the
// highest one read so far. From a va_list, an insert whose number was read as such a width,
// precision or value starts after the highest one too (Windows counts the caller's arguments so).
int AssignPositions(std::vector<Piece>& pieces, bool fromArray) {
  int last = 0;
  std::vector<bool> starRead(1, false);
  auto mark = [&](int position) {
    if (starRead.size() <= static_cast<size_t>(position)) starRead.resize(static_cast<size_t>(position) + 1, false);
    starRead[static_cast<size_t>(position)] = true;
  };
  auto wasStarRead = [&](int position) {
    return static_cast<size_t>(position) < starRead.size() && starRead[static_cast<size_t>(position)];
  };
  for (Piece& p : pieces) {
    if (p.type != Piece::Insert) continue;
    int first = p.index;
    if (p.stars > 0 && !fromArray && wasStarRead(first)) first = last + 1;
    last = std::max(last, first);
    if (p.stars == 0) {
      p.value = first;
      continue;
    }
    p.width = first;
    if (p.stars == 2) {
      p.precision = ++last;
      mark(last);
    }
    p.value = ++last;
    mark(last);
  }
  return last;
}

// One insert value: integers and pointers are kept in 64 bits.
using Value = std::uint64_t;

int FormatInto(char16_t* out, size_t capacity, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = Lumo::detail::FormatUtf16(out, capacity, format, args);
  va_end(args);
  return n;
}

// Formats one insert with its format; false when the engine refuses it.
bool FormatInsert(const Piece& piece, const std::vector<Value>& values, std::u16string& out) {
  const std::u16string format = u"%" + piece.fmt;
  int star[2] = {0, 0};
  if (piece.stars >= 1) star[0] = static_cast<int>(values[piece.width]);
  if (piece.stars == 2) star[1] = static_cast<int>(values[piece.precision]);
  const Value value = values[piece.value];
  std::vector<char16_t> buffer(256);
  for (int attempt = 0; attempt < 2; ++attempt) {
    int n;
    const char16_t* f = format.c_str();
    auto call = [&](auto v) {
      switch (piece.stars) {
        case 0: return FormatInto(buffer.data(), buffer.size(), f, v);
        case 1: return FormatInto(buffer.data(), buffer.size(), f, star[0], v);
        default: return FormatInto(buffer.data(), buffer.size(), f, star[0], star[1], v);
      }
    };
    switch (piece.kind) {
      case Kind::Pointer: n = call(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(value))); break;
      case Kind::Int32: n = call(static_cast<std::int32_t>(value)); break;
      default: n = call(static_cast<long long>(value)); break;
    }
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buffer.size()) {
      out.append(buffer.data(), static_cast<size_t>(n));
      return true;
    }
    buffer.resize(static_cast<size_t>(n) + 1);
  }
  return false;
}

// Writes the message and applies the line width: 0 keeps the template's line ends (as "\r\n"),
// FORMAT_MESSAGE_MAX_WIDTH_MASK turns them into blanks, and any other width turns them into
// blanks and breaks lines before they reach that width. A line breaks at its last blank (the
// blanks before the break go); a line without one is cut at the width. %n and %r start a line.
class Writer {
 public:
  explicit Writer(DWORD width) : m_width(width) {}

  void Text(const std::u16string& text) {
    for (char16_t c : text) Char(c);
  }
  void LineEnd() {
    if (m_width == 0) {
      NewLine();
    } else {
      Char(u' ');
    }
  }
  void NewLine() { EndLine(u"\r\n"); }
  void Return() { EndLine(u"\r"); }
  size_t Length() const { return m_out.size() + m_line.size(); }
  std::u16string Finish() {
    m_out += m_line;
    m_line.clear();
    return std::move(m_out);
  }

 private:
  bool Wraps() const { return m_width != 0 && m_width != FORMAT_MESSAGE_MAX_WIDTH_MASK; }
  void EndLine(const char16_t* end) {
    m_out += m_line;
    m_out += end;
    m_line.clear();
  }
  void Char(char16_t c) {
    m_line.push_back(c);
    if (!Wraps() || m_line.size() < m_width) return;
    const size_t blank = m_line.rfind(u' ');
    if (blank == std::u16string::npos) {
      EndLine(u"\r\n");
      return;
    }
    std::u16string rest = m_line.substr(blank + 1);
    const size_t kept = m_line.find_last_not_of(u' ', blank);
    m_line.resize(kept == std::u16string::npos ? 0 : kept + 1);
    EndLine(u"\r\n");
    m_line = std::move(rest);
  }

  DWORD m_width;
  std::u16string m_out;
  std::u16string m_line;
};

DWORD Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

bool GetEnvironment(const std::string& name, std::string& value) {
  if (const char* exact = std::getenv(name.c_str())) {
    value = exact;
    return true;
  }
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr || static_cast<size_t>(equals - *entry) != name.size()) continue;
    if (strncasecmp(*entry, name.c_str(), name.size()) == 0) {
      value = equals + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char16_t* buffer, DWORD size,
                     va_list* args) {
  try {
    if (buffer == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const bool allocate = (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0;
    if (allocate) *reinterpret_cast<char16_t**>(buffer) = nullptr;
    // The template.
    std::u16string text;
    if ((flags & FORMAT_MESSAGE_FROM_STRING) != 0) {
      if (source == nullptr) return Fail(ERROR_INVALID_PARAMETER);
      text = static_cast<const char16_t*>(source);
    } else {
      bool found = false;
      if ((flags & FORMAT_MESSAGE_FROM_HMODULE) != 0) {
        found = FindMessageTemplate(static_cast<HMODULE>(const_cast<void*>(source)), messageId,
                                    static_cast<LANGID>(languageId), text);
      }
      if (!found && (flags & FORMAT_MESSAGE_FROM_SYSTEM) != 0) found = GetSystemMessage(messageId, text);
      if (!found) {
        if ((flags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM)) == 0) return Fail(ERROR_INVALID_PARAMETER);
        return Fail(ERROR_MR_MID_NOT_FOUND);
      }
    }

    std::vector<Piece> pieces;
    if (!Parse(text, (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0, pieces)) return Fail(ERROR_INVALID_PARAMETER);

    // The insert values, each read with the kind its use takes (positions no insert reads are
    // taken as pointer-sized). From the caller's va_list they are read in order as the inserts
    // need them, and the list is left past the last one read; as on Windows, the inserts after
    // the text outgrew the buffer are not read.
    const bool fromArray = (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) != 0;
    const int highest = AssignPositions(pieces, fromArray);
    if (highest > kMaxInsert + 2) return Fail(ERROR_INVALID_PARAMETER);
    if (highest > 0 && args == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    std::vector<Value> values(static_cast<size_t>(highest) + 1, 0);
    std::vector<Kind> kinds(values.size(), Kind::Pointer);
    std::vector<bool> known(values.size(), false);
    auto use = [&](int position, Kind kind) {
      if (!known[static_cast<size_t>(position)]) kinds[static_cast<size_t>(position)] = kind;
      known[static_cast<size_t>(position)] = true;
    };
    for (const Piece& p : pieces) {
      if (p.type != Piece::Insert) continue;
      if (p.stars >= 1) use(p.width, Kind::Int32);
      if (p.stars == 2) use(p.precision, Kind::Int32);
      use(p.value, p.kind);
    }
    int read = 0;
    auto readUpTo = [&](int position) {
      for (; read < position; ++read) {
        const int i = read + 1;
        if (fromArray) {
          values[i] = reinterpret_cast<const DWORD_PTR*>(args)[i - 1];
          continue;
        }
        switch (kinds[i]) {
          case Kind::Int32: values[i] = static_cast<std::uint32_t>(va_arg(*args, int)); break;
          case Kind::Int64: values[i] = static_cast<Value>(va_arg(*args, long long)); break;
          default: values[i] = reinterpret_cast<std::uintptr_t>(va_arg(*args, void*)); break;
        }
      }
    };

    Writer writer(flags & FORMAT_MESSAGE_MAX_WIDTH_MASK);
    for (const Piece& p : pieces) {
      switch (p.type) {
        case Piece::Text: writer.Text(p.text); break;
        case Piece::LineEnd: writer.LineEnd(); break;
        case Piece::NewLine: writer.NewLine(); break;
        case Piece::Return: writer.Return(); break;
        case Piece::Insert: {
          readUpTo(std::max({p.width, p.precision, p.value}));
          std::u16string inserted;
          if (!FormatInsert(p, values, inserted)) return Fail(ERROR_INVALID_PARAMETER);
          writer.Text(inserted);
          break;
        }
      }
      // It cannot fit: the rest is not formatted. Only without a line width, where the text
      // only grows; with one, folded blanks and line ends may still shorten what is written.
      if (!allocate && writer.Length() >= size && (flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) == 0) break;
    }
    const std::u16string out = writer.Finish();

    const size_t needed = out.size() + 1;
    if (allocate) {
      if (out.empty()) return Fail(ERROR_NO_WORK_DONE);
      const size_t units = needed > size ? needed : size;
      auto* memory = static_cast<char16_t*>(std::malloc(units * sizeof(char16_t)));
      if (memory == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
      std::memcpy(memory, out.c_str(), needed * sizeof(char16_t));
      *reinterpret_cast<char16_t**>(buffer) = memory;
      return static_cast<DWORD>(out.size());
    }
    // What fits is written, cut short and terminated when the buffer is too small.
    const size_t fits = needed > size ? (size == 0 ? 0 : size - 1) : out.size();
    if (size != 0) {
      std::memcpy(buffer, out.data(), fits * sizeof(char16_t));
      buffer[fits] = 0;
    }
    if (needed > size) return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (out.empty()) return Fail(ERROR_NO_WORK_DONE);
    return static_cast<DWORD>(out.size());
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

// LocalFree is defined once, with the process services (posix/Process.cpp).

DWORD ExpandEnvironmentStringsW(const char16_t* source, char16_t* destination, DWORD size) {
  if (source == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  try {
    const std::u16string text(source);
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
      if (text[i] == u'%') {
        size_t close = text.find(u'%', i + 1);
        if (close != std::u16string::npos && close > i + 1) {
          std::string value;
          // An unknown name stays as it stands, with both of its percent signs.
          out += GetEnvironment(Posix::ToUtf8(text.substr(i + 1, close - i - 1)), value) ? Posix::ToUtf16(value)
                                                                                 : text.substr(i, close + 1 - i);
          i = close + 1;
          continue;
        }
      }
      out.push_back(text[i++]);
    }
    const DWORD needed = static_cast<DWORD>(out.size() + 1);
    if (destination != nullptr && needed <= size) std::memcpy(destination, out.c_str(), needed * sizeof(char16_t));
    return needed;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

bool CTimeText(std::int64_t time, std::u16string& text) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (time < 0) return Fail(ERROR_INVALID_PARAMETER) != 0;
  const time_t value = static_cast<time_t>(time);
  struct tm local;
  if (localtime_r(&value, &local) == nullptr || local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 ||
      local.tm_mon > 11) {
    return Fail(ERROR_INVALID_PARAMETER) != 0;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s %s %02d %02d:%02d:%02d %d\n", kDays[local.tm_wday], kMonths[local.tm_mon],
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
  text = Posix::ToUtf16(buffer);
  return true;
}

}  // namespace Platform
