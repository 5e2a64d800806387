#include "owutils/StringEncodeDecode.h"

#include <gtest/gtest.h>

#include "owutils/Exceptions.h"
#include "support/Helpers.h"

namespace {

using Lumo::String;

// Runs `call`, expecting the wrapping exception `Outer`; returns the class name of its cause
// and fills `causeMessage`.
template <typename Outer, typename Call>
std::u16string WrappedCause(Call call, std::u16string& causeMessage) {
  const Outer e = OwTest::Caught<Outer>(call);
  if (e.GetCause() == nullptr) return u"";
  causeMessage = e.GetCause()->GetMessage();
  return e.GetCause()->GetType().name;
}

TEST(Utf8Conversion, RoundTripsAndSubstitutes) {
  EXPECT_EQ(Lumo::WideToUtf8(u"Gr\u00fc\u00dfe \u4e2d \U0001F600"), "Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\xAD \xF0\x9F\x98\x80");
  EXPECT_EQ(Lumo::Utf8ToWide("\xC4\xBC\xC4\xA6"), String(u"\u013C\u0126"));
  EXPECT_EQ(Lumo::WideToUtf8(u""), "");
  EXPECT_EQ(Lumo::Utf8ToWide(""), String());
  // Not rejected: bad input is replaced.
  EXPECT_EQ(Lumo::Utf8ToWide("a\xFF" "b"), String(u"a\uFFFDb"));
  const char16_t lone[] = {u'x', 0xD800, u'y', 0};
  EXPECT_EQ(Lumo::WideToUtf8(lone), "x\xEF\xBF\xBDy");
}

TEST(Utf8Conversion, NullInputIsAPreconditionCheckedBeforeAnyWorkAndNeverWrapped) {
  OwTest::ExpectPrecondition([] { Lumo::WideToUtf8(nullptr); }, u"pStrIn != NULL");
  EXPECT_THROW(Lumo::Utf8ToWide(nullptr), LumoException::PreconditionFailed0);
  for (String (*code)(const char16_t*) : {&Lumo::EncodeURI, &Lumo::DecodeURI, &Lumo::EncodeSpecialChars,
                                          &Lumo::DecodeSpecialChars}) {
    EXPECT_THROW(code(nullptr), LumoException::PreconditionFailed0);
  }
}

TEST(HexDigitValue, BothCasesAndRejects) {
  for (auto [c, value] : {std::pair{'0', 0u}, {'9', 9u}, {'a', 10u}, {'F', 15u}}) EXPECT_EQ(Lumo::HexDigitValue(c), value);
  EXPECT_EQ(Lumo::HexDigitValue(u'f'), 15u);
  EXPECT_EQ(Lumo::HexDigitValue(u'B'), 11u);
  // Every character between and around the digit ranges, '[' to '`' (between 'Z' and 'a') among them.
  for (char c : {'g', 'G', '%', ' ', '/', ':', '@', '[', '\\', ']', '^', '_', '`', '{', '\0', '\xC3'}) {
    EXPECT_EQ(Lumo::HexDigitValue(c), 16u) << int(c);
    EXPECT_EQ(Lumo::HexDigitValue(static_cast<char16_t>(c)), 16u) << int(c);
  }
  for (char16_t c : {u'g', u'Z', u'\u212A', u'\uFF21', u'\u0130'}) EXPECT_GT(Lumo::HexDigitValue(c), 15u) << int(c);
}

// URI encoding escapes all but the unreserved characters; special-character encoding only what
// is no printable ASCII character but '%' and '/'. A percent sign without two following
// characters is copied literally; unescaped non-ASCII text passes through.
TEST(Encodings, EncodeAndDecode) {
  using Code = String (*)(const char16_t*);
  const Code uriIn = &Lumo::EncodeURI, uriOut = &Lumo::DecodeURI, specialIn = &Lumo::EncodeSpecialChars,
             specialOut = &Lumo::DecodeSpecialChars;
  const struct {
    Code code;
    const char16_t* text;
    String expected;
  } cases[] = {
      {uriIn, u"a b", u"a%20b"},           {uriIn, u"\u00e9", u"%C3%A9"},       {uriIn, u"A-Z_a.z~0", u"A-Z_a.z~0"},
      {uriIn, u"x&y=z?%/", u"x%26y%3Dz%3F%25%2F"},                              {uriIn, u"", u""},
      {uriOut, u"a%20b", u"a b"},          {uriOut, u"%c3%A9", u"\u00e9"},       {uriOut, u"ab%", u"ab%"},
      {uriOut, u"ab%4", u"ab%4"},          {uriOut, u"\u4e2d%20x", u"\u4e2d x"}, {uriOut, u"a%00b", String(u"a\0b", 3)},
      {specialIn, u"a/b c", u"a%2Fb c"},   {specialIn, u"a\tb\r\n", u"a\tb\r\n"}, {specialIn, u"\u00fc\u4e2d", u"\u00fc\u4e2d"},
      {specialIn, u"%\x01\x7F", u"%25%01%7F"}, {specialOut, u"a%2Fb", u"a/b"},  {specialOut, u"a%2fb", u"a/b"},
      {specialOut, u"%", u"%"},            {specialOut, u"x%", u"x%"},           {specialOut, u"x%2", u"x%2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code(c.text), c.expected) << OwTest::Narrow(c.text);
}

TEST(Encodings, StrictDecodingFailuresCarryInputAndCause) {
  const struct {
    bool uri;
    const char16_t* text;
    const char16_t* cause;
    const char16_t* causeMessage;  // null: not checked
  } cases[] = {
      {true, u"%41", u"LumoStringInvalidDecodedCharA", u"'A' is not a valid decoded character."},
      {true, u"%G0", u"LumoStringInvalidHexCharA", u"'G' is not a valid hexadecimal character."},
      {true, u"ok%2x", u"LumoStringInvalidHexCharA", u"'x' is not a valid hexadecimal character."},
      {false, u"%2_", u"LumoStringInvalidHexCharW", nullptr},
      {false, u"%41", u"LumoStringInvalidDecodedCharW", u"'A' is not a valid decoded character."},
      // White space and non-ASCII values are never escaped either.
      {false, u"%20", u"LumoStringInvalidDecodedCharW", nullptr},
      {false, u"%E9", u"LumoStringInvalidDecodedCharW", nullptr},
      {false, u"%\u00e92", u"LumoStringInvalidHexCharW", u"'\u00e9' is not a valid hexadecimal character."},
  };
  for (const auto& c : cases) {
    std::u16string causeMessage;
    const std::u16string cause =
        c.uri ? WrappedCause<LumoStringUnableToDecodeStringFromURI>([&] { Lumo::DecodeURI(c.text); }, causeMessage)
              : WrappedCause<LumoStringUnableToDecodeSpecialCharsInString>([&] { Lumo::DecodeSpecialChars(c.text); },
                                                                           causeMessage);
    EXPECT_EQ(cause, c.cause) << OwTest::Narrow(c.text);
    if (c.causeMessage != nullptr) {
      EXPECT_EQ(causeMessage, c.causeMessage) << OwTest::Narrow(c.text);
    }
  }
}

}  // namespace

