// Lumo::String conversions, editing and lists; CString; the whitespace tokenizer.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "owutils/CString.h"
#include "owutils/Exceptions.h"
#include <vector>

#include "support/Helpers.h"

using OwTest::Narrow;

TEST(StringConstruction, NullPointersGiveEmptyStrings) {
  Lumo::String a(static_cast<const char16_t*>(nullptr));
  EXPECT_TRUE(a.empty());
  Lumo::String b(u"x");
  b = static_cast<const char16_t*>(nullptr);
  EXPECT_TRUE(b.empty());
  Lumo::String c(static_cast<const char*>(nullptr));
  EXPECT_TRUE(c.empty());
  EXPECT_TRUE(CString(static_cast<const char16_t*>(nullptr)).IsEmpty());
}

TEST(StringUtf8, RoundTripKeepsEveryPlaneEmptyTextAndReplacesLoneSurrogates) {
  const char* text = "plain, Grüße, 東京, \U0001F600 and Ω";
  Lumo::String s(text);
  EXPECT_EQ(s.size(), std::u16string(u"plain, Grüße, 東京, \U0001F600 and Ω").size());
  EXPECT_STREQ(s.ToUtf8().Get(), text);
  s.AssignUtf8("");  // empty text converts without error
  EXPECT_TRUE(s.empty());
  Lumo::CharArrayHolder empty = Lumo::String().ToUtf8();
  ASSERT_NE(empty.Get(), nullptr);
  EXPECT_EQ(empty.Get()[0], '\0');
  // Windows converts with flags 0 without failing: a lone surrogate comes out as U+FFFD.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_STREQ(Lumo::String(lone).ToUtf8().Get(), "a\xEF\xBF\xBD" "b");
}

TEST(StringUtf8, InvalidSequencesRaiseWithTheConverterAsCause) {
  const char* invalid[] = {"\xC3", "a\xFFz", "\xED\xA0\x80" /* encoded surrogate */, "\xC0\xAF" /* overlong */,
                           "\xF4\x90\x80\x80" /* beyond U+10FFFF */};
  for (const char* text : invalid) {
    Lumo::String s(u"previous");
    OwTest::ExpectThrow<LumoStringNarrowToWideFailed>([&] { s.AssignUtf8(text); }, [](auto& e) {
      EXPECT_EQ(Narrow(e.GetMessage()), "Unable to convert string to UTF-16");
      auto* cause = dynamic_cast<const LumoException::Win32ErrorCode*>(e.GetCause());
      ASSERT_NE(cause, nullptr);
      EXPECT_EQ(Narrow(cause->m_function), "MultiByteToWideChar");
      EXPECT_EQ(cause->m_error, 1113);
    });
    EXPECT_TRUE(s.empty());
  }
}

TEST(StringUtf8, NarrowConstructorAddsItsPlaceToTheHistory) {
  // Thrown in AssignUtf8, then checkpointed and rethrown by the constructor.
  OwTest::ExpectThrow<LumoStringNarrowToWideFailed>([] { Lumo::String s("bad \xFF"); }, [](auto& e) {
    ASSERT_EQ(e.GetHistory().size(), 3u);
    EXPECT_EQ(e.GetHistory()[0].kind, LumoException::Thrown);
    EXPECT_EQ(e.GetHistory()[1].kind, LumoException::Checkpointed);
    EXPECT_EQ(Narrow(e.GetHistory()[2].file), "Strings/tstring.cpp");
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

TEST(StringEditing, TrimAndCompareNoCase) {
  Lumo::String s(u" \t a b \r\n");
  EXPECT_EQ(Narrow(s.Trim(nullptr)), "a b");
  Lumo::String only(u" \t\r\n ");
  EXPECT_TRUE(only.Trim(nullptr).empty());
  Lumo::String quoted(u"\"Orbis Works\"");
  EXPECT_EQ(Narrow(quoted.Trim(u"\"")), "Orbis Works");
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
      {u"a,b,c", u",", 2, false, {"a", "b,c"}}, {u"a,b,c", u",", 2, true, {"a", "b"}},
      {u"a,b,c", u",", 10, false, {"a", "b", "c"}}, {u"a,b,c", u",", 0, false, {}},
      {u"a::b:c::", u"::", 10, false, {"a", "b:c", ""}}, {u"a,", u",", 5, true, {"a", ""}},
      {u"abc", u"", 5, false, {"abc"}}, {u"abc", u"", 0, true, {}},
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
  list.AssignMultiString(u"only\0\0");
  EXPECT_EQ(list.size(), 1u);
  list = Lumo::StringList{u"a", u"b"};  // out of range access raises an STL exception
  EXPECT_EQ(Narrow(list.GetAt(1)), "b");
  OwTest::ExpectThrow<LumoException::STLException>([&] { list.GetAt(2); }, [](auto& e) {
    EXPECT_EQ(Narrow(e.GetMessage()), "invalid vector<T> subscript");
  });
  EXPECT_THROW(list[5], LumoException::STLException);
  const Lumo::StringList& constList = list;
  EXPECT_THROW(constList[2], LumoException::STLException);
}

TEST(WhitespaceTokenizer, WordsAndSeparatorTokens) {
  Lumo::WhitespaceTokenizer tokens(u"ab  c\n");
  ASSERT_EQ(tokens.GetTokenCount(), 5u);
  EXPECT_EQ(std::u16string(tokens.GetToken(0)), u"ab");
  EXPECT_EQ(tokens.GetToken(1)[0], u' ');
  EXPECT_EQ(tokens.GetToken(2)[0], u' ');
  EXPECT_EQ(std::u16string(tokens.GetToken(3)), u"c");
  EXPECT_EQ(tokens.GetToken(4)[0], u'\n');
  EXPECT_EQ(tokens.GetToken(5), nullptr);

  Lumo::WhitespaceTokenizer::Cursor cursor(tokens);
  EXPECT_EQ(cursor.Previous(), nullptr);
  EXPECT_EQ(std::u16string(cursor.Next()), u"ab");
  cursor.Next();
  EXPECT_EQ(cursor.Previous()[0], u' ');
  EXPECT_EQ(std::u16string(cursor.Previous()), u"ab");
  for (int i = 0; i < 5; ++i) cursor.Next();
  EXPECT_EQ(cursor.Next(), nullptr);

  Lumo::WhitespaceTokenizer empty(nullptr);
  EXPECT_EQ(empty.GetTokenCount(), 0u);
  EXPECT_EQ(empty.GetToken(0), nullptr);
}

TEST(StringResources, MissingResourceRaisesResourceNotFound) {
  Lumo::String s(u"previous");
  OwTest::ExpectThrow<LumoStringResourceNotFound>([&] { s.LoadString(42, nullptr); }, [](auto& e) {
    EXPECT_EQ(Narrow(e.GetMessage()), "Resource not found: 42");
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
