// Known-answer tests of the cipher and digest catalogue. Every vector comes from the
// algorithm's published definition, cited beside the data.
#include <gtest/gtest.h>

#include <crypto++/algparam.h>
#include <crypto++/argnames.h>
#include <crypto++/rc5.h>

#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "owutils/CEncrypt.h"
#include "owutils/Exceptions.h"
#include "secure/BlockTransformation.h"
#include "secure/HashModule.h"
#include "support/TestEnvironment.h"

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

// Checks one vector through both one-block forms and the multi-block path, and that the
// decryption object inverts it.
void ExpectVector(const BlockTransformation& enc, const BlockTransformation& dec, const std::string& plainHex,
                  const std::string& cipherHex) {
  const Bytes plain = FromHex(plainHex);
  const Bytes cipher = FromHex(cipherHex);
  ASSERT_EQ(plain.size(), enc.BlockSize());
  Bytes out(plain.size());
  enc.ProcessBlock(plain.data(), out.data());
  EXPECT_EQ(ToHex(out.data(), out.size()), cipherHex);
  Bytes inPlace = plain;
  enc.ProcessBlock(inPlace.data());
  EXPECT_EQ(inPlace, cipher);
  dec.ProcessBlock(inPlace.data());
  EXPECT_EQ(inPlace, plain);

  // Three copies through the multi-block path: each block on its own.
  Bytes many;
  for (int i = 0; i < 3; ++i) many.insert(many.end(), plain.begin(), plain.end());
  enc.ProcessBlocks(many.data(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0, std::memcmp(many.data() + i * cipher.size(), cipher.data(), cipher.size()));
  dec.ProcessBlocks(many.data(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0, std::memcmp(many.data() + i * plain.size(), plain.data(), plain.size()));
}

template <class Enc, class Dec, class... Args>
std::function<void(const Bytes&, const std::string&, const std::string&)> Keyed(Args... args) {
  return [=](const Bytes& key, const std::string& plainHex, const std::string& cipherHex) {
    Enc enc(key.data(), args...);
    Dec dec(key.data(), args...);
    ExpectVector(enc, dec, plainHex, cipherHex);
  };
}

TEST(Catalogue, BlockCipherVectors) {
  const auto aes128 = Keyed<AES_Encryption, AES_Decryption>(16u), aes192 = Keyed<AES_Encryption, AES_Decryption>(24u),
             aes256 = Keyed<AES_Encryption, AES_Decryption>(32u), des = Keyed<DESEncryption, DESDecryption>(),
             tdes3 = Keyed<TripleDES_Encryption, TripleDES_Decryption>(),
             tdes2 = Keyed<DES_EDE_Encryption, DES_EDE_Decryption>(),
             bf4 = Keyed<BlowfishEncryption, BlowfishDecryption>(4u),
             bf7 = Keyed<BlowfishEncryption, BlowfishDecryption>(7u),
             bf8 = Keyed<BlowfishEncryption, BlowfishDecryption>(8u), idea = Keyed<IDEAEncryption, IDEADecryption>(),
             twofish = Keyed<TwofishEncryption, TwofishDecryption>(16u), mars = Keyed<MARSEncryption, MARSDecryption>(16u),
             rc5 = Keyed<RC5Encryption, RC5Decryption>(16u, 12u);
  const auto safer = [](const Bytes& key, const std::string& plain, const std::string& cipher) {
    SAFER_SK128_Encryption enc(key.data(), key.data() + 8, 10);
    SAFER_SK128_Decryption dec(key.data(), key.data() + 8, 10);
    ExpectVector(enc, dec, plain, cipher);
  };
  const std::string aesPlain = "00112233445566778899aabbccddeeff", tdesKey = "0123456789abcdef23456789abcdef01456789abcdef0123";
  const struct {
    const char* source;
    std::function<void(const Bytes&, const std::string&, const std::string&)> check;
    std::string key, plain, cipher;
  } vectors[] = {
      {"AES: FIPS 197, Appendix C.1", aes128, "000102030405060708090a0b0c0d0e0f", aesPlain, "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"AES: FIPS 197, Appendix C.2", aes192, "000102030405060708090a0b0c0d0e0f1011121314151617", aesPlain,
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"AES: FIPS 197, Appendix C.3", aes256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       aesPlain, "8ea2b7ca516745bfeafc49904b496089"},
      {"DES: NIST SP 800-17, Table A.1 (variable plaintext), first entry", des, "0101010101010101", "8000000000000000",
       "95f8a5e5dd31d900"},
      {"DES: NIST SP 800-17, Table A.2 (variable key), first entry", des, "8001010101010101", "0000000000000000",
       "95a8d72813daa94d"},
      // NIST SP 800-67 Rev. 1, Appendix B: three-key example, the blocks of "The qufck brown fox jump".
      {"TDEA: SP 800-67 Appendix B, block 1", tdes3, tdesKey, "5468652071756663", "a826fd8ce53b855f"},
      {"TDEA: SP 800-67 Appendix B, block 2", tdes3, tdesKey, "6b2062726f776e20", "cce21c8112256fe6"},
      {"TDEA: SP 800-67 Appendix B, block 3", tdes3, tdesKey, "666f78206a756d70", "68d5c05dd9b6b900"},
      // SP 800-20 Table A.1 with K1 = K2 (= K3), where TDEA reduces to DES.
      {"TDEA two keys: SP 800-20 Table A.1", tdes2, "01010101010101010101010101010101", "8000000000000000",
       "95f8a5e5dd31d900"},
      {"TDEA three keys: SP 800-20 Table A.1", tdes3, "010101010101010101010101010101010101010101010101",
       "8000000000000000", "95f8a5e5dd31d900"},
      // Schneier's published test vectors (Eric Young's vectors for the Blowfish paper): ECB with
      // 8-byte keys, and the variable-length key set for 4 and 7 bytes.
      {"Blowfish: ECB zero", bf8, "0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"Blowfish: ECB ones", bf8, "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {"Blowfish: ECB fedcba", bf8, "fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
      {"Blowfish: set_key 4 bytes", bf4, "f0e1d2c3", "fedcba9876543210", "be1e639408640f05"},
      {"Blowfish: set_key 7 bytes", bf7, "f0e1d2c3b4a596", "fedcba9876543210", "8bb77032f960629d"},
      {"IDEA: Lai and Massey's example (X. Lai, On the Design and Security of Block Ciphers, 1992)", idea,
       "00010002000300040005000600070008", "0000000100020003", "11fbed2b01986de5"},
      {"SAFER SK-128, 10 rounds: Massey's SAFER toolkit example", safer, "01020304050607080000000000000000",
       "0102030405060708", "ff7811e4b3a72e71"},
      {"Twofish: the Twofish paper's 128-bit key test (Schneier et al., 1998)", twofish,
       "00000000000000000000000000000000", "00000000000000000000000000000000", "9f589f5cf6122c32b6bfec2f2ae8c35a"},
      {"MARS: the MARS submission's ecb_tbl known-answer test, KEYSIZE=128, I=1", mars,
       "00000000000000000000000000000000", "00000000000000000000000000000000", "dcc07b8dfb0738d6e30a22dfcf27e886"},
      // RC5-32/12/16: Rivest, "The RC5 Encryption Algorithm" (1994), Appendix test chain.
      {"RC5: Rivest appendix 1", rc5, "00000000000000000000000000000000", "0000000000000000", "21a5dbee154b8f6d"},
      {"RC5: Rivest appendix 2", rc5, "915f4619be41b2516355a50110a9ce91", "21a5dbee154b8f6d", "f7c013ac5b2b8952"},
      {"RC5: Rivest appendix 3", rc5, "783348e75aeb0f2fd7b169bb8dc16787", "f7c013ac5b2b8952", "2f42b3b70369fc92"},
      {"RC5: Rivest appendix 4", rc5, "dc49db1375a5584f6485b413b5f12baf", "2f42b3b70369fc92", "65c178b284d197cc"},
      {"RC5: Rivest appendix 5", rc5, "5269f149d41ba0152497574d7f153125", "65c178b284d197cc", "eb44e415da319824"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.source);
    v.check(FromHex(v.key), v.plain, v.cipher);
  }
}

// Two-key triple DES is E(K1) D(K2) E(K1) over single DES (ANSI X9.52 keying option 2).
TEST(Catalogue, TwoKeyTripleDesComposesSingleDes) {
  const Bytes key = FromHex("0123456789abcdeffedcba9876543210");
  DES_EDE_Encryption ede(key.data());
  DES_EDE_Decryption dde(key.data());
  DESEncryption e1(key.data());
  DESDecryption d2(key.data() + 8);
  Bytes block = FromHex("0123456789abcdef");
  Bytes expected = block;
  e1.ProcessBlock(expected.data());
  d2.ProcessBlock(expected.data());
  e1.ProcessBlock(expected.data());
  Bytes out = block;
  ede.ProcessBlock(out.data());
  EXPECT_EQ(out, expected);
  dde.ProcessBlock(out.data());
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
  for (int n = 0; n < 4; ++n) {
    Bytes block(8);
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
  other[255] ^= 1;
  RC5Encryption enc2(other.data(), 256, 255);
  Bytes a(8, 0), b(8, 0);
  enc.ProcessBlock(a.data());
  enc2.ProcessBlock(b.data());
  EXPECT_NE(a, b);
}

TEST(Catalogue, DigestVectors) {
  const struct {
    const char* source;
    std::function<std::unique_ptr<HashModule>()> make;
    std::string message;
    int repeat;
    const char* digest;
  } vectors[] = {
      // SHA-1: FIPS 180-1, Appendix A, B and C (a million 'a').
      {"FIPS 180-1 A", [] { return std::make_unique<SHA160>(); }, "abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"FIPS 180-1 B", [] { return std::make_unique<SHA160>(); },
       "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"FIPS 180-1 C", [] { return std::make_unique<SHA160>(); }, std::string(1000, 'a'), 1000,
       "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // RIPEMD-160: Dobbertin, Bosselaers, Preneel, "RIPEMD-160: A Strengthened Version of
      // RIPEMD", test values.
      {"RIPEMD-160 empty", [] { return std::make_unique<RIPEMD160>(); }, "", 1, "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
      {"RIPEMD-160 abc", [] { return std::make_unique<RIPEMD160>(); }, "abc", 1, "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
      {"RIPEMD-160 message digest", [] { return std::make_unique<RIPEMD160>(); }, "message digest", 1,
       "5d0689ef49d2fae572b881b123a85ffa21595f36"},
      {"RIPEMD-160 million a", [] { return std::make_unique<RIPEMD160>(); }, std::string(1000, 'a'), 1000,
       "52783243c1697bdbe16d37f97f68f08325dc1528"},
      // MD5: RFC 1321, appendix A.5 test suite.
      {"RFC 1321 empty", [] { return std::make_unique<RSAMD5>(); }, "", 1, "d41d8cd98f00b204e9800998ecf8427e"},
      {"RFC 1321 abc", [] { return std::make_unique<RSAMD5>(); }, "abc", 1, "900150983cd24fb0d6963f7d28e17f72"},
      {"RFC 1321 message digest", [] { return std::make_unique<RSAMD5>(); }, "message digest", 1,
       "f96b697d7cb7938d525a2f31aaf161d0"},
      {"RFC 1321 digits", [] { return std::make_unique<RSAMD5>(); },
       "12345678901234567890123456789012345678901234567890123456789012345678901234567890", 1,
       "57edf4a22be3c955ac49da2e2107b67a"},
      // CRC-32 (IEEE 802.3): check value 0xCBF43926 of "123456789" (Williams, "A Painless Guide to
      // CRC Error Detection Algorithms", CRC-32 parameter set), written least significant byte first.
      {"CRC-32 check", [] { return std::make_unique<CRC32>(); }, "123456789", 1, "2639f4cb"},
      {"CRC-32 empty", [] { return std::make_unique<CRC32>(); }, "", 1, "00000000"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.source);
    const auto hash = v.make();
    EXPECT_EQ(hash->DigestSize() * 2, std::strlen(v.digest));
    // Twice: Final starts a new message.
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < v.repeat; ++i) hash->Update(reinterpret_cast<const BYTE*>(v.message.data()), v.message.size());
      Bytes digest(hash->DigestSize());
      hash->Final(digest.data());
      EXPECT_EQ(ToHex(digest.data(), digest.size()), v.digest);
    }
  }
  // Fed in pieces, or in one call.
  CRC32 crc;
  crc.Update(reinterpret_cast<const BYTE*>("1234"), 4);
  crc.Update(reinterpret_cast<const BYTE*>("56789"), 5);
  BYTE out[20];
  crc.Final(out);
  EXPECT_EQ(ToHex(out, 4), "2639f4cb");
  SHA160().CalculateDigest(out, reinterpret_cast<const BYTE*>("abc"), 3);
  EXPECT_EQ(ToHex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Catalogue, DisplayNamesAndUnknownCodes) {
  const char16_t* expected[] = {u"448-bit BlowFish",  u"192-bit Triple-DES", u"128-bit DES",    u"128-bit Safer-SK",
                                u"128-bit IDEA",      u"2048-bit RC5",       u"448-bit BlowFish", u"128-bit DES",
                                u"128-bit TwoFish",   u"128-bit Mars",       u"128-bit AES",    u"192-bit AES",
                                u"256-bit AES"};
  for (int code = 1; code <= 13; ++code) {
    EXPECT_EQ(std::u16string(CEncrypt::GetEncryptionTypeString(code)), std::u16string(expected[code - 1])) << code;
  }
  for (int code : {0, 14, 20, 21, 22, 30, -1}) {
    try {
      CEncrypt::GetEncryptionTypeString(code);
      ADD_FAILURE() << code;
    } catch (UnknownEncryptionType& e) {
      EXPECT_EQ(e.m_type, code);
      EXPECT_EQ(e.GetMessage(),
                Lumo::String(u"CEncrypt::GetEncryptionTypeString: unknown encryption type ") +
                    Lumo::String(OwTest::Widen(std::to_string(code))));
    }
  }
}

TEST(Catalogue, ReducedStrengthMapping) {
  for (int code = -1; code <= 31; ++code) EXPECT_EQ(CEncrypt::MapReducedType(code, FALSE), code);
  for (int code : {1, 3, 7, 8, 20, 21, 22, 30}) EXPECT_EQ(CEncrypt::MapReducedType(code, TRUE), code);
  for (int code : {0, 2, 4, 5, 6, 9, 10, 11, 12, 13, 14, 23}) EXPECT_EQ(CEncrypt::MapReducedType(code, TRUE), 7);
}

}  // namespace
