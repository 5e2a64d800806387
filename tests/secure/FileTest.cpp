// File encryption in place and file digests, on files in the test's own temporary folder. The
// failures of every platform call are swept in Reliability/FaultInjectionFilesTest.cpp.
#include <gtest/gtest.h>

#include "Reliability/ReliabilitySupport.h"
#include "owutils/CEncrypt.h"
#include "platform/FaultInjection.h"
#include "platform/Files.h"
#include "support/TestEnvironment.h"
#include "support/Wine.h"

namespace {

using OwTest::Bytes;
namespace FI = Platform::FaultInjection;
constexpr size_t kChunk = CEncrypt::FILE_BUFFER_SIZE;

class FileTest : public ::testing::Test {
 protected:
  void TearDown() override { FI::Disarm(); }

  CString Path(const std::string& name) const { return OwTest::LibraryPath(m_dir + "/" + name); }
  CString Write(const std::string& name, const Bytes& data) const {
    OwTest::WriteNative(m_dir + "/" + name, data);
    return Path(name);
  }
  Bytes Read(const std::string& name) const { return OwTest::ReadNative(m_dir + "/" + name); }
  static bool ExclusiveOpenWorks(const CString& path) {
    HANDLE h = Platform::CreateFileW(path.GetString(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                     nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    Platform::CloseHandle(h);
    return true;
  }

  const std::string m_dir = OwTest::MakeTempDirectory("secure");
  OwTest::OutputCapture m_reports;
};

// The file must hold exactly what Encrypt makes of the same bytes in memory: whole blocks
// transformed, a shorter rest (or a file shorter than a block) untouched.
TEST_F(FileTest, EncryptsWholeBlocksInPlaceAndDecryptRestores) {
  for (int type : {ENC_BLOWFISH, ENC_AES_128, ENC_RC5}) {
    for (size_t size : {kChunk + 5, 3 * kChunk + 100, kChunk, size_t{7}, size_t{0}}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " size " << size);
      const Bytes plain = OwTest::Pattern(size);
      const CString path = Write("data.bin", plain);
      CEncrypt encryptor(type, TRUE, CString(u"file key"));
      ASSERT_TRUE(encryptor.EncryptFile(path)) << m_reports.Narrow();
      Bytes expected = plain;
      if (size > 0) encryptor.Encrypt(expected.data(), static_cast<int>(size));
      const Bytes onDisk = Read("data.bin");
      EXPECT_EQ(onDisk, expected);
      EXPECT_EQ(onDisk == plain, size < 8);
      if (size == kChunk + 5) {
        EXPECT_TRUE(std::equal(plain.end() - 5, plain.end(), onDisk.end() - 5));
      }
      ASSERT_TRUE(CEncrypt(type, TRUE, CString(u"file key")).DecryptFile(path));
      EXPECT_EQ(Read("data.bin"), plain);
    }
  }
  EXPECT_TRUE(m_reports.Text().empty());
}

TEST_F(FileTest, FailuresReportAndLeaveTheFileAlone) {
  const Bytes plain = OwTest::Pattern(50000);
  const CString path = Write("data.bin", plain);
  CEncrypt aes(ENC_AES_256, TRUE, CString(u"k"));
  EXPECT_FALSE(aes.EncryptFile(CString()));
  EXPECT_TRUE(m_reports.Contains(u"!strFile.IsEmpty()"));
  CEncrypt digest(DIGEST_SHA1, TRUE);
  EXPECT_FALSE(digest.EncryptFile(path));
  EXPECT_FALSE(digest.DecryptFile(path));

  // Read-only. Wine run by root keeps the attribute in the mode bits, which root may ignore.
  ASSERT_TRUE(Platform::SetFileAttributesW(path.GetString(), FILE_ATTRIBUTE_READONLY));
  HANDLE writer = Platform::CreateFileW(path.GetString(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool readOnlyHolds = writer == INVALID_HANDLE_VALUE || !OwTest::RunningUnderWine();
  if (writer != INVALID_HANDLE_VALUE) Platform::CloseHandle(writer);
  m_reports.Clear();
  if (readOnlyHolds) {
    EXPECT_FALSE(aes.EncryptFile(path));
    EXPECT_FALSE(m_reports.Text().empty());
  }
  ASSERT_TRUE(Platform::SetFileAttributesW(path.GetString(), FILE_ATTRIBUTE_NORMAL));
  // Held open by another opener: the exclusive open is refused.
  HANDLE other = Platform::CreateFileW(path.GetString(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(aes.EncryptFile(path));
  Platform::CloseHandle(other);
  EXPECT_EQ(Read("data.bin"), plain);
  if (!readOnlyHolds) GTEST_SKIP() << "Wine run by root lets a read-only file be opened for writing";
}

// A failure on the second chunk leaves the first encrypted and the rest untouched: a short write
// that claims success is put back; when that fails too, the half-transformed chunk is reported
// with its place.
TEST_F(FileTest, FailureOnTheSecondChunkLeavesTheFirstDone) {
  const Bytes plain = OwTest::Pattern(3 * kChunk + 11);
  CEncrypt bf(ENC_BLOWFISH, TRUE, CString(u"k"));
  Bytes firstChunkEncrypted = plain;
  bf.Encrypt(firstChunkEncrypted.data(), static_cast<int>(kChunk));
  const struct {
    const char* what;
    void (*arm)();
    const char16_t* report;  // a piece of the report, or null when the file is checked instead
  } cases[] = {
      {"disk full", [] { FI::Arm("WriteFile", ERROR_DISK_FULL, 1); }, nullptr},
      {"short write", [] { FI::ArmShort("WriteFile", 100, 1); }, nullptr},
      {"read error", [] { FI::Arm("ReadFile", ERROR_READ_FAULT, 1); }, nullptr},
      {"short write not put back",
       [] {
         FI::ArmShort("WriteFile", 100, 1);
         FI::Arm("WriteFile", ERROR_IO_DEVICE, 2);
       },
       u"restoring bytes 20480 to 20579"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CString path = Write("data.bin", plain);
    m_reports.Clear();
    c.arm();
    EXPECT_FALSE(bf.EncryptFile(path));
    FI::Disarm();
    EXPECT_FALSE(m_reports.Text().empty());
    if (c.report == nullptr) {
      EXPECT_EQ(Read("data.bin"), firstChunkEncrypted);
    } else {
      EXPECT_TRUE(m_reports.Contains(c.report)) << m_reports.Narrow();
      EXPECT_TRUE(m_reports.Contains(u"half transformed"));
    }
  }
}

TEST_F(FileTest, DigestFileMatchesTheBufferDigest) {
  const Bytes data = OwTest::Pattern(5 * kChunk + 3);
  const CString path = Write("digest.bin", data);
  for (int type : {DIGEST_SHA1, DIGEST_RIPEMD160, DIGEST_MD5, DIGEST_CRC32}) {
    CEncrypt memory(type, TRUE);
    memory.Digest(data.data(), static_cast<int>(data.size()));
    CEncrypt file(type, TRUE);
    file.Digest(data.data(), 10);  // a file digest starts a new message
    ASSERT_TRUE(file.DigestFile(path));
    EXPECT_EQ(file.GetDigestResultString(), memory.GetDigestResultString()) << type;
  }
  // The CRC-32 check value of "123456789" (see DigestTest.cpp).
  CEncrypt crc(DIGEST_CRC32, TRUE);
  ASSERT_TRUE(crc.DigestFile(Write("check.txt", Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'})));
  EXPECT_EQ(crc.GetDigestResultString(), CString(u"2639f4cb"));
}

TEST_F(FileTest, DigestFileFailuresReport) {
  CEncrypt sha(DIGEST_SHA1, TRUE);
  const CString missing = Path("missing.bin");
  EXPECT_FALSE(sha.DigestFile(missing));
  EXPECT_TRUE(m_reports.Contains(u"Unable to digest file '" + missing.str() + u"'")) << m_reports.Narrow();
  EXPECT_TRUE(m_reports.Contains(u"CreateFile"));
  BOOL first = TRUE, done = FALSE;
  EXPECT_FALSE(sha.DigestFileWTimeout(missing, 5, &first, &done));
  EXPECT_TRUE(done);
  EXPECT_FALSE(sha.DigestFileWTimeout(missing, 5, nullptr, nullptr));

  // The report names the call that failed.
  const CString path = Write("data.bin", OwTest::Pattern(100000));
  m_reports.Clear();
  {
    FI::ScopedFault fault("ReadFile", ERROR_READ_FAULT, 2);
    EXPECT_FALSE(sha.DigestFile(path));
  }
  EXPECT_TRUE(m_reports.Contains(u"ReadFile")) << m_reports.Narrow();
  CEncrypt aes(ENC_AES_128, TRUE, CString(u"k"));
  EXPECT_FALSE(aes.DigestFile(path));
  first = TRUE, done = FALSE;
  EXPECT_FALSE(aes.DigestFileWTimeout(path, 10, &first, &done));
  EXPECT_TRUE(done);
}

TEST_F(FileTest, DigestInSlices) {
  const CString path = Write("slices.bin", OwTest::Pattern(40 * kChunk + 5));
  CEncrypt whole(DIGEST_MD5, TRUE);
  ASSERT_TRUE(whole.DigestFile(path));
  const CString expected = whole.GetDigestResultString();

  // A timeout already past ends each slice at the first look at the clock: after the 17th read
  // of the call, and every 16th read after that.
  CEncrypt md5(DIGEST_MD5, TRUE);
  BOOL first = TRUE, done = FALSE;
  int calls = 0;
  while (!done) {
    ASSERT_TRUE(md5.DigestFileWTimeout(path, -1, &first, &done));
    EXPECT_FALSE(first);
    ++calls;
  }
  EXPECT_EQ(calls, 3);  // 17 + 17 + 7 reads (the last one reads nothing)
  EXPECT_EQ(md5.GetDigestResultString(), expected);
  // One call when the timeout is not reached.
  first = TRUE, done = FALSE;
  ASSERT_TRUE(md5.DigestFileWTimeout(path, 3600, &first, &done));
  EXPECT_TRUE(done);
  EXPECT_EQ(md5.GetDigestResultString(), expected);
  // An empty file: done at once.
  CEncrypt sha(DIGEST_SHA1, TRUE);
  first = TRUE, done = FALSE;
  EXPECT_TRUE(sha.DigestFileWTimeout(Write("empty.bin", Bytes{}), 5, &first, &done));
  EXPECT_TRUE(done);
  EXPECT_EQ(sha.GetDigestResultString(), CString(u"da39a3ee5e6b4b0d3255bfef95601890afd80709"));
}

// A sliced digest abandoned with a timeout of 0, or by destroying its instance, closes its file.
TEST_F(FileTest, AbandonedSlicedDigestClosesTheFile) {
  const CString path = Write("big.bin", OwTest::Pattern(40 * kChunk));
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "timeout 0");
    {
      CEncrypt sha(DIGEST_SHA1, TRUE);
      BOOL first = TRUE, done = FALSE;
      ASSERT_TRUE(sha.DigestFileWTimeout(path, -1, &first, &done));
      ASSERT_FALSE(done);
      EXPECT_FALSE(ExclusiveOpenWorks(path));
      if (!destroy) {
        EXPECT_TRUE(sha.DigestFileWTimeout(path, 0, &first, &done));
        EXPECT_TRUE(done);
        EXPECT_TRUE(ExclusiveOpenWorks(path));
      }
    }
    EXPECT_TRUE(ExclusiveOpenWorks(path));
  }
}

}  // namespace
