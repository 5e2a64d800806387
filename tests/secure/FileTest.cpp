// File encryption in place and file digests, on files in the test's own temporary folder, and
// what their failures leave behind. The failures of every platform call are swept in
// Reliability/FaultInjectionFilesTest.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "Reliability/ReliabilitySupport.h"
#include "owutils/CEncrypt.h"
#include "owutils/Environment.h"
#include "owutils/EventLogger.h"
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
  BOOL first = TRUE, done = FALSE;
  EXPECT_FALSE(digest.DigestFileWTimeout(path, 5, nullptr, nullptr));
  EXPECT_FALSE(aes.DigestFile(path));
  EXPECT_FALSE(aes.DigestFileWTimeout(path, 10, &first, &done));
  EXPECT_TRUE(done);

  // Read-only (Wine run by root keeps the attribute in the mode bits, which root may ignore).
  ASSERT_TRUE(Platform::SetFileAttributesW(path.GetString(), FILE_ATTRIBUTE_READONLY));
  if (!OwTest::RunningUnderWine()) EXPECT_FALSE(aes.EncryptFile(path));
  ASSERT_TRUE(Platform::SetFileAttributesW(path.GetString(), FILE_ATTRIBUTE_NORMAL));
  // Held open by another opener: the exclusive open is refused.
  HANDLE other = Platform::CreateFileW(path.GetString(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(aes.EncryptFile(path));
  Platform::CloseHandle(other);
  EXPECT_EQ(Read("data.bin"), plain);
}

// A short write that claims success is put back, so that the chunk is whole or untouched (every
// single failure is swept in Reliability/FaultInjectionFilesTest.cpp); when putting it back fails
// too, the report says which bytes may be half transformed.
TEST_F(FileTest, ChunkThatCannotBePutBackIsReportedWithItsPlace) {
  const CString path = Write("data.bin", OwTest::Pattern(3 * kChunk + 11));
  FI::ArmShort("WriteFile", 100, 1);
  FI::Arm("WriteFile", ERROR_IO_DEVICE, 2);
  EXPECT_FALSE(CEncrypt(ENC_BLOWFISH, TRUE, CString(u"k")).EncryptFile(path));
  FI::Disarm();
  EXPECT_TRUE(m_reports.Contains(u"restoring bytes 20480 to 20579")) << m_reports.Narrow();
  EXPECT_TRUE(m_reports.Contains(u"half transformed"));
}

// Writes down each report it takes over, then clobbers the last error as a logger making
// system calls of its own would.
class ClobberingLogger : public LumoException::SourceEventLogger {
 public:
  ClobberingLogger() : SourceEventLogger(u"FileTest", u"C:\\nonexistent\\messages.so") {}
  void OnException(const LumoException::Exception& e, const char16_t*) override {
    reports.push_back(e.ToString());
    Platform::SetLastError(0);
  }
  std::vector<std::u16string> reports;
};

// After a file operation returns FALSE, the thread's last error still holds the system's
// reason, and the report, taken over by another logger, names the file and the call that failed.
TEST_F(FileTest, FailuresLeaveTheReasonAsTheLastErrorAfterTheReport) {
  const auto encrypt = [](const CString& file) { return CEncrypt(ENC_AES_128, TRUE, CString(u"k")).EncryptFile(file); };
  const auto decrypt = [](const CString& file) { return CEncrypt(ENC_DES, TRUE, CString(u"k")).DecryptFile(file); };
  const auto digest = [](const CString& file) { return CEncrypt(DIGEST_MD5, TRUE).DigestFile(file); };
  const auto slices = [](const CString& file) {
    BOOL first = TRUE, done = FALSE;
    const BOOL ok = CEncrypt(DIGEST_SHA1, TRUE).DigestFileWTimeout(file, 5, &first, &done);
    EXPECT_TRUE(done);
    return ok;
  };
  const struct {
    const char* name;
    bool existing;      // the file exists (else it is missing)
    const char* fault;  // platform call made to fail, or null
    DWORD error;
    std::function<BOOL(const CString&)> operation;
    const char16_t* report;  // a piece of the report, beside the file's name
  } cases[] = {
      {"encrypt missing", false, nullptr, ERROR_FILE_NOT_FOUND, encrypt, u""},
      {"digest missing", false, nullptr, ERROR_FILE_NOT_FOUND, digest, u"CreateFile"},
      {"encrypt, write fails", true, "WriteFile", ERROR_DISK_FULL, encrypt, u""},
      {"decrypt, read fails", true, "ReadFile", ERROR_READ_FAULT, decrypt, u""},
      {"digest, read fails", true, "ReadFile", ERROR_READ_FAULT, digest, u"ReadFile"},
      {"digest in slices, missing", false, nullptr, ERROR_FILE_NOT_FOUND, slices, u"CreateFile"},
      {"digest in slices, read fails", true, "ReadFile", ERROR_READ_FAULT, slices, u"ReadFile"},
  };
  ClobberingLogger logger;
  LumoException::TakeOverReports takeover(logger);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove((m_dir + "/data.bin").c_str());
    const CString path = c.existing ? Write("data.bin", OwTest::Pattern(100)) : Path("data.bin");
    logger.reports.clear();
    BOOL result;
    {
      std::optional<FI::ScopedFault> fault;
      if (c.fault != nullptr) fault.emplace(c.fault, c.error);
      result = c.operation(path);
    }
    EXPECT_EQ(Platform::GetLastError(), c.error);
    EXPECT_EQ(result, FALSE);
    ASSERT_EQ(logger.reports.size(), 1u);
    EXPECT_NE(logger.reports[0].find(path.str()), std::u16string::npos) << OwTest::Narrow(logger.reports[0]);
    EXPECT_NE(logger.reports[0].find(c.report), std::u16string::npos) << OwTest::Narrow(logger.reports[0]);
  }
}

// Whole and in slices, the file digest is the digest of the bytes in memory. A timeout already
// past ends each slice at the first look at the clock: after the 17th read of the call, and
// every 16th read after that.
TEST_F(FileTest, DigestWholeAndInSlices) {
  const Bytes data = OwTest::Pattern(40 * kChunk + 5);
  const CString path = Write("slices.bin", data);
  for (int type : {DIGEST_SHA1, DIGEST_RIPEMD160, DIGEST_MD5, DIGEST_CRC32}) {
    SCOPED_TRACE(type);
    CEncrypt memory(type, TRUE);
    memory.Digest(data.data(), static_cast<int>(data.size()));
    const CString expected = memory.GetDigestResultString();
    CEncrypt file(type, TRUE);
    file.Digest(data.data(), 10);  // a file digest starts a new message
    ASSERT_TRUE(file.DigestFile(path));
    EXPECT_EQ(file.GetDigestResultString(), expected);

    BOOL first = TRUE, done = FALSE;
    int calls = 0;
    while (!done) {
      ASSERT_TRUE(file.DigestFileWTimeout(path, -1, &first, &done));
      EXPECT_FALSE(first);
      ++calls;
    }
    EXPECT_EQ(calls, 3);  // 17 + 17 + 7 reads (the last one reads nothing)
    EXPECT_EQ(file.GetDigestResultString(), expected);
    // One call when the timeout is not reached.
    first = TRUE, done = FALSE;
    ASSERT_TRUE(file.DigestFileWTimeout(path, 3600, &first, &done));
    EXPECT_TRUE(done);
    EXPECT_EQ(file.GetDigestResultString(), expected);
  }
  // An empty file: done at once.
  CEncrypt sha(DIGEST_SHA1, TRUE);
  BOOL first = TRUE, done = FALSE;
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
