// Lumo::String, CharArrayHolder, StringList and WhitespaceTokenizer.
#include "owutils/tstring.h"

#include <cerrno>
#include <cstring>
#include <cwctype>
#include <memory>
#include <stdexcept>

#include "Strings/Formatter.h"
#include "owutils/Exceptions.h"
#include "platform/Errors.h"
#include "platform/Modules.h"
#include "platform/Text.h"

namespace Lumo {

// ---- CharArrayHolder --------------------------------------------------------------------------

CharArrayHolder& CharArrayHolder::operator=(CharArrayHolder&& other) noexcept {
  // Release empties `other` first, then Reset frees this holder's old array and takes the new one,
  // so ownership moves exactly once.
  if (this != &other) Reset(other.Release());
  return *this;
}

void CharArrayHolder::Reset(char* array) noexcept {
  // Resetting to the pointer already held must not free it, or the holder would keep a dangling
  // pointer.
  if (array == m_pArray) return;
  delete[] m_pArray;
  m_pArray = array;
}

char* CharArrayHolder::Release() noexcept {
  char* array = m_pArray;
  m_pArray = nullptr;
  return array;
}

// ---- String: construction ---------------------------------------------------------------------

String::String(const char16_t* text) {
  // A null pointer leaves the string empty instead of being read.
  if (text != nullptr) assign(text);
}

String::String(const char* utf8) {
  CHECKPOINT_TRY
    AssignUtf8(utf8);
  CHECKPOINT_CATCH
}

String& String::operator=(const char16_t* text) {
  // Null is treated as the empty string.
  if (text == nullptr) {
    clear();
  } else {
    assign(text);
  }
  return *this;
}

// ---- String: conversions ----------------------------------------------------------------------

void String::AssignUtf8(const char* text) {
  // Cleared first, so a null input or a failed conversion leaves the string empty.
  clear();
  if (text == nullptr) return;
  // The last error is cleared so that a 0 result raises an exception only when the call actually
  // set an error.
  Platform::SetLastError(ERROR_SUCCESS);
  // kMbErrInvalidChars makes invalid UTF-8 fail instead of being replaced; the -1 length counts
  // the terminator too.
  int needed = Platform::MultiByteToWideChar(Platform::kCodePageUtf8, Platform::kMbErrInvalidChars, text, -1,
                                             nullptr, 0);
  // Starting from `needed` lets a failed sizing call reach the error check below without a second
  // conversion.
  int result = needed;
  if (needed > 0) {
    std::unique_ptr<char16_t[]> buffer(new char16_t[static_cast<size_t>(needed)]);
    result = Platform::MultiByteToWideChar(Platform::kCodePageUtf8, Platform::kMbErrInvalidChars, text, -1,
                                           buffer.get(), needed);
    // The count included the terminator, so the buffer is NUL-terminated and can be assigned by
    // pointer.
    if (result > 0) assign(buffer.get());
  }
  if (result == 0) {
    DWORD error = Platform::GetLastError();
    if (error != ERROR_SUCCESS) {
      THROW_AT(LumoStringNarrowToWideFailed(
          LumoException::Win32ErrorCode(u"MultiByteToWideChar", static_cast<int>(error))));
    }
  }
}

void String::AssignAnsi(const char* text) {
  clear();
  if (text == nullptr) return;
  // Unlike AssignUtf8, a failed ANSI conversion is not reported: the string simply stays empty.
  const int needed = Platform::MultiByteToWideChar(Platform::kCodePageAnsi, 0, text, -1, nullptr, 0);
  if (needed <= 0) return;
  std::unique_ptr<char16_t[]> buffer(new char16_t[static_cast<size_t>(needed)]);
  if (Platform::MultiByteToWideChar(Platform::kCodePageAnsi, 0, text, -1, buffer.get(), needed) > 0) {
    assign(buffer.get());
  }
}

CharArrayHolder String::ToUtf8() const {
  CharArrayHolder holder;
  try {
    Platform::SetLastError(ERROR_SUCCESS);
    int needed = Platform::WideCharToMultiByte(Platform::kCodePageUtf8, 0, c_str(), -1, nullptr, 0, nullptr, nullptr);
    int result = needed;
    if (needed > 0) {
      // The holder owns the array before the second call, so the catch below can free it if
      // anything throws.
      holder.Reset(new char[static_cast<size_t>(needed)]);
      result = Platform::WideCharToMultiByte(Platform::kCodePageUtf8, 0, c_str(), -1, holder.Get(), needed, nullptr,
                                             nullptr);
    }
    if (result == 0) {
      DWORD error = Platform::GetLastError();
      if (error != ERROR_SUCCESS) {
        THROW_AT(LumoException::Win32ErrorCode(u"WideCharToMultiByte", static_cast<int>(error)));
      }
    }
  } catch (LumoException::Exception& e) {
    // Frees the partial array so the caller never receives a half-converted buffer, then rethrows
    // the cause wrapped.
    holder.Reset();
    THROW_AT(LumoStringWideToNarrow(e));
  }
  return holder;
}

CharArrayHolder String::ToAnsi() const {
  CharArrayHolder holder;
  try {
    const int numCharsConverted =
        Platform::WideCharToMultiByte(Platform::kCodePageAnsi, 0, c_str(), -1, nullptr, 0, nullptr, nullptr);
    // Even an empty string needs one byte for its terminator, so 0 means the conversion failed.
    ASSERTION(numCharsConverted > 0);
    holder.Reset(new char[static_cast<size_t>(numCharsConverted)]);
    // `err` is 0 when the conversion wrote anything, otherwise the thread's last error, so the
    // assertion can carry the code.
    const int err = Platform::WideCharToMultiByte(Platform::kCodePageAnsi, 0, c_str(), -1, holder.Get(),
                                                  numCharsConverted, nullptr, nullptr) > 0
                        ? 0
                        : static_cast<int>(Platform::GetLastError());
    ASSERTION1(err == 0, err);
  } catch (LumoException::Exception& e) {
    holder.Reset();
    THROW_AT(LumoStringWideToNarrow(e));
  }
  return holder;
}

// ---- String: formatting -----------------------------------------------------------------------

namespace {

// A stack buffer of 1024 units covers most texts without a heap allocation.
constexpr size_t kStackUnits = 1024;
// Longer texts get a single heap buffer of 8192 units; nothing larger is tried.
constexpr size_t kHeapUnits = 8192;

// Formats with the two-buffer rule and hands the text to `use`. Raises BufferTooSmall(8192)
// when the text needs more than 8191 units.
template <typename Use>
void FormatWithBuffers(const char16_t* format, va_list args, Use use) {
  PRECONDITION(format != NULL);
  char16_t stackBuffer[kStackUnits];
  va_list first;
  // FormatUtf16 consumes the list it is given, so each attempt works on its own copy; the second
  // attempt needs the arguments from the start again.
  va_copy(first, args);
  int length = detail::FormatUtf16(stackBuffer, kStackUnits, format, first);
  va_end(first);
  // `length` is the whole text's length, and it fits only below capacity, leaving room for the
  // terminator; e.g. a 1024-unit text fails here and goes to the heap pass.
  if (length >= 0 && static_cast<size_t>(length) < kStackUnits) {
    use(stackBuffer, static_cast<size_t>(length));
    return;
  }
  std::unique_ptr<char16_t[]> heapBuffer(new char16_t[kHeapUnits]);
  va_list second;
  va_copy(second, args);
  length = detail::FormatUtf16(heapBuffer.get(), kHeapUnits, format, second);
  va_end(second);
  if (length >= 0 && static_cast<size_t>(length) < kHeapUnits) {
    use(heapBuffer.get(), static_cast<size_t>(length));
    return;
  }
  heapBuffer.reset();
  THROW_AT(LumoException::BufferTooSmall(static_cast<LONG>(kHeapUnits)));
}

}  // namespace

void String::FormatV(const char16_t* format, va_list args) {
  // FormatV replaces the text while AppendFormatV appends it, so the 8191-unit limit applies to
  // the formatted part only, not to the string's total length.
  FormatWithBuffers(format, args, [this](const char16_t* text, size_t length) { assign(text, length); });
}

void String::AppendFormatV(const char16_t* format, va_list args) {
  FormatWithBuffers(format, args, [this](const char16_t* text, size_t length) { append(text, length); });
}

void String::Format(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    FormatV(format, args);
  } catch (...) {
    // va_end must follow va_start on every path, so the exception path ends the list before
    // rethrowing.
    va_end(args);
    throw;
  }
  va_end(args);
}

void String::AppendFormat(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    AppendFormatV(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

// ---- String: resources, editing, comparison ---------------------------------------------------

void String::LoadString(UINT id, HINSTANCE module) {
  clear();
  try {
    if (module == nullptr) {
      // A null module means the program's own executable.
      module = Platform::GetModuleHandleW(nullptr);
      if (module == nullptr) THROW_AT(LumoException::Win32Error(u"GetModuleHandle"));
    }
    const char16_t* text = nullptr;
    // A buffer size of 0 makes LoadStringW store a pointer to the resource's own text in `text`
    // and return its length; that text is not NUL-terminated, so it is copied by length.
    int length = Platform::LoadStringW(module, id, reinterpret_cast<char16_t*>(&text), 0);
    // A missing or empty resource string counts as not found.
    if (length <= 0 || text == nullptr) THROW_AT(LumoException::Win32Error(u"LoadString"));
    assign(text, static_cast<size_t>(length));
  } catch (LumoException::Exception& e) {
    // Any failure leaves the string empty and reports the id along with the cause.
    clear();
    THROW_AT(LumoStringResourceNotFound(id, e));
  }
}

String& String::Trim(const char16_t* chars) {
  // The default set is space, tab, newline and carriage return.
  const char16_t* set = chars != nullptr ? chars : u" \t\n\r";
  size_t first = find_first_not_of(set);
  // An input made only of trimmed characters, or an empty one, becomes empty.
  if (first == npos) {
    clear();
    return *this;
  }
  erase(0, first);
  // The end is searched after the front is erased; position 0 then holds a kept character, so
  // `last` is never npos. E.g. "  ab " becomes "ab " and then "ab".
  size_t last = find_last_not_of(set);
  erase(last + 1);
  return *this;
}

int String::CompareNoCase(const char16_t* other) const {
  const char16_t* a = c_str();
  const char16_t* b = other != nullptr ? other : u"";
  // Both strings are walked together, terminators included, so a shorter string's 0 compares below
  // the other's next unit; the result is 0 only when both end at once.
  for (;; ++a, ++b) {
    auto ca = static_cast<wint_t>(std::towlower(static_cast<wint_t>(*a)));
    auto cb = static_cast<wint_t>(std::towlower(static_cast<wint_t>(*b)));
    // The difference of the lowered units, as towlower gives them under the current C locale.
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
    if (*a == 0) return 0;
  }
}

StringList String::Split(const String& delimiter, size_t maxCount, bool cutLast) const {
  StringList list;
  // A count of 0 gives no elements at all.
  if (maxCount == 0) return list;
  if (delimiter.empty()) {
    // Nothing to cut at: the whole string is the one element.
    list.push_back(*this);
    return list;
  }
  size_t start = 0;
  while (list.size() < maxCount) {
    size_t found = find(delimiter, start);
    bool lastPermitted = list.size() == maxCount - 1;
    // With one slot left and cutLast false, the rest, delimiters included, becomes the last
    // element: "a,b,c" split at "," with maxCount 2 gives "a" and "b,c"; with cutLast true it
    // gives "a" and "b" and drops the remainder.
    if (found == npos || (lastPermitted && !cutLast)) {
      list.push_back(substr(start));
      break;
    }
    list.push_back(substr(start, found - start));
    // A trailing delimiter yields a final empty element: "a," gives "a" and "".
    start = found + delimiter.size();
  }
  return list;
}

// ---- StringList -------------------------------------------------------------------------------

StringList::StringList(const char16_t* multiString) { AssignMultiString(multiString); }

void StringList::AssignMultiString(const char16_t* multiString) {
  clear();
  if (multiString == nullptr) return;
  // A run of NUL-terminated strings ends at an empty one; e.g. u"ab\0c\0\0" gives "ab" and "c",
  // and a leading 0 gives no elements.
  for (const char16_t* p = multiString; *p != 0;) {
    size_t length = std::char_traits<char16_t>::length(p);
    emplace_back(p, length);
    p += length + 1;
  }
}

namespace {
[[noreturn]] void ThrowSubscript() {
  THROW_AT(LumoException::STLException(std::out_of_range("invalid vector<T> subscript")));
}
}  // namespace

String StringList::GetAt(size_t index) const {
  // Every index access is checked and raises an STL exception wrapping std::out_of_range; GetAt
  // returns a copy.
  if (index >= size()) ThrowSubscript();
  return std::vector<String>::operator[](index);
}

String& StringList::operator[](size_t index) {
  if (index >= size()) ThrowSubscript();
  return std::vector<String>::operator[](index);
}

const String& StringList::operator[](size_t index) const {
  if (index >= size()) ThrowSubscript();
  return std::vector<String>::operator[](index);
}

String StringList::Join(const char16_t* separator, bool reverse) const {
  String result;
  const size_t n = size();
  for (size_t i = 0; i < n; ++i) {
    // The separator goes only between elements; a null separator simply concatenates them.
    if (i != 0 && separator != nullptr) result += separator;
    // With `reverse`, the elements are read from the end: for n = 3 the order is 2, 1, 0.
    result += std::vector<String>::operator[](reverse ? n - 1 - i : i);
  }
  return result;
}

// ---- WhitespaceTokenizer ----------------------------------------------------------------------

bool WhitespaceTokenizer::IsSeparator(char16_t c) noexcept {
  // Form feed and vertical tab are not separators here, unlike in the "C" locale's isspace.
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

WhitespaceTokenizer::WhitespaceTokenizer(const char16_t* text) {
  // Null text is treated as empty.
  const size_t length = text != nullptr ? std::char_traits<char16_t>::length(text) : 0;
  // A private, NUL-terminated copy: word tokens point into it, and the separator that closes a
  // word is overwritten with 0 to end that word.
  std::unique_ptr<char16_t[]> copy(new char16_t[length + 1]);
  if (length != 0) std::char_traits<char16_t>::copy(copy.get(), text, length);
  copy[length] = 0;
  // Tokens never outnumber units, because a word closed by a separator used at least one unit
  // itself, so length + 2 slots hold them plus the null end marker.
  std::unique_ptr<const char16_t*[]> tokens(new const char16_t*[length + 2]);
  size_t count = 0;
  const char16_t* open = nullptr;
  for (size_t i = 0; i < length; ++i) {
    char16_t* unit = &copy[i];
    if (IsSeparator(*unit)) {
      // A separator token points at the matching unit of kSeparators, not into the copy, so the
      // copy's unit can be overwritten.
      const char16_t* separator = std::char_traits<char16_t>::find(kSeparators, 4, *unit);
      if (open != nullptr) {
        *unit = 0;
        // E.g. "ab c" gives the tokens "ab", " " and "c", in that order.
        tokens[count++] = open;
        open = nullptr;
      }
      tokens[count++] = separator;
    } else if (open == nullptr) {
      open = unit;
    }
  }
  // A word that runs to the end is closed by the copy's final 0.
  if (open != nullptr) tokens[count++] = open;
  tokens[count] = nullptr;
  // The members take ownership only after every allocation has succeeded, so a throw leaks
  // nothing; the destructor frees both arrays.
  m_pText = copy.release();
  m_ppTokens = tokens.release();
  m_nTokens = count;
}

WhitespaceTokenizer::~WhitespaceTokenizer() {
  delete[] m_ppTokens;
  delete[] m_pText;
}

const char16_t* WhitespaceTokenizer::GetToken(size_t index) const noexcept {
  // Past the end gives null, which Cursor uses as its stop.
  return index < m_nTokens ? m_ppTokens[index] : nullptr;
}

const char16_t* WhitespaceTokenizer::Cursor::Next() noexcept {
  const char16_t* token = m_tokenizer.GetToken(m_position);
  // The position advances only when a token is returned, so further calls to Next at the end keep
  // returning null.
  if (token != nullptr) ++m_position;
  return token;
}

const char16_t* WhitespaceTokenizer::Cursor::Previous() noexcept {
  // The position steps back first, so after Next returns token k, Previous returns token k again.
  if (m_position == 0) return nullptr;
  --m_position;
  return m_tokenizer.GetToken(m_position);
}

}  // namespace Lumo
