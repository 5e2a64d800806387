// Lumo::String conversions, editing and lists; CString; the whitespace tokenizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <vector>

#include "owutils/CString.h"
#include "owutils/Exceptions.h"
#include "support/Helpers.h"

using OwTest::Narrow;

TEST(StringConstruction, NullPointersGiveEmptyStrings) {
  EXPECT_TRUE(Lumo::String(static_cast<const char16_t*>(nullptr)).empty());
  EXPECT_TRUE(Lumo::String(static_cast<const char*>(nullptr)).empty());
  Lumo::String b(u"x");
  b = static_cast<const char16_t*>(nullptr);
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(CString(static_cast<const char16_t*>(nullptr)).IsEmpty());
}

// Which bytes are refused, and that the string is left empty, is the utf8 fuzz target's (RFC
// 3629); the failure keeps the converter's as its cause.
TEST(StringUtf8, InvalidSequencesRaiseWithTheConverterAsCause) {
  OwTest::ExpectThrow<LumoStringNarrowToWideFailed>([] { Lumo::String("bad \xFF"); }, [](auto& e) {
    auto* cause = dynamic_cast<const LumoException::Win32ErrorCode*>(e.GetCause());
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(Narrow(cause->m_function), "MultiByteToWideChar");
    EXPECT_EQ(cause->m_error, 1113);
  });
}

TEST(StringAnsi, Windows1252WhateverTheLocale) {
  // Windows-1252 as the Unicode Consortium's CP1252.TXT maps it; its unassigned bytes (0x81...)
  // are the C1 controls of the same value, as Windows converts them.
  const struct {
    std::string bytes;
    const char16_t* text;
  } both[] = {
      {"Gr\xFC\xDF" "e", u"Gr\u00FC\u00DFe"}, {"\x80\x8A\x9F", u"\u20AC\u0160\u0178"},
      {"\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"}, {"\xA0\xFF", u"\u00A0\u00FF"},
  };
  // Units the code page cannot write become '?', each half of a surrogate pair included.
  const struct {
    const char16_t* text;
    const char* bytes;
  } written[] = {{u"\u0100", "?"}, {u"a\u4E2Db", "a?b"}, {u"\U0001F600", "??"}, {u"\xDC00", "?"}};

  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, locale) == nullptr) continue;
    SCOPED_TRACE(locale);
    for (const auto& row : both) {
      Lumo::String s;
      s.AssignAnsi(row.bytes.c_str());
      EXPECT_EQ(s, Lumo::String(row.text));
      EXPECT_EQ(std::string(Lumo::String(row.text).ToAnsi().Get()), row.bytes);
    }
    for (const auto& row : written) EXPECT_STREQ(Lumo::String(row.text).ToAnsi().Get(), row.bytes);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

// Trim's rules are the strings fuzz target's; it checks CompareNoCase only against itself.
TEST(StringEditing, TrimAllAndCompareNoCase) {
  EXPECT_TRUE(Lumo::String(u" \t\r\n ").Trim(nullptr).empty());
  EXPECT_EQ(Lumo::String(u"Software").CompareNoCase(u"SOFTWARE"), 0);
  EXPECT_LT(Lumo::String(u"abc").CompareNoCase(u"ABD"), 0);
  EXPECT_GT(Lumo::String(u"abcd").CompareNoCase(u"ABC"), 0);
  EXPECT_GT(Lumo::String(u"a").CompareNoCase(nullptr), 0);
}

// At most `max` elements, the last holding the rest unless it is cut; the delimiter is a whole
// string, a trailing one gives an empty element, an empty one ends with the whole string.
TEST(StringSplit, MaxCountCutLastAndDelimiters) {
  const struct {
    const char16_t* text;
    const char16_t* delimiter;
    int max;
    bool cut;
    std::vector<std::string> parts;
  } cases[] = {
      {u"a,b,c", u",", 2, false, {"a", "b,c"}},         {u"a,b,c", u",", 2, true, {"a", "b"}},
      {u"a::b:c::", u"::", 10, false, {"a", "b:c", ""}}, {u"abc", u"", 5, false, {"abc"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> parts;
    for (const auto& part : Lumo::String(c.text).Split(c.delimiter, c.max, c.cut)) parts.push_back(Narrow(part));
    EXPECT_EQ(parts, c.parts) << Narrow(c.text) << " " << c.max << " " << c.cut;
  }
}

TEST(StringList, MultiStringsJoinAndCheckedAccess) {
  Lumo::StringList list(u"x\0y\0\0");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(Narrow(list.Join(nullptr, false)), "xy");
  EXPECT_EQ(Narrow(list.Join(u", ", true)), "y, x");
  EXPECT_TRUE(Lumo::StringList(u"\0x\0\0").empty());
  EXPECT_TRUE(Lumo::StringList(static_cast<const char16_t*>(nullptr)).empty());
  list = Lumo::StringList{u"a", u"b"};  // out of range access raises an STL exception
  EXPECT_EQ(Narrow(list.GetAt(1)), "b");
  EXPECT_THROW(list.GetAt(2), LumoException::STLException);
  EXPECT_THROW(list[5], LumoException::STLException);
  const Lumo::StringList& constList = list;
  EXPECT_THROW(constList[2], LumoException::STLException);
}

// Words, and each separator a token of its own (its first character counts). The tokenizer fuzz
// target checks that the tokens give the text back and the cursor's walk over any text.
TEST(WhitespaceTokenizer, WordsAndSeparatorTokens) {
  Lumo::WhitespaceTokenizer tokens(u"ab  c\n");
  std::vector<std::u16string> all;
  for (size_t i = 0; i < tokens.GetTokenCount(); ++i) {
    const std::u16string token(tokens.GetToken(i));
    all.push_back(token.substr(0, std::max<size_t>(1, token.find_first_of(u" \t\r\n"))));
  }
  EXPECT_EQ(all, (std::vector<std::u16string>{u"ab", u" ", u" ", u"c", u"\n"}));
  EXPECT_EQ(Lumo::WhitespaceTokenizer(nullptr).GetTokenCount(), 0u);
  Lumo::WhitespaceTokenizer::Cursor cursor(tokens);
  EXPECT_EQ(cursor.Previous(), nullptr);
  EXPECT_EQ(std::u16string(cursor.Next()), u"ab");
  EXPECT_EQ(std::u16string(cursor.Previous()), u"ab");
}

TEST(StringResources, MissingResourceRaisesResourceNotFound) {
  Lumo::String s(u"previous");
  OwTest::ExpectThrow<LumoStringResourceNotFound>([&] { s.LoadString(42, nullptr); }, [](auto& e) {
    auto* cause = dynamic_cast<const LumoException::Win32Error*>(e.GetCause());
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(Narrow(cause->m_function), "LoadString");
  });
  EXPECT_TRUE(s.empty());
}

TEST(CString, EditingAndSearch) {
  CString path(u"C:\\data\\report.txt");
  EXPECT_EQ(path.ReverseFind(u'\\'), 7);
  EXPECT_EQ(path.Left(2), u"C:");
  EXPECT_EQ(path.Mid(8), u"report.txt");
  EXPECT_EQ(path.Mid(3, 4), u"data");
  EXPECT_EQ(path.Right(3), u"txt");
  EXPECT_EQ(path.Left(100), path);
  EXPECT_EQ(path.Mid(100), u"");
  EXPECT_EQ(path.Find(u"data"), 3);
  EXPECT_EQ(path.Find(u'z'), -1);
  EXPECT_EQ(path.FindOneOf(u".:"), 1);

  CString s(u"  a-b-c  ");
  s.Trim();
  EXPECT_EQ(s, u"a-b-c");
  EXPECT_EQ(s.Replace(u"-", u"--"), 2);
  EXPECT_EQ(s, u"a--b--c");
  EXPECT_EQ(s.Remove(u'-'), 4);
  s.Insert(1, u"+");
  s.Delete(0);
  EXPECT_EQ(s, u"+bc");
  s.MakeUpper();
  EXPECT_EQ(s.CompareNoCase(u"+BC"), 0);
  EXPECT_EQ(s.CompareNoCase(u"+bc"), 0);

  char16_t* buffer = s.GetBuffer(10);
  std::memcpy(buffer, u"xyz", 4 * sizeof(char16_t));
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 3);
  EXPECT_EQ(CString(u"a") + u"b" + CString(u"c") + u'd', u"abcd");
}
