// The encryptor: key derivation, buffers and strings, digests, and its checks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "owutils/CEncrypt.h"
#include "owutils/Exceptions.h"
#include "secure/BlockTransformation.h"
#include "secure/HashModule.h"
#include "support/Expect.h"

namespace {

using Bytes = std::vector<BYTE>;

std::string Hex(const BYTE* data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

Bytes Sha1(const BYTE* data, size_t n) {
  SHA160 sha;
  sha.Update(data, static_cast<unsigned int>(n));
  Bytes out(20);
  sha.Final(out.data());
  return out;
}

// The key stretch written out from its description: D0 = SHA-1(key text), each following
// Dn = SHA-1 of all key bytes so far, concatenated and cut to `bits`.
Bytes ExpectedKey(const std::string& keyUtf8, unsigned bits) {
  Bytes key;
  Bytes d = Sha1(reinterpret_cast<const BYTE*>(keyUtf8.data()), keyUtf8.size());
  while (key.size() < bits / 8) {
    key.insert(key.end(), d.begin(), d.end());
    d = Sha1(key.data(), key.size());
  }
  key.resize(bits / 8);
  return key;
}

// ECB with zero padding to whole blocks, as lower-case hex.
std::string ExpectedCode(const BlockTransformation& enc, const std::string& plainUtf8) {
  const size_t b = enc.BlockSize();
  Bytes buffer(((plainUtf8.size() + b - 1) / b) * b, 0);
  std::memcpy(buffer.data(), plainUtf8.data(), plainUtf8.size());
  for (size_t i = 0; i < buffer.size(); i += b) enc.ProcessBlock(buffer.data() + i);
  return Hex(buffer.data(), buffer.size());
}

std::unique_ptr<BlockTransformation> ReferenceCipher(int code, const Bytes& k) {
  switch (code) {
    case 1:
    case 7: return std::make_unique<BlowfishEncryption>(k.data(), 56);
    case 2: return std::make_unique<TripleDES_Encryption>(k.data());
    case 3:
    case 8: return std::make_unique<DES_EDE_Encryption>(k.data());
    case 4: return std::make_unique<SAFER_SK128_Encryption>(k.data(), k.data() + 8, 10);
    case 5: return std::make_unique<IDEAEncryption>(k.data());
    case 6: return std::make_unique<RC5Encryption>(k.data(), 256, 255);
    case 9: return std::make_unique<TwofishEncryption>(k.data(), 16);
    case 10: return std::make_unique<MARSEncryption>(k.data(), 16);
    default: return std::make_unique<AES_Encryption>(k.data(), static_cast<unsigned>(k.size()));
  }
}

const unsigned kFullBits[] = {0, 448, 192, 128, 128, 128, 2048, 448, 128, 128, 128, 128, 192, 256};

// Zero padding to whole blocks, and no extra block for a text of whole blocks.
TEST(CEncrypt, EveryCipherCodeDerivesItsKeyAndEncryptsBlockByBlock) {
  const std::string key = "correct horse \xC3\xA4";  // non-ASCII: the key text goes in as UTF-8
  for (const std::string plain : {"The quick brown fox jumps over the lazy dog", "thirty-two bytes: 2 or 4 blocks."}) {
    for (int code = 1; code <= 13; ++code) {
      CEncrypt encryptor(code, TRUE, CString(OwTest::Widen(key)));
      auto reference = ReferenceCipher(code, ExpectedKey(key, kFullBits[code]));
      EXPECT_EQ(encryptor.GetBlockSize(), reference->BlockSize()) << code;
      const CString code16 = encryptor.EncryptString(CString(OwTest::Widen(plain)));
      EXPECT_EQ(OwTest::Narrow(code16.str()), ExpectedCode(*reference, plain)) << "type " << code;
      EXPECT_EQ(OwTest::Narrow(encryptor.DecryptString(code16).str()), plain) << code;
    }
  }
}

TEST(CEncrypt, ReducedStrengthKeys) {
  const std::string key = "export", plain = "8 bytes!";
  const Bytes d0 = ExpectedKey(key, 160);
  const auto reduced = [&](int code) {
    CEncrypt cipher(code, FALSE, CString(OwTest::Widen(key)));
    const CString hex = cipher.EncryptString(u"8 bytes!");
    EXPECT_EQ(cipher.DecryptString(hex), CString(u"8 bytes!")) << code;
    return OwTest::Narrow(hex.str());
  };
  BlowfishEncryption bf4(d0.data(), 4), bf7(d0.data(), 7);
  EXPECT_EQ(reduced(1), ExpectedCode(bf4, plain));
  EXPECT_EQ(reduced(7), ExpectedCode(bf7, plain));
  EXPECT_EQ(reduced(11), ExpectedCode(bf7, plain));  // every other cipher code becomes 56-bit Blowfish
  EXPECT_EQ(CEncrypt(13, FALSE, CString(u"k")).GetBlockSize(), 8u);

  Bytes des40(d0.begin(), d0.begin() + 8), des56 = des40;
  des40[5] = des40[6] = des40[7] = 0;
  des56[7] = 0;
  DESEncryption e40(des40.data()), e56(des56.data());
  EXPECT_EQ(reduced(3), ExpectedCode(e40, plain));
  EXPECT_EQ(reduced(8), ExpectedCode(e56, plain));
}

TEST(CEncrypt, DecryptStringAcceptsUpperCaseAndOddLengths) {
  CEncrypt aes(13, TRUE, CString(u"key"));
  const CString code = aes.EncryptString(u"h\u00e9llo w\u00f6rld \U0001F600");
  CString upper = code;
  upper.MakeUpper();
  EXPECT_EQ(aes.DecryptString(upper), CString(u"h\u00e9llo w\u00f6rld \U0001F600"));
  // One digit short: the last block is decoded with a zero low half and still decrypted.
  EXPECT_NO_THROW(aes.DecryptString(code.Left(code.GetLength() - 1)));
  EXPECT_NO_THROW(aes.DecryptString(u"zz"));
}

TEST(CEncrypt, DecryptStringTakesAStrayUnitForANonDigit) {
  // A unit that is no hex digit counts as 0, an unpaired surrogate too: converted to UTF-8 as
  // Windows does it with flags 0, it is U+FFFD, whose three bytes decode as three non-digits.
  CEncrypt aes(13, TRUE, CString(u"key"));
  const CString code = aes.EncryptString(u"plain");
  for (const char16_t stray : {u'\xD800', u'\xDC00'}) {
    CString damaged = code.Left(4);
    damaged += stray;
    damaged += code.Mid(4);
    CString same = code.Left(4) + u"\uFFFD" + code.Mid(4);
    EXPECT_EQ(aes.DecryptString(damaged), aes.DecryptString(same));
  }
}

using OwTest::Caught;

// Misuse raises the framework's exceptions instead of reaching a missing cipher or buffer.
TEST(CEncrypt, ChecksRaiseTheFrameworkExceptions) {
  using Assertion = LumoException::AssertionFailed2;
  using Precondition = LumoException::PreconditionFailed0;
  auto emptyKey = Caught<Assertion>([] { CEncrypt(11, TRUE, CString()); });
  EXPECT_EQ(emptyKey.m_expression, Lumo::String(u"m_bUsingEncr == FALSE || !m_strKey.IsEmpty()"));
  EXPECT_NE(emptyKey.GetHistory().front().file.find(u"secure"), Lumo::String::npos);

  CEncrypt digest(20, TRUE), none(0, TRUE), aes(11, TRUE, CString(u"k"));  // code 0: constructs, selects nothing
  BYTE data[16] = {0};
  Caught<Assertion>([&] { digest.Encrypt(data, 16); });
  Caught<Assertion>([&] { digest.Decrypt(data, 16); });
  Caught<Assertion>([&] { digest.EncryptString(u"x"); });
  Caught<Assertion>([&] { digest.DecryptString(u"00"); });
  Caught<LumoException::AssertionFailed0>([&] { digest.GetBlockSize(); });
  Caught<Assertion>([&] { none.Encrypt(data, 16); });
  Caught<Precondition>([&] { aes.Encrypt(nullptr, 16); });
  Caught<Precondition>([&] { aes.Decrypt(data, 0); });
  Caught<Precondition>([&] { aes.EncryptString(CString()); });
  Caught<Precondition>([&] { aes.DecryptString(CString()); });
}

// A key text that is not valid UTF-16 must not leave an instance keyed with zeros behind.
TEST(CEncrypt, InvalidKeyTextLeavesTheConstructor) {
  const char16_t lone[] = {u'k', 0xD800, u'y', 0};
  auto e = Caught<LumoException::Win32ErrorCode>([&] { CEncrypt(11, TRUE, CString(lone)); });
  EXPECT_EQ(e.m_error, ERROR_NO_UNICODE_TRANSLATION);
  ASSERT_GE(e.GetHistory().size(), 2u);  // thrown, then checkpointed by the key derivation
}

std::string DigestOf(int type, const char16_t* text) {
  CEncrypt digest(type, TRUE);
  EXPECT_TRUE(digest.DigestString(text));
  return OwTest::Narrow(digest.GetDigestResultString().str());
}

// Published values: FIPS 180-1 ("abc"), the RIPEMD-160 paper, RFC 1321 and the CRC-32 check
// value 0xCBF43926 of "123456789" (least significant byte first).
TEST(Digest, StringsOfEveryType) {
  EXPECT_EQ(DigestOf(DIGEST_SHA1, u"abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(DigestOf(DIGEST_RIPEMD160, u"abc"), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
  EXPECT_EQ(DigestOf(DIGEST_MD5, u"abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(DigestOf(DIGEST_CRC32, u"123456789"), "2639f4cb");
  EXPECT_EQ(DigestOf(DIGEST_MD5, u""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(DigestOf(DIGEST_SHA1, u""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Digest, BuffersAccumulateUntilTheResultIsRead) {
  CEncrypt md5(DIGEST_MD5, TRUE);
  EXPECT_TRUE(md5.Digest(reinterpret_cast<const BYTE*>("mess"), 4));
  EXPECT_TRUE(md5.Digest(nullptr, 0));
  EXPECT_TRUE(md5.Digest(reinterpret_cast<const BYTE*>("age digest"), 10));
  EXPECT_EQ(OwTest::Narrow(md5.GetDigestResultString().str()), "f96b697d7cb7938d525a2f31aaf161d0");
  // Reading the result started a new message.
  EXPECT_EQ(OwTest::Narrow(md5.GetDigestResultString().str()), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(OwTest::Narrow(md5.GetDigestResultStringAnsi().str()), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5.GetDigestResultLength(TRUE), 16);
  EXPECT_EQ(md5.GetDigestResultLength(FALSE), 128);
}

TEST(Digest, ResultIntoCallerBuffer) {
  CEncrypt sha(DIGEST_SHA1, TRUE);
  BYTE buffer[64];
  int length = 19;
  OwTest::Caught<LumoException::AssertionFailed2>([&] { sha.GetDigestResult(buffer, &length); });  // one byte short
  std::memset(buffer, 0xEE, sizeof buffer);
  length = 64;
  sha.DigestString(u"abc");
  EXPECT_TRUE(sha.GetDigestResult(buffer, &length));
  EXPECT_EQ(length, 20);
  EXPECT_EQ(buffer[0], 0xa9);
  for (int i = 20; i < 64; ++i) EXPECT_EQ(buffer[i], 0) << i;

  CEncrypt crc(DIGEST_CRC32, TRUE);
  std::memset(buffer, 0xEE, sizeof buffer);
  length = 8;
  EXPECT_TRUE(crc.GetDigestResult(buffer, &length));
  EXPECT_EQ(length, 4);
  EXPECT_EQ(buffer[4], 0xEE);  // the CRC leaves the rest of the buffer alone

  length = 0;
  EXPECT_THROW(sha.GetDigestResult(buffer, &length), LumoException::PreconditionFailed0);
  EXPECT_THROW(sha.GetDigestResult(nullptr, &length), LumoException::PreconditionFailed0);
}

TEST(Digest, NonDigestInstances) {
  CEncrypt aes(ENC_AES_128, TRUE, CString(u"k"));
  EXPECT_THROW(aes.GetDigestResultString(), LumoException::AssertionFailed2);
  EXPECT_THROW(aes.GetDigestResultStringAnsi(), LumoException::AssertionFailed2);
  EXPECT_THROW(aes.GetDigestResultLength(TRUE), LumoException::AssertionFailed2);
  EXPECT_FALSE(aes.ResetDigest());
  EXPECT_TRUE(aes.Digest(reinterpret_cast<const BYTE*>("x"), 1));

  // No type at all: both string forms fail with the unknown type, the ANSI one included.
  CEncrypt none(0, TRUE);
  EXPECT_EQ(OwTest::Caught<UnknownEncryptionType>([&] { none.GetDigestResultStringAnsi(); }).m_function,
            Lumo::String(u"CEncrypt::GetDigestResultStringAnsi"));
  EXPECT_THROW(none.GetDigestResultString(), UnknownEncryptionType);
  EXPECT_THROW(none.GetDigestResultLength(FALSE), UnknownEncryptionType);
}

TEST(Digest, KeyDigest) {
  CEncrypt sha(DIGEST_SHA1, TRUE);
  sha.DigestString(u"my key \u00fc");
  const CString expected = sha.GetDigestResultString();

  CEncrypt bf(ENC_BLOWFISH, TRUE, CString(u"my key \u00fc"));
  const CString before = bf.EncryptString(u"text");
  EXPECT_EQ(bf.GetKeyDigestString(), expected);
  EXPECT_EQ(bf.EncryptString(u"text"), before);  // type and key unchanged
  BYTE out[32];
  int length = 32;
  EXPECT_TRUE(bf.GetKeyDigest(out, &length));
  EXPECT_EQ(length, 20);
  length = 19;
  EXPECT_THROW(bf.GetKeyDigest(out, &length), LumoException::AssertionFailed2);
  EXPECT_EQ(CEncrypt::GetKeyDigestLength(TRUE), 20);
  EXPECT_EQ(CEncrypt::GetKeyDigestLength(FALSE), 160);

  // An SHA-1 instance has its own SHA-1 object already.
  length = 20;
  EXPECT_EQ(OwTest::Caught<LumoException::AssertionFailed0>([&] { sha.GetKeyDigest(out, &length); }).m_expression,
            Lumo::String(u"!m_pSHA"));
  // The key digest of a keyless instance is the digest of the empty text.
  CEncrypt md5(DIGEST_MD5, TRUE);
  EXPECT_EQ(OwTest::Narrow(md5.GetKeyDigestString().str()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Digest, AnsiStringDigestsOneWindows1252BytePerUnit) {
  // Bytes from the Unicode Consortium's CP1252.TXT; a unit outside it is '?'.
  const struct {
    const char16_t* text;
    std::string bytes;
  } rows[] = {
      {u"plain ascii", "plain ascii"},
      {u"caf\u00E9", "caf\xE9"},
      {u"\u20AC5 \u0178", "\x80" "5 \x9F"},
      {u"\u4E2D|\U0001F600", "?|??"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bytes);
    CEncrypt a(DIGEST_SHA1, TRUE), b(DIGEST_SHA1, TRUE);
    EXPECT_TRUE(a.DigestStringAnsi(row.text));
    b.Digest(reinterpret_cast<const BYTE*>(row.bytes.data()), static_cast<int>(row.bytes.size()));
    EXPECT_EQ(a.GetDigestResultString(), b.GetDigestResultString());
  }
}

}  // namespace
