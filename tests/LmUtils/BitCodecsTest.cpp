#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "owutils/BitCodecs.h"
#include "owutils/Exceptions.h"
#include "support/Helpers.h"

namespace {

// Lower-case digits, the high half first, three decimal digits a byte; a length of zero or below
// writes only the terminator. Every byte value survives the round trip through hex.
TEST(BitCodecs, EncodersAndTheHexRoundTripOfEveryByteValue) {
  unsigned char bytes[256];
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<unsigned char>(i);
  char hex[513];
  ASSERT_EQ(BitsToAscii(bytes + 0x0F, 1, hex), 2);
  EXPECT_STREQ(hex, "0f");
  ASSERT_EQ(BitsToAscii(bytes, 256, hex), 512);
  unsigned char back[257];
  ASSERT_EQ(AsciiToBits(hex, 512, back), 256u);
  EXPECT_EQ(std::memcmp(bytes, back, 256), 0);
  EXPECT_EQ(BitsToAscii(bytes, -3, hex), -6);
  EXPECT_EQ(hex[0], 0);

  const unsigned char decimal[] = {7, 200, 255, 0};
  char out[16];
  EXPECT_EQ(BitsToDecimal(decimal, 4, out), 12);
  EXPECT_STREQ(out, "007200255000");
  EXPECT_EQ(BitsToDecimal(decimal, 0, out), 0);
  EXPECT_STREQ(out, "");
}

// Either case; an odd length gives a last byte of its high half only, and the text is never read
// past its length; other characters count as zero and the top bit is ignored (0xB1 is '1' and
// 0xC6 is 'F' with their top bits set). One zero byte follows, nothing beyond it.
TEST(AsciiToBits, DecodesAndTerminatesWithinTheLength) {
  const struct {
    std::string text;
    unsigned count;
    std::string bytes;
  } cases[] = {
      {"0fA0", 2, std::string("\x0F\xA0\0", 3)}, {"abc", 1, std::string("\xAB\xC0\0", 3)},
      {"zz", 1, std::string("\0\0", 2)},          {"\xB1\xC6", 1, std::string("\x1F\0", 2)},
      {"", 0, std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    unsigned char out[5];
    std::memset(out, 0xEE, sizeof out);
    auto text = std::make_unique<char[]>(c.text.size() + (c.text.empty() ? 1 : 0));  // no terminator to read
    std::memcpy(text.get(), c.text.data(), c.text.size());
    EXPECT_EQ(AsciiToBits(text.get(), static_cast<int>(c.text.size()), out), c.count) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), c.bytes.size()), c.bytes) << c.text;
    EXPECT_EQ(out[c.bytes.size()], 0xEE) << c.text;
  }
}

TEST(BitCodecs, NullPointersAndUnrepresentableLengthsThrowBeforeWriting) {
  unsigned char bytes[2] = {1, 2};
  char text[8] = "keep";
  auto expectPrecondition = [](auto call, const char16_t* expression) {
    OwTest::ExpectThrow<LumoException::PreconditionFailed0>(call, [&](auto& e) {
      EXPECT_EQ(e.m_expression, Lumo::String(expression));
      ASSERT_FALSE(e.GetHistory().empty());
      EXPECT_NE(e.GetHistory().front().file.find(u"LmUtils"), Lumo::String::npos);
    });
  };
  expectPrecondition([&] { BitsToAscii(nullptr, 1, text); }, u"input != NULL");
  expectPrecondition([&] { BitsToAscii(bytes, 1, nullptr); }, u"output != NULL");
  expectPrecondition([&] { BitsToDecimal(nullptr, 1, text); }, u"input != NULL");
  expectPrecondition([&] { BitsToDecimal(bytes, 1, nullptr); }, u"output != NULL");
  expectPrecondition([&] { AsciiToBits(nullptr, 2, bytes); }, u"input != NULL");
  expectPrecondition([&] { AsciiToBits("00", 2, nullptr); }, u"output != NULL");
  // Lengths whose result (length * 2 or * 3) is no int: refused before the first byte is read.
  const char16_t* const asciiLimit = u"length >= INT_MIN / 2 && length <= INT_MAX / 2";
  const char16_t* const decimalLimit = u"length >= INT_MIN / 3 && length <= INT_MAX / 3";
  expectPrecondition([&] { BitsToAscii(bytes, INT_MAX / 2 + 1, text); }, asciiLimit);
  expectPrecondition([&] { BitsToAscii(bytes, INT_MIN / 2 - 1, text); }, asciiLimit);
  expectPrecondition([&] { BitsToDecimal(bytes, INT_MAX / 3 + 1, text); }, decimalLimit);
  expectPrecondition([&] { BitsToDecimal(bytes, INT_MIN / 3 - 1, text); }, decimalLimit);
  EXPECT_STREQ(text, "keep");
  EXPECT_EQ(BitsToAscii(bytes, INT_MIN / 2, text), INT_MIN);  // the extremes still fit
  EXPECT_EQ(BitsToDecimal(bytes, INT_MIN / 3, text), INT_MIN / 3 * 3);
}

}  // namespace
