// Win32 backend: the event log is the system's (advapi32).
#include "owutils/EventLog.h"

#include <vector>

#include "platform/win32/Wide.h"

namespace Platform {

using Win32::W;

// Only the local machine is supported. A non-empty server name, or a null or empty source, fails
// with ERROR_INVALID_PARAMETER and a null handle, the same failure value the system call uses.
HANDLE RegisterEventSourceW(const char16_t* server, const char16_t* source) {
  if (source == nullptr || *source == 0 || (server != nullptr && *server != 0)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return ::RegisterEventSourceW(nullptr, W(source));
}

BOOL DeregisterEventSource(HANDLE source) { return ::DeregisterEventSource(source); }

BOOL ReportEventW(HANDLE source, WORD type, WORD category, DWORD eventId, void* userSid, WORD numStrings,
                  DWORD dataSize, const char16_t** strings, void* data) {
  // Every string pointer is checked before anything is reported, so a null entry fails the whole
  // event and nothing is logged. The char16_t array is then passed as wchar_t, both being 16-bit
  // UTF-16 units on Windows.
  if (numStrings > 0 && strings == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (WORD i = 0; i < numStrings; ++i) {
    if (strings[i] == nullptr) {
      ::SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  return ::ReportEventW(source, type, category, eventId, static_cast<PSID>(userSid), numStrings, dataSize,
                        reinterpret_cast<const wchar_t**>(strings), data);
}

// As in RegisterEventSourceW, a remote server is refused. Unlike there, an empty log name is not
// rejected and is passed on to the system.
HANDLE OpenEventLogW(const char16_t* server, const char16_t* logName) {
  if (logName == nullptr || (server != nullptr && *server != 0)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return ::OpenEventLogW(nullptr, W(logName));
}

BOOL CloseEventLog(HANDLE log) { return ::CloseEventLog(log); }

// Plain pass-through: the read flags, the record offset and the size negotiation through
// minBytesNeeded are the system's own.
BOOL ReadEventLogW(HANDLE log, DWORD flags, DWORD recordOffset, void* buffer, DWORD bytesToRead, DWORD* bytesRead,
                   DWORD* minBytesNeeded) {
  return ::ReadEventLogW(log, flags, recordOffset, buffer, bytesToRead, bytesRead, minBytesNeeded);
}

BOOL GetNumberOfEventLogRecords(HANDLE log, DWORD* count) { return ::GetNumberOfEventLogRecords(log, count); }

BOOL GetOldestEventLogRecord(HANDLE log, DWORD* oldest) { return ::GetOldestEventLogRecord(log, oldest); }

// A null backup file clears the log without saving a copy.
BOOL ClearEventLogW(HANDLE log, const char16_t* backupFile) {
  return ::ClearEventLogW(log, backupFile == nullptr ? nullptr : W(backupFile));
}

// Unlike ClearEventLogW, a backup target is required here.
BOOL BackupEventLogW(HANDLE log, const char16_t* backupFile) {
  if (backupFile == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ::BackupEventLogW(log, W(backupFile));
}

}  // namespace Platform
