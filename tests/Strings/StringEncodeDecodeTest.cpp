// Known answers of the transport encodings, one row per branch; the encoding fuzz target checks
// the round trip, the allowed characters and the exception classes over any text.
#include "owutils/StringEncodeDecode.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "owutils/Exceptions.h"
#include "support/Helpers.h"

namespace {

using Lumo::String;

TEST(Utf8Conversion, BadInputIsReplacedAndNullIsAPrecondition) {
  EXPECT_EQ(Lumo::Utf8ToWide("a\xFF" "b"), String(u"a\uFFFDb"));
  const char16_t lone[] = {u'x', 0xD800, u'y', 0};
  EXPECT_EQ(Lumo::WideToUtf8(lone), "x\xEF\xBF\xBDy");
  OwTest::ExpectPrecondition([] { Lumo::WideToUtf8(nullptr); }, u"pStrIn != NULL");
  EXPECT_THROW(Lumo::Utf8ToWide(nullptr), LumoException::PreconditionFailed0);
  for (String (*code)(const char16_t*) : {&Lumo::EncodeURI, &Lumo::DecodeURI, &Lumo::EncodeSpecialChars,
                                          &Lumo::DecodeSpecialChars}) {
    EXPECT_THROW(code(nullptr), LumoException::PreconditionFailed0);
  }
}

TEST(HexDigitValue, BothCasesAndTheCharactersAroundTheRanges) {
  const std::pair<char, unsigned> digits[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'F', 15}, {'/', 16},   {':', 16},
                                              {'@', 16}, {'G', 16}, {'`', 16}, {'g', 16}, {'\xC3', 16}};
  for (auto [c, value] : digits) EXPECT_EQ(Lumo::HexDigitValue(c), value) << int(c);
  EXPECT_EQ(Lumo::HexDigitValue(u'\uFF21'), 16u);
}

// URI encoding escapes all but the unreserved characters; special-character encoding only what
// is no printable ASCII character but '%' and '/'. A percent sign without two following
// characters is copied literally.
TEST(Encodings, EncodeAndDecode) {
  using Code = String (*)(const char16_t*);
  const Code uriIn = &Lumo::EncodeURI, uriOut = &Lumo::DecodeURI, specialIn = &Lumo::EncodeSpecialChars,
             specialOut = &Lumo::DecodeSpecialChars;
  const struct {
    Code code;
    const char16_t* text;
    String expected;
  } cases[] = {
      {uriIn, u"A-Z_a.z~0 \u00e9", u"A-Z_a.z~0%20%C3%A9"},
      {uriOut, u"%c3%A9%4", u"\u00e9%4"},
      {uriOut, u"a%00b", String(u"a\0b", 3)},
      {specialIn, u"a/b c\t\u00fc%\x7F", u"a%2Fb c\t\u00fc%25%7F"},
      {specialOut, u"a%2fb%2", u"a/b%2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code(c.text), c.expected) << OwTest::Narrow(c.text);
}

// Each refusal of the strict decoders, wrapped with the input.
TEST(Encodings, StrictDecodingFailuresCarryInputAndCause) {
  const struct {
    bool uri;
    const char16_t* text;
    const char16_t* cause;
  } cases[] = {
      {true, u"%G0", u"LumoStringInvalidHexCharA"},     {true, u"ok%2x", u"LumoStringInvalidHexCharA"},
      {true, u"%41", u"LumoStringInvalidDecodedCharA"}, {false, u"%\u00e92", u"LumoStringInvalidHexCharW"},
      {false, u"%2_", u"LumoStringInvalidHexCharW"},    {false, u"%41", u"LumoStringInvalidDecodedCharW"},
  };
  auto causeOf = [](const LumoException::Exception& e) {
    return e.GetCause() != nullptr ? std::u16string(e.GetCause()->GetType().name) : u"";
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.uri ? causeOf(OwTest::Caught<LumoStringUnableToDecodeStringFromURI>([&] { Lumo::DecodeURI(c.text); }))
                    : causeOf(OwTest::Caught<LumoStringUnableToDecodeSpecialCharsInString>(
                          [&] { Lumo::DecodeSpecialChars(c.text); })),
              c.cause)
        << OwTest::Narrow(c.text);
  }
}

}  // namespace
