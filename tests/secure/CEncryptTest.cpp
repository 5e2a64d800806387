// The cipher and digest catalogue and the encryptor over it: known-answer tests of every cipher
// and digest (the vectors, each group with its published source, are in vectors.txt beside this
// file), then the encryptor's key derivation, buffers and strings, digests, and its checks.
#include <gtest/gtest.h>

#include <crypto++/algparam.h>
#include <crypto++/argnames.h>
#include <crypto++/rc5.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "owutils/CEncrypt.h"
#include "owutils/Exceptions.h"
#include "secure/BlockTransformation.h"
#include "secure/HashModule.h"
#include "support/Expect.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const BYTE* data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// The lines of vectors.txt of one kind ("cipher" or "digest"), split at blanks.
std::vector<std::vector<std::string>> Vectors(const std::string& kind) {
  std::ifstream file(OWTEST_SOURCE_DIR "/secure/vectors.txt");
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(file, line);) {
    std::istringstream words(line);
    std::vector<std::string> row{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    if (!row.empty() && row[0] == kind) rows.push_back(row);
  }
  EXPECT_GT(rows.size(), 10u) << kind << " vectors in " << OWTEST_SOURCE_DIR "/secure/vectors.txt";
  return rows;
}

struct Cipher {
  std::unique_ptr<BlockTransformation> enc, dec;
};

template <class Enc, class Dec, class... Args>
Cipher Make(Args... args) {
  return {std::make_unique<Enc>(args...), std::make_unique<Dec>(args...)};
}

// The catalogue's cipher of a vector's NAME, keyed with `key`.
Cipher MakeCipher(const std::string& name, const Bytes& key) {
  const BYTE* k = key.data();
  const auto n = static_cast<unsigned>(key.size());
  if (name == "aes") return Make<AES_Encryption, AES_Decryption>(k, n);
  if (name == "des") return Make<DESEncryption, DESDecryption>(k);
  if (name == "des-ede") return Make<DES_EDE_Encryption, DES_EDE_Decryption>(k);
  if (name == "3des") return Make<TripleDES_Encryption, TripleDES_Decryption>(k);
  if (name == "blowfish") return Make<BlowfishEncryption, BlowfishDecryption>(k, n);
  if (name == "idea") return Make<IDEAEncryption, IDEADecryption>(k);
  if (name == "safer-sk128") return Make<SAFER_SK128_Encryption, SAFER_SK128_Decryption>(k, k + 8, 10u);
  if (name == "twofish") return Make<TwofishEncryption, TwofishDecryption>(k, n);
  if (name == "mars") return Make<MARSEncryption, MARSDecryption>(k, n);
  if (name == "rc5") return Make<RC5Encryption, RC5Decryption>(k, n, 12u);
  return {};
}

std::unique_ptr<HashModule> MakeDigest(const std::string& name) {
  if (name == "sha1") return std::make_unique<SHA160>();
  if (name == "ripemd160") return std::make_unique<RIPEMD160>();
  if (name == "md5") return std::make_unique<RSAMD5>();
  if (name == "crc32") return std::make_unique<CRC32>();
  return nullptr;
}

// Each vector through both one-block forms and the multi-block path, and back through the
// decryption object.
TEST(Catalogue, BlockCipherVectors) {
  for (const auto& v : Vectors("cipher")) {
    SCOPED_TRACE(v[1] + " " + v[2] + " " + v[3]);
    ASSERT_EQ(v.size(), 5u);
    const Cipher cipher = MakeCipher(v[1], FromHex(v[2]));
    ASSERT_NE(cipher.enc, nullptr);
    const Bytes plain = FromHex(v[3]), expected = FromHex(v[4]);
    ASSERT_EQ(plain.size(), cipher.enc->BlockSize());
    Bytes out(plain.size());
    cipher.enc->ProcessBlock(plain.data(), out.data());
    EXPECT_EQ(ToHex(out.data(), out.size()), v[4]);
    Bytes inPlace = plain;
    cipher.enc->ProcessBlock(inPlace.data());
    EXPECT_EQ(inPlace, expected);
    cipher.dec->ProcessBlock(inPlace.data());
    EXPECT_EQ(inPlace, plain);

    // Three copies through the multi-block path: each block on its own.
    Bytes many, manyExpected;
    for (int i = 0; i < 3; ++i) {
      many.insert(many.end(), plain.begin(), plain.end());
      manyExpected.insert(manyExpected.end(), expected.begin(), expected.end());
    }
    const Bytes manyPlain = many;
    cipher.enc->ProcessBlocks(many.data(), 3);
    EXPECT_EQ(many, manyExpected);
    cipher.dec->ProcessBlocks(many.data(), 3);
    EXPECT_EQ(many, manyPlain);
  }
}

TEST(Catalogue, DigestVectors) {
  for (const auto& v : Vectors("digest")) {
    SCOPED_TRACE(v[1] + " " + v[2]);
    const auto hash = MakeDigest(v[1]);
    ASSERT_NE(hash, nullptr);
    std::string message;
    for (size_t i = 4; i < v.size(); ++i) message += (i > 4 ? " " : "") + v[i];
    EXPECT_EQ(hash->DigestSize() * 2, v[2].size());
    for (int round = 0; round < 2; ++round) {  // twice: Final starts a new message
      for (int i = std::stoi(v[3]); i > 0; --i) {
        hash->Update(reinterpret_cast<const BYTE*>(message.data()), static_cast<unsigned>(message.size()));
      }
      Bytes digest(hash->DigestSize());
      hash->Final(digest.data());
      EXPECT_EQ(ToHex(digest.data(), digest.size()), v[2]);
    }
  }
  BYTE out[20];
  SHA160().CalculateDigest(out, reinterpret_cast<const BYTE*>("abc"), 3);
  EXPECT_EQ(ToHex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// Two-key triple DES is E(K1) D(K2) E(K1) over single DES (ANSI X9.52 keying option 2), which
// the vectors with equal keys cannot tell from single DES.
TEST(Catalogue, TwoKeyTripleDesComposesSingleDes) {
  const Bytes key = FromHex("0123456789abcdeffedcba9876543210"), block = FromHex("0123456789abcdef");
  Bytes expected = block, out = block;
  DESEncryption e1(key.data());
  e1.ProcessBlock(expected.data());
  DESDecryption(key.data() + 8).ProcessBlock(expected.data());
  e1.ProcessBlock(expected.data());
  DES_EDE_Encryption(key.data()).ProcessBlock(out.data());
  EXPECT_EQ(out, expected);
  DES_EDE_Decryption(key.data()).ProcessBlock(out.data());
  EXPECT_EQ(out, block);
}

// The menu's RC5: 255 rounds and a 256-byte key (64 key words), which no published vector
// covers, against Crypto++'s RC5 keyed through its unchecked set-up (its checked interface stops
// at 255 bytes); the vectors above tie both to Rivest's definition.
TEST(Catalogue, Rc5With256ByteKeyAnd255RoundsMatchesCryptoPP) {
  Bytes key(256);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<BYTE>(i * 7 + 3);
  RC5Encryption enc(key.data(), 256, 255);
  RC5Decryption dec(key.data(), 256, 255);
  CryptoPP::RC5::Encryption cryptopp;
  cryptopp.UncheckedSetKey(key.data(), 256, CryptoPP::MakeParameters(CryptoPP::Name::Rounds(), 255));
  Bytes blocks(32), expected(32);
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<BYTE>(i / 8 * 31 + i % 8);
  for (size_t at = 0; at < blocks.size(); at += 8) cryptopp.ProcessBlock(blocks.data() + at, expected.data() + at);
  Bytes out = blocks;
  enc.ProcessBlocks(out.data(), 4);
  EXPECT_EQ(out, expected);
  dec.ProcessBlocks(out.data(), 4);
  EXPECT_EQ(out, blocks);
}

// The names themselves are printed by the tool's type list.
TEST(Catalogue, UnknownCodesHaveNoDisplayName) {
  for (int code : {0, 14, 20, 21, 22, 30, -1}) {
    EXPECT_EQ(OwTest::Caught<UnknownEncryptionType>([&] { CEncrypt::GetEncryptionTypeString(code); }).m_type, code);
  }
}

TEST(Catalogue, ReducedStrengthMapping) {
  for (int code = -1; code <= 31; ++code) EXPECT_EQ(CEncrypt::MapReducedType(code, FALSE), code);
  for (int code : {1, 3, 7, 8, 20, 21, 22, 30}) EXPECT_EQ(CEncrypt::MapReducedType(code, TRUE), code);
  for (int code : {0, 2, 4, 5, 6, 9, 10, 11, 12, 13, 14, 23}) EXPECT_EQ(CEncrypt::MapReducedType(code, TRUE), 7);
}

Bytes Sha1(const BYTE* data, size_t n) {
  Bytes out(20);
  SHA160().CalculateDigest(out.data(), data, static_cast<int>(n));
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
  return ToHex(buffer.data(), buffer.size());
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

  Bytes des40(d0.begin(), d0.begin() + 8), des56 = des40;
  des40[5] = des40[6] = des40[7] = 0;
  des56[7] = 0;
  DESEncryption e40(des40.data()), e56(des56.data());
  EXPECT_EQ(reduced(3), ExpectedCode(e40, plain));
  EXPECT_EQ(reduced(8), ExpectedCode(e56, plain));
}

// One digit short: the last block is decoded with a zero low half and still decrypted.
TEST(CEncrypt, DecryptStringTakesOddLengths) {
  CEncrypt aes(13, TRUE, CString(u"key"));
  const CString code = aes.EncryptString(u"h\u00e9llo w\u00f6rld \U0001F600");
  EXPECT_NO_THROW(aes.DecryptString(code.Left(code.GetLength() - 1)));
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
  Caught<Assertion>([] { CEncrypt(11, TRUE, CString()); });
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

  // An SHA-1 instance has its own SHA-1 object already.
  length = 20;
  EXPECT_THROW(sha.GetKeyDigest(out, &length), LumoException::AssertionFailed0);
  // The key digest of a keyless instance is the digest of the empty text.
  CEncrypt md5(DIGEST_MD5, TRUE);
  EXPECT_EQ(OwTest::Narrow(md5.GetKeyDigestString().str()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// One Windows-1252 byte per unit, '?' for a unit outside it (the conversion itself is the
// string class's, tested with it).
TEST(Digest, AnsiStringDigestsTheWindows1252Bytes) {
  CEncrypt a(DIGEST_SHA1, TRUE), b(DIGEST_SHA1, TRUE);
  EXPECT_TRUE(a.DigestStringAnsi(u"caf\u00E9 \u20AC|\U0001F600"));
  b.Digest(reinterpret_cast<const BYTE*>("caf\xE9 \x80|??"), 9);
  EXPECT_EQ(a.GetDigestResultString(), b.GetDigestResultString());
}

}  // namespace
