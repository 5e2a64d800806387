// After a file operation of CEncrypt returns FALSE, the thread's last error holds the system's
// reason, even when the logger that receives the report makes system calls of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "owutils/CEncrypt.h"
#include "owutils/Environment.h"
#include "owutils/EventLogger.h"
#include "owutils/Paths.h"
#include "platform/FaultInjection.h"
#include "support/TestEnvironment.h"

namespace {

// Writes each report to the event log (in the sandbox's store), then clobbers the last error.
class ClobberingLogger : public LumoException::SourceEventLogger {
 public:
  ClobberingLogger() : SourceEventLogger(u"FailureReasonTest", u"C:\\nonexistent\\messages.so") {}
  void OnException(const LumoException::Exception&, const char16_t*) override {
    ++reports;
    Platform::SetLastError(0);
  }
  int reports = 0;
};

struct Case {
  const char* name;
  bool existing;           // the file exists (else it is missing)
  const char* fault;       // platform call made to fail, or null
  DWORD faultError;
  std::function<BOOL(const CString&)> operation;
  DWORD expected;
};

BOOL Encrypt(const CString& file) { return CEncrypt(ENC_AES_128, TRUE, CString(u"key")).EncryptFile(file); }
BOOL Decrypt(const CString& file) { return CEncrypt(ENC_BLOWFISH, TRUE, CString(u"key")).DecryptFile(file); }
BOOL Digest(const CString& file) { return CEncrypt(DIGEST_MD5, TRUE).DigestFile(file); }
BOOL DigestInSlices(const CString& file) {
  BOOL first = TRUE, done = FALSE;
  return CEncrypt(DIGEST_SHA1, TRUE).DigestFileWTimeout(file, 5, &first, &done);
}

}  // namespace

TEST(FailureReason, LeftAsTheLastErrorAfterTheReport) {
  const Case cases[] = {
      {"encrypt missing", false, nullptr, 0, Encrypt, ERROR_FILE_NOT_FOUND},
      {"decrypt missing", false, nullptr, 0, Decrypt, ERROR_FILE_NOT_FOUND},
      {"digest missing", false, nullptr, 0, Digest, ERROR_FILE_NOT_FOUND},
      {"encrypt, write fails", true, "WriteFile", ERROR_DISK_FULL, Encrypt, ERROR_DISK_FULL},
      {"decrypt, read fails", true, "ReadFile", ERROR_READ_FAULT, Decrypt, ERROR_READ_FAULT},
      {"digest, read fails", true, "ReadFile", ERROR_READ_FAULT, Digest, ERROR_READ_FAULT},
      {"digest in slices, missing", false, nullptr, 0, DigestInSlices, ERROR_FILE_NOT_FOUND},
      {"digest in slices, read fails", true, "ReadFile", ERROR_READ_FAULT, DigestInSlices, ERROR_READ_FAULT},
  };
  const std::string dir = OwTest::MakeTempDirectory("reason");
  ClobberingLogger logger;
  LumoException::TakeOverReports takeover(logger);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string native = dir + "/data.bin";
    std::remove(native.c_str());
    if (c.existing) std::ofstream(native, std::ios::binary) << std::string(100, 'x');
    const CString path = Paths::FromNativePath(CString(OwTest::Widen(native)));
    const int reportsBefore = logger.reports;
    BOOL result;
    {
      std::optional<Platform::FaultInjection::ScopedFault> fault;
      if (c.fault != nullptr) fault.emplace(c.fault, c.faultError);
      result = c.operation(path);
    }
    const DWORD error = Platform::GetLastError();
    EXPECT_EQ(result, FALSE);
    EXPECT_EQ(error, c.expected);
    EXPECT_EQ(logger.reports, reportsBefore + 1) << "the failure reached the logger that took the reports over";
  }
}
