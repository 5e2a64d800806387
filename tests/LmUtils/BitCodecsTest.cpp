#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "owutils/BitCodecs.h"
#include "owutils/Exceptions.h"
#include "support/Helpers.h"

namespace {

// Lower-case digits, the high half first; three decimal digits a byte. (The codecs fuzz target
// checks the decoder against a reference, the round trip and the lengths.)
TEST(BitCodecs, EncodersWriteTheirDigits) {
  const unsigned char bytes[] = {7, 200, 255, 0x0F};
  char out[16];
  EXPECT_EQ(BitsToAscii(bytes, 4, out), 8);
  EXPECT_STREQ(out, "07c8ff0f");
  EXPECT_EQ(BitsToDecimal(bytes, 3, out), 9);
  EXPECT_STREQ(out, "007200255");
}

// A null pointer (one refusal per function) and lengths whose result (length * 2 or * 3) is no
// int are refused before the first byte is read or written.
TEST(BitCodecs, NullPointersAndUnrepresentableLengthsThrowBeforeWriting) {
  unsigned char bytes[2] = {1, 2};
  char text[8] = "keep";
  using OwTest::ExpectPrecondition;
  ExpectPrecondition([&] { BitsToAscii(bytes, 1, nullptr); }, u"output != NULL");
  ExpectPrecondition([&] { BitsToDecimal(nullptr, 1, text); }, u"input != NULL");
  ExpectPrecondition([&] { AsciiToBits("00", 2, nullptr); }, u"output != NULL");
  const char16_t* const asciiLimit = u"length >= INT_MIN / 2 && length <= INT_MAX / 2";
  const char16_t* const decimalLimit = u"length >= INT_MIN / 3 && length <= INT_MAX / 3";
  ExpectPrecondition([&] { BitsToAscii(bytes, INT_MAX / 2 + 1, text); }, asciiLimit);
  ExpectPrecondition([&] { BitsToAscii(bytes, INT_MIN / 2 - 1, text); }, asciiLimit);
  ExpectPrecondition([&] { BitsToDecimal(bytes, INT_MAX / 3 + 1, text); }, decimalLimit);
  ExpectPrecondition([&] { BitsToDecimal(bytes, INT_MIN / 3 - 1, text); }, decimalLimit);
  EXPECT_STREQ(text, "keep");
  EXPECT_EQ(BitsToAscii(bytes, INT_MIN / 2, text), INT_MIN);  // the extremes still fit
  EXPECT_EQ(BitsToDecimal(bytes, INT_MIN / 3, text), INT_MIN / 3 * 3);
}

}  // namespace
