// The XML exchange form of exceptions: ToXml and RemoteException.
//
// RapidXml is used in its UTF-8 form. Its 16-bit form classifies a character by the low byte
// only, so U+013C would be taken for '<' and U+0126 for '&'; the 8-bit tables are exact for
// UTF-8, where every byte of a multi-byte sequence is 0x80 or above. Text is converted at the
// edges, so callers still hand out and accept UTF-16.
#include "owutils/RemoteException.h"

#include <rapidxml.hpp>
#include <rapidxml_print.hpp>

#include <climits>
#include <cstring>
#include <iterator>
#include <string>

#include "owutils/StringEncodeDecode.h"

namespace LumoException {
namespace {

using XmlDocument = rapidxml::xml_document<char>;
using XmlNode = rapidxml::xml_node<char>;
using XmlAttribute = rapidxml::xml_attribute<char>;

// RapidXml parses recursively, one level of its own call stack per level of element nesting.
// Text nested deeper than this is refused before parsing, so that no input can exhaust the stack
// of whichever thread reads it. A chain of kMaxChainDepth exceptions needs about 67 levels.
constexpr int kMaxParseNesting = 256;

// --- Writing ---------------------------------------------------------------------------------

const char* PoolCopy(XmlDocument& doc, const Lumo::String& text) {
  return doc.allocate_string(Lumo::WideToUtf8(text.c_str()).c_str());
}

const char* PoolNumber(XmlDocument& doc, std::int32_t value) {
  return doc.allocate_string(std::to_string(value).c_str());
}

void AddAttribute(XmlDocument& doc, XmlNode* node, const char* name, const char* value) {
  node->append_attribute(doc.allocate_attribute(name, value));
}

XmlNode* BuildElement(XmlDocument& doc, const Exception& e) {
  const ExceptionType& type = e.GetType();
  XmlNode* element = doc.allocate_node(rapidxml::node_element, "exception");
  AddAttribute(doc, element, "name", PoolCopy(doc, type.name != nullptr ? type.name : u""));
  AddAttribute(doc, element, "module", PoolCopy(doc, type.module != nullptr ? type.module : u""));
  AddAttribute(doc, element, "code", PoolNumber(doc, type.code));

  element->append_node(doc.allocate_node(rapidxml::node_element, "message", PoolCopy(doc, e.GetMessage())));
  if (!e.GetUserMessage().empty()) {
    element->append_node(
        doc.allocate_node(rapidxml::node_element, "usermessage", PoolCopy(doc, e.GetUserMessage())));
  }
  XmlNode* history = doc.allocate_node(rapidxml::node_element, "history");
  for (const ExceptionEvent& event : e.GetHistory()) {  // newest first, as stored
    XmlNode* entry = doc.allocate_node(rapidxml::node_element, "event");
    AddAttribute(doc, entry, "type", PoolNumber(doc, event.kind));
    AddAttribute(doc, entry, "filename", PoolCopy(doc, event.file));
    AddAttribute(doc, entry, "linenumber", PoolNumber(doc, event.line));
    history->append_node(entry);
  }
  element->append_node(history);
  return element;
}

// --- Reading ---------------------------------------------------------------------------------

Lumo::String FromUtf8(const char* text, size_t size) {
  return Lumo::Utf8ToWide(std::string(text, size).c_str());
}

std::unique_ptr<char16_t[]> DuplicateFromUtf8(const char* text, size_t size) {
  const Lumo::String wide = FromUtf8(text, size);
  std::unique_ptr<char16_t[]> copy(new char16_t[wide.size() + 1]);
  std::memcpy(copy.get(), wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  return copy;
}

// The leading integer of `text` as the runtime's atoi reads it: optional white space and sign,
// then decimal digits up to the first other character; 0 without digits; clamped on overflow.
std::int32_t ToInt(const char* text, size_t size) {
  size_t i = 0;
  while (i < size && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < size && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(value);
}

bool NameIs(const XmlNode* node, const char* name) {
  const size_t length = std::strlen(name);
  return node->name_size() == length && std::memcmp(node->name(), name, length) == 0;
}
bool NameIs(const XmlAttribute* attribute, const char* name) {
  const size_t length = std::strlen(name);
  return attribute->name_size() == length && std::memcmp(attribute->name(), name, length) == 0;
}

// The text of a value element (`message`, `usermessage`). RapidXml drops content made only of
// white space, which would turn a message of blanks into an empty one; that content is taken
// from the parsed text itself, which is parsed without in-place terminators and so still holds
// the start tag and the white space after it as they were written.
std::string ElementText(const XmlNode* node) {
  if (node->value_size() != 0 || node->first_node() != nullptr) return std::string(node->value(), node->value_size());
  const char* p = node->name() + node->name_size();
  char previous = 0;
  while (*p != 0 && *p != '>') {
    if (*p == '"' || *p == '\'') {
      const char quote = *p++;
      while (*p != 0 && *p != quote) ++p;
      if (*p == 0) return {};
    }
    previous = *p++;
  }
  if (*p != '>' || previous == '/') return {};
  const char* start = ++p;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  return *p == '<' ? std::string(start, p) : std::string();
}

// The deepest element nesting RapidXml reaches in `text` (parsed with the flags used below), or
// a number above `limit` as soon as it passes `limit`. This walks the text with RapidXml's own
// grammar and character tables, without recursion: markup that does not nest (comments, CDATA,
// declarations, DOCTYPE, processing instructions) ends exactly where the parser ends it, so
// nothing can hide nesting from this count. Where the parser would stop with an error, the count
// stops too: the parser never recurses past that point.
int ElementNesting(const char* p, int limit) {
  using Tables = rapidxml::internal::lookup_tables<0>;
  const auto in = [](const unsigned char* table, char c) { return table[static_cast<unsigned char>(c)] != 0; };
  const auto skipWhitespace = [&] {
    while (in(Tables::lookup_whitespace, *p)) ++p;
  };
  const auto skipName = [&](const unsigned char* table) {
    const char* start = p;
    while (in(table, *p)) ++p;
    return p != start;
  };
  // Moves past the next `terminator`; false at the end of the text.
  const auto skipPast = [&](const char* terminator) {
    const char* end = std::strstr(p, terminator);
    if (end == nullptr) return false;
    p = end + std::strlen(terminator);
    return true;
  };

  if (static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
      static_cast<unsigned char>(p[2]) == 0xBF) {
    p += 3;
  }
  int depth = 0;
  int deepest = 0;
  for (;;) {
    skipWhitespace();
    if (*p == 0) return deepest;
    if (*p != '<') {
      if (depth == 0) return deepest;  // only markup at the top level
      while (*p != 0 && *p != '<') ++p;  // character data
      continue;
    }
    ++p;
    if (depth > 0 && *p == '/') {  // an end tag: its name is not checked
      ++p;
      skipName(Tables::lookup_node_name);
      skipWhitespace();
      if (*p != '>') return deepest;
      ++p;
      --depth;
      continue;
    }
    if (*p == '?') {  // XML declaration or processing instruction
      ++p;
      if (!skipPast("?>")) return deepest;
      continue;
    }
    if (*p == '!') {
      bool ended = true;
      if (p[1] == '-' && p[2] == '-') {
        p += 3;
        ended = skipPast("-->");
      } else if (std::strncmp(p + 1, "[CDATA[", 7) == 0) {
        p += 8;
        ended = skipPast("]]>");
      } else if (std::strncmp(p + 1, "DOCTYPE", 7) == 0 && in(Tables::lookup_whitespace, p[8])) {
        // Up to '>' outside square brackets, which nest; quotes mean nothing here.
        p += 9;
        while (*p != '>' && *p != 0) {
          if (*p++ != '[') continue;
          for (int brackets = 1; brackets > 0 && *p != 0; ++p) brackets += *p == '[' ? 1 : *p == ']' ? -1 : 0;
        }
        ended = *p == '>';
        p += ended ? 1 : 0;
      } else {
        // Any other "<!": up to the first '>', whatever quotes come before it.
        ++p;
        ended = skipPast(">");
      }
      if (!ended) return deepest;
      continue;
    }
    // An element: name, attributes with quoted values, then '>' or "/>".
    if (!skipName(Tables::lookup_node_name)) return deepest;
    skipWhitespace();
    while (in(Tables::lookup_attribute_name, *p)) {
      skipName(Tables::lookup_attribute_name);
      skipWhitespace();
      if (*p != '=') return deepest;
      ++p;
      skipWhitespace();
      const char quote = *p;
      if (quote != '"' && quote != '\'') return deepest;
      const char* end = std::strchr(p + 1, quote);
      if (end == nullptr) return deepest;
      p = end + 1;
      skipWhitespace();
    }
    if (*p == '/' && p[1] == '>') {
      p += 2;
    } else if (*p == '>') {
      ++p;
      if (++depth > deepest && (deepest = depth) > limit) return deepest;
    } else {
      return deepest;
    }
  }
}

}  // namespace

// --- ToXml -----------------------------------------------------------------------------------

Lumo::String ToXml(const Exception& e) {
  std::string printed;
  try {
    XmlDocument doc;
    XmlNode* root = BuildElement(doc, e);
    XmlNode* parent = root;
    for (const Exception* cause = e.GetCause(); cause != nullptr; cause = cause->GetCause()) {
      XmlNode* element = BuildElement(doc, *cause);
      parent->append_node(element);
      parent = element;
    }
    rapidxml::print(std::back_inserter(printed), *root, 0);
  } catch (...) {
    // Keep whatever was printed before the failure.
  }
  try {
    return Lumo::Utf8ToWide(printed.c_str());
  } catch (...) {
    return Lumo::String();
  }
}

// --- RemoteException -------------------------------------------------------------------------

const ExceptionType& RemoteException::StaticType() {
  static constexpr ExceptionType type{u"", u"RemoteException", 0};
  return type;
}

RemoteException::RemoteException(EmptyTag) : Exception(u"") {}

RemoteException::RemoteException(const Lumo::String& xml) : Exception(xml.c_str()) {
  try {
    Lumo::String text(xml);
    if (!text.empty() && text.front() == u'\uFEFF') text.erase(0, 1);
    // A private copy for RapidXml's destructive parsing; the caller's text stays as it is.
    std::string utf8 = Lumo::WideToUtf8(text.c_str());
    if (ElementNesting(utf8.c_str(), kMaxParseNesting) > kMaxParseNesting) return;

    XmlDocument doc;
    doc.parse<rapidxml::parse_no_string_terminators>(utf8.data());
    const XmlNode* element = doc.first_node("exception");
    if (element == nullptr) return;
    ReadElement(*element, 1);
  } catch (...) {
    // Unreadable text: keep what was set so far (at least the raw text as the message).
  }
}

template <typename Node>
void RemoteException::ReadElement(const Node& element, int depth) {
  for (const XmlAttribute* a = element.first_attribute(); a != nullptr; a = a->next_attribute()) {
    if (NameIs(a, "name")) {
      m_pName = DuplicateFromUtf8(a->value(), a->value_size());
    } else if (NameIs(a, "module")) {
      m_pModule = DuplicateFromUtf8(a->value(), a->value_size());
    } else if (NameIs(a, "code")) {
      m_code = ToInt(a->value(), a->value_size());
    }
  }
  UpdateType();

  for (const XmlNode* child = element.first_node(); child != nullptr; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element) continue;
    if (NameIs(child, "history")) {
      for (const XmlNode* entry = child->first_node(); entry != nullptr; entry = entry->next_sibling()) {
        if (entry->type() != rapidxml::node_element) continue;
        ExceptionEvent event{Lumo::String(), -1, Thrown};
        for (const XmlAttribute* a = entry->first_attribute(); a != nullptr; a = a->next_attribute()) {
          if (NameIs(a, "filename")) {
            event.file = FromUtf8(a->value(), a->value_size());
          } else if (NameIs(a, "linenumber")) {
            event.line = ToInt(a->value(), a->value_size());
          } else if (NameIs(a, "type")) {
            event.kind = ToInt(a->value(), a->value_size());
          }
        }
        AppendHistoryEvent(event);
      }
    } else if (NameIs(child, "message")) {
      const std::string value = ElementText(child);
      SetMessage(FromUtf8(value.data(), value.size()).c_str());
    } else if (NameIs(child, "usermessage")) {
      const std::string value = ElementText(child);
      SetUserMessage(FromUtf8(value.data(), value.size()).c_str());
    } else if (NameIs(child, "exception")) {
      // One cause only, and no deeper than the chain limit: the rest is ignored.
      if (GetCause() != nullptr || IsPostCloned() || depth >= kMaxChainDepth) continue;
      auto* cause = new RemoteException(EmptyTag{});
      AdoptCause(cause);
      cause->ReadElement(*child, depth + 1);
    }
  }
}

RemoteException::RemoteException(RemoteException&& other)
    : Exception(std::move(other)),
      m_pModule(std::move(other.m_pModule)),
      m_pName(std::move(other.m_pName)),
      m_code(other.m_code) {
  UpdateType();
  other.UpdateType();
}

void RemoteException::UpdateType() noexcept {
  m_type = m_pName ? ExceptionType{m_pModule ? m_pModule.get() : u"", m_pName.get(), m_code} : StaticType();
}

RemoteException::~RemoteException() = default;

const ExceptionType& RemoteException::GetType() const { return m_type; }

void RemoteException::Throw(const char16_t* file, int line) {
  RecordThrow(file, line);
  throw RemoteException(std::move(*this));
}

RemoteException* RemoteException::Clone() { return new RemoteException(std::move(*this)); }

}  // namespace LumoException
