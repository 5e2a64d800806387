// Known-answer tests of the cipher and digest catalogue. The vectors, each group with its
// published source, are in vectors.txt beside this file.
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

// Reads two hex digits per byte, so "0aff" gives {0x0a, 0xff}; an odd final digit is dropped, and
// a pair that is not hex makes std::stoi throw, ending the test.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Always writes lowercase, so the vectors' expected hex must be lowercase to compare equal as
// strings.
std::string ToHex(const BYTE* data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    // High nibble first, so 0xa9 becomes "a" then "9".
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// The lines of vectors.txt of one kind ("cipher" or "digest"), split at blanks.
std::vector<std::vector<std::string>> Vectors(const std::string& kind) {
  // The path is built at compile time from OWTEST_SOURCE_DIR, so the file is read from the source
  // tree, not from where the test binary runs.
  std::ifstream file(OWTEST_SOURCE_DIR "/secure/vectors.txt");
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(file, line);) {
    std::istringstream words(line);
    std::vector<std::string> row{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    if (!row.empty() && row[0] == kind) rows.push_back(row);
  }
  // A missing or unreadable file gives no rows; without this check the callers' loops would run
  // zero times and pass.
  EXPECT_GT(rows.size(), 10u) << kind << " vectors in " << OWTEST_SOURCE_DIR "/secure/vectors.txt";
  return rows;
}

// Pairs the encryption and decryption objects of one keyed cipher; since it holds unique_ptrs, it
// can be moved but not copied.
struct Cipher {
  std::unique_ptr<BlockTransformation> enc, dec;
};

template <class Enc, class Dec, class... Args>
Cipher Make(Args... args) {
  // The same arguments go to both constructors, so the two objects share the key and round count.
  return {std::make_unique<Enc>(args...), std::make_unique<Dec>(args...)};
}

// The catalogue's cipher of a vector's NAME, keyed with `key`.
Cipher MakeCipher(const std::string& name, const Bytes& key) {
  const BYTE* k = key.data();
  const auto n = static_cast<unsigned>(key.size());
  if (name == "aes") return Make<AES_Encryption, AES_Decryption>(k, n);
  // These constructors take no length, so the vector's key must supply every byte they read.
  if (name == "des") return Make<DESEncryption, DESDecryption>(k);
  if (name == "des-ede") return Make<DES_EDE_Encryption, DES_EDE_Decryption>(k);
  if (name == "3des") return Make<TripleDES_Encryption, TripleDES_Decryption>(k);
  if (name == "blowfish") return Make<BlowfishEncryption, BlowfishDecryption>(k, n);
  if (name == "idea") return Make<IDEAEncryption, IDEADecryption>(k);
  // The second argument points 8 bytes into the same key, so a safer-sk128 vector needs at least
  // 16 key bytes.
  if (name == "safer-sk128") return Make<SAFER_SK128_Encryption, SAFER_SK128_Decryption>(k, k + 8, 10u);
  if (name == "twofish") return Make<TwofishEncryption, TwofishDecryption>(k, n);
  if (name == "mars") return Make<MARSEncryption, MARSDecryption>(k, n);
  // The vectors use 12 rounds; the 255-round form is checked separately below.
  if (name == "rc5") return Make<RC5Encryption, RC5Decryption>(k, n, 12u);
  // An unknown name gives null objects, which the ASSERT_NE after the call reports under that
  // vector's trace.
  return {};
}

std::unique_ptr<HashModule> MakeDigest(const std::string& name) {
  if (name == "sha1") return std::make_unique<SHA160>();
  if (name == "ripemd160") return std::make_unique<RIPEMD160>();
  if (name == "md5") return std::make_unique<RSAMD5>();
  if (name == "crc32") return std::make_unique<CRC32>();
  // A null result fails the ASSERT_NE in DigestVectors for that row.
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
    // The out-of-place form is compared as hex text against the vector, and the in-place form as
    // bytes.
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
    // The count is in blocks, not bytes. Three equal plaintext blocks must give three equal
    // ciphertext blocks, so no chaining may carry state between blocks.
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
    // The message is rebuilt from field 4 onward, joined with single spaces, so a vector cannot
    // hold leading, trailing or repeated blanks. A row of only four fields gives the empty
    // message.
    for (size_t i = 4; i < v.size(); ++i) message += (i > 4 ? " " : "") + v[i];
    // There are two hex digits per byte, so a 20-byte digest needs 40 characters.
    EXPECT_EQ(hash->DigestSize() * 2, v[2].size());
    for (int round = 0; round < 2; ++round) {  // twice: Final starts a new message
      // Field 3 is the number of times the message is fed in, so "3" hashes it three times in a
      // row.
      for (int i = std::stoi(v[3]); i > 0; --i) {
        hash->Update(reinterpret_cast<const BYTE*>(message.data()), static_cast<unsigned>(message.size()));
      }
      Bytes digest(hash->DigestSize());
      hash->Final(digest.data());
      EXPECT_EQ(ToHex(digest.data(), digest.size()), v[2]);
    }
  }
  BYTE out[20];
  // This checks the one-call path on a temporary object, outside vectors.txt.
  SHA160().CalculateDigest(out, reinterpret_cast<const BYTE*>("abc"), 3);
  EXPECT_EQ(ToHex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// Two-key triple DES is E(K1) D(K2) E(K1) over single DES (ANSI X9.52 keying option 2), which
// the vectors with equal keys cannot tell from single DES.
TEST(Catalogue, TwoKeyTripleDesComposesSingleDes) {
  // K1 is the first 8 key bytes and K2 the last 8.
  const Bytes key = FromHex("0123456789abcdeffedcba9876543210"), block = FromHex("0123456789abcdef");
  Bytes expected = block, out = block;
  DESEncryption e1(key.data());
  e1.ProcessBlock(expected.data());
  DESDecryption(key.data() + 8).ProcessBlock(expected.data());
  e1.ProcessBlock(expected.data());
  // The two-key object is given only the key pointer and reads both halves from it.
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
  // The key byte is (i*7+3) mod 256, so i=40 gives 283-256=27.
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<BYTE>(i * 7 + 3);
  RC5Encryption enc(key.data(), 256, 255);
  RC5Decryption dec(key.data(), 256, 255);
  CryptoPP::RC5::Encryption cryptopp;
  // The round count goes in as a named parameter, because the unchecked set-up takes no round
  // argument.
  cryptopp.UncheckedSetKey(key.data(), 256, CryptoPP::MakeParameters(CryptoPP::Name::Rounds(), 255));
  for (int n = 0; n < 4; ++n) {
    Bytes block(8);
    // Each block is a distinct byte run; for example, n=2 gives bytes 62 to 69.
    for (int i = 0; i < 8; ++i) block[i] = static_cast<BYTE>(n * 31 + i);
    Bytes expected(8);
    cryptopp.ProcessBlock(block.data(), expected.data());
    Bytes out = block;
    enc.ProcessBlock(out.data());
    EXPECT_EQ(out, expected) << "block " << n;
    dec.ProcessBlock(out.data());
    EXPECT_EQ(out, block);
  }
  // The 256th key byte counts: changing it changes the ciphertext.
  Bytes other = key;
  // This flips only the low bit of the last key byte.
  other[255] ^= 1;
  RC5Encryption enc2(other.data(), 256, 255);
  Bytes a(8, 0), b(8, 0);
  enc.ProcessBlock(a.data());
  enc2.ProcessBlock(b.data());
  EXPECT_NE(a, b);
}

TEST(Catalogue, DisplayNamesAndUnknownCodes) {
  // Entry code-1 is the name of each code. Codes 1 and 7 share a name, and so do codes 3 and 8.
  const char16_t* expected[] = {u"448-bit BlowFish",  u"192-bit Triple-DES", u"128-bit DES",    u"128-bit Safer-SK",
                                u"128-bit IDEA",      u"2048-bit RC5",       u"448-bit BlowFish", u"128-bit DES",
                                u"128-bit TwoFish",   u"128-bit Mars",       u"128-bit AES",    u"192-bit AES",
                                u"256-bit AES"};
  for (int code = 1; code <= 13; ++code) {
    EXPECT_EQ(std::u16string(CEncrypt::GetEncryptionTypeString(code)), std::u16string(expected[code - 1])) << code;
  }
  // Each rejected code must come back in the exception and in its message text.
  for (int code : {0, 14, 20, 21, 22, 30, -1}) {
    const auto e = OwTest::Caught<UnknownEncryptionType>([&] { CEncrypt::GetEncryptionTypeString(code); });
    EXPECT_EQ(e.m_type, code);
    EXPECT_EQ(OwTest::Narrow(e.GetMessage()),
              "CEncrypt::GetEncryptionTypeString: unknown encryption type " + std::to_string(code));
  }
}

TEST(Catalogue, ReducedStrengthMapping) {
  // With FALSE, every code passes through unchanged, including codes that have no name.
  for (int code = -1; code <= 31; ++code) EXPECT_EQ(CEncrypt::MapReducedType(code, FALSE), code);
  for (int code : {1, 3, 7, 8, 20, 21, 22, 30}) EXPECT_EQ(CEncrypt::MapReducedType(code, TRUE), code);
  // With TRUE, every other code listed here, named or not, becomes 7.
  for (int code : {0, 2, 4, 5, 6, 9, 10, 11, 12, 13, 14, 23}) EXPECT_EQ(CEncrypt::MapReducedType(code, TRUE), 7);
}

}  // namespace
