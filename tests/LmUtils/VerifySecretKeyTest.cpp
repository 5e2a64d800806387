#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "owutils/CEncrypt.h"
#include "owutils/Exceptions.h"
#include "support/Helpers.h"
#include "owutils/SecretKey.h"

namespace {

const char16_t kCheckText[] = u"harborlanternmeadowquietstoneelm";

// A code is the check text encrypted with the key by the cipher of CEncrypt's type code `cipher`.
Lumo::String CodeFor(int cipher, const char16_t* key) {
  CEncrypt encryptor(cipher, TRUE, CString(key));
  return Lumo::String(encryptor.EncryptString(CString(kCheckText)).GetString());
}

// The named types select the cipher their names say, and CEncrypt's type codes (ENC_AES_128 is
// 11, which here means AES-256) do not compile in their place.
template <class T>
concept MakesCode = requires(T type) { MakeSecretKeyCode(Lumo::String(u"k"), type); };
template <class T>
concept VerifiesCode = requires(T type) { VerifySecretKey(Lumo::String(u"k"), Lumo::String(u"c"), type); };
static_assert(MakesCode<SecretKeyType> && MakesCode<int> && !MakesCode<CEncryptType>);
static_assert(VerifiesCode<SecretKeyType> && VerifiesCode<int> && !VerifiesCode<CEncryptType>);

// Each type, named or by its number, makes the code of its cipher, which verifies with its own
// key and type only.
TEST(VerifySecretKey, EveryTypeMakesAndVerifiesItsOwnCodeOnly) {
  const struct {
    SecretKeyType type;
    int cipher;
  } names[] = {
      {SecretKeyType::Blowfish, ENC_BLOWFISH}, {SecretKeyType::TripleDes, ENC_TRIPLE_DES},
      {SecretKeyType::TripleDesTwoKey, ENC_DES}, {SecretKeyType::SaferSk, ENC_SAFER_SK},
      {SecretKeyType::Idea, ENC_IDEA},         {SecretKeyType::Rc5, ENC_RC5},
      {SecretKeyType::Twofish, ENC_TWOFISH},   {SecretKeyType::Mars, ENC_MARS},
      {SecretKeyType::Aes128, ENC_AES_128},    {SecretKeyType::Aes192, ENC_AES_192},
      {SecretKeyType::Aes256, ENC_AES_256},
  };
  for (const auto& name : names) {
    const int encType = static_cast<int>(name.type);
    const Lumo::String code = MakeSecretKeyCode(u"s3cret key", name.type);
    EXPECT_EQ(code, CodeFor(name.cipher, u"s3cret key")) << encType;
    EXPECT_EQ(MakeSecretKeyCode(u"s3cret key", encType), code) << encType;
    EXPECT_TRUE(VerifySecretKey(u"s3cret key", code, name.type)) << encType;
    EXPECT_FALSE(VerifySecretKey(u"s3cret kez", code, encType)) << encType;
    EXPECT_FALSE(VerifySecretKey(u"s3cret key", code, encType % 11 + 1)) << encType;
  }
  EXPECT_THROW(MakeSecretKeyCode(u"", 9), LumoException::PreconditionFailed0);
  EXPECT_THROW(MakeSecretKeyCode(u"k", 12), LumoException::PreconditionFailed0);
}

TEST(VerifySecretKey, CodeVariantsFromTheDefinition) {
  const Lumo::String code = CodeFor(ENC_TWOFISH, u"K");
  // A trailing zero byte is a partial block: it stays as decoded and ends the compared text.
  EXPECT_TRUE(VerifySecretKey(u"K", code + u"00", 7));
  EXPECT_FALSE(VerifySecretKey(u"K", code + u"01", 7));
  EXPECT_FALSE(VerifySecretKey(u"K", code.substr(0, 63), 7));
}

// Codes of any length stay inside the work buffer and answer as a longer buffer would.
TEST(VerifySecretKey, LongCodesNeverOverrunTheWorkBuffer) {
  const Lumo::String code = CodeFor(ENC_AES_128, u"K");
  for (size_t extra : {188u, 189u, 190u, 191u, 192u, 300u, 5000u}) {
    Lumo::String zeros(extra, u'0');
    // Block 2 (bytes 32-47) then decrypts to garbage: no match, and no crash.
    EXPECT_FALSE(VerifySecretKey(u"K", code + zeros, 9)) << extra;
  }
  // A code whose third block decrypts to a zero-led block still verifies however long it is.
  CEncrypt aes(ENC_AES_128, TRUE, CString(u"K"));
  BYTE third[16] = {0};
  aes.Encrypt(third, 16);
  char hex[33];
  CEncrypt::HexEncode(third, 16, hex);
  Lumo::String longCode = code;
  longCode.AssignUtf8((code.ToUtf8().Get() + std::string(hex) + std::string(400, 'f')).c_str());
  EXPECT_TRUE(VerifySecretKey(u"K", longCode, 9));
}

TEST(VerifySecretKey, ArgumentFailures) {
  const Lumo::String code = CodeFor(ENC_BLOWFISH, u"K");
  using OwTest::ExpectPrecondition;
  ExpectPrecondition([&] { VerifySecretKey(u"", code, 1); }, u"secretKey.empty() == false");
  ExpectPrecondition([&] { VerifySecretKey(u"K", u"", 1); }, u"hexEncryptionCode.empty() == false");
  ExpectPrecondition([&] { VerifySecretKey(u"K", code, 0); }, u"encType != 0");

  // Without a cipher (encType outside 1-11) Decrypt's assertion is raised even for a one-digit
  // code, which decodes no byte (the secret-key fuzz target checks longer codes); with a cipher,
  // such a code simply does not match.
  EXPECT_THROW(VerifySecretKey(u"K", u"a", 12), LumoException::AssertionFailed2);
  EXPECT_FALSE(VerifySecretKey(u"K", u"a", 1));
  const char16_t lone[] = {u'a', 0xDC00, 0};
  EXPECT_THROW(VerifySecretKey(u"K", lone, 1), std::range_error);
}

}  // namespace
