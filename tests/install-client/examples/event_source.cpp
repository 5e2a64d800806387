// Logging under one's own event source, with one's own message module, and reading it back.
//   event_source /path/to/OWBackupMsg409.so
#include <cstdio>

#include "owutils/CEncrypt.h"
#include "owutils/EventLogger.h"
#include "owutils/Paths.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const Lumo::String module(Paths::FromNativePath(CString(Lumo::String(argv[1]))).GetString());
  // Exceptions are recorded as message 0xC0000200, whose text is the exception's ("%1").
  LumoException::SourceEventLogger log(u"BackupAgent", module, 0xC0000200);

  // Message 0x40000100 of the module, "Backup run "%1" started.", with its insert.
  log.ReportStrings(EVENTLOG_INFORMATION_TYPE, 0x40000100, Lumo::StringList{u"nightly"}, 0, nullptr);

  {
    // The library's own reports go to this source too, while `takeover` lives.
    LumoException::TakeOverReports takeover(log);
    CEncrypt aes(ENC_AES_256, TRUE, CString(u"secret key"));
    aes.EncryptFile(CString(u"C:\\no\\such\\file.dat"));   // fails, and reports why
  }

  Lumo::StringList records;
  DWORD next = 0;
  log.ReadEventLog(1, 2, false, records, next);   // the two newest records of "Application"
  for (const Lumo::String& record : records) std::printf("%s\n---\n", record.ToUtf8().Get());
}
