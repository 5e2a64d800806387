// The event log: the library's record of events, also open to client programs and tools.
//
// The calls the library makes on the Windows event log, with their Win32 behaviour:
// - RegisterEventSourceW / DeregisterEventSource: a handle for writing as a named source. The
//   source writes to the log under whose registry key
//   "SYSTEM\CurrentControlSet\Services\EventLog\<log>\<source>" (HKEY_LOCAL_MACHINE) it is
//   registered, and to "Application" otherwise.
// - ReportEventW: appends one record (type, category, event id, insertion strings, binary data,
//   time generated and written, source and computer name) and numbers it: record numbers of a
//   log start at 1 and only grow, also across processes and after ClearEventLogW.
// - OpenEventLogW / CloseEventLog for "Application", "Security" and "System" (any other name
//   opens "Application", as Windows does for a log it does not know).
// - ReadEventLogW: whole EVENTLOGRECORD records into the caller's buffer, sequentially or from a
//   given record number (EVENTLOG_SEEK_READ), forwards or backwards. Fails with
//   ERROR_INSUFFICIENT_BUFFER (122) and the size of the next record in *minBytesNeeded when not
//   even one record fits; ERROR_HANDLE_EOF (38) when there is no further record;
//   ERROR_INVALID_PARAMETER (87) for a seek to a record number that does not exist or bad flags.
// Calls fail with FALSE or a null handle and the Win32 code as last error. A damaged store fails
// with ERROR_EVENTLOG_FILE_CORRUPT (1500); an unreadable one with the code of the system error.
//
// On POSIX the event log is the SQLite database "eventlog.db" in the state folder
// (platform/StateDirectory.h), shared by every process of the user. A record is committed when
// ReportEventW returns: a writer killed at any point leaves every committed record readable. The
// store reaches the disk at its checkpoints, so a power failure may lose the last records (never
// the store itself).
//
// Size and retention, as the Windows event log has them: each log honours the REG_DWORD values
// "MaxSize" and "Retention" of its key HKEY_LOCAL_MACHINE
// "SYSTEM\CurrentControlSet\Services\EventLog\<log>", read at every write.
// - "MaxSize": the most bytes the log holds, counted as its file would take them: its records as
//   ReadEventLogW delivers them plus 0x58 bytes of header and end record, which is exactly the
//   size of its backup (BackupEventLogW). Rounded up to a whole 64 KiB (0x10000); missing: 20 MiB
//   (0x1400000).
// - "Retention": what happens when a record does not fit. 0 (also when missing): the oldest
//   records are overwritten, as many as needed. 0xFFFFFFFF: nothing is overwritten; the write
//   fails with ERROR_LOG_FILE_FULL (1502) until the log is cleared. Any other value N: records
//   written less than N seconds ago are not overwritten; when the oldest record is that young,
//   the write fails with ERROR_LOG_FILE_FULL. A record larger than the whole log fails the same
//   way. A failed write changes nothing.
// Records removed to make room leave space in the store that later records reuse, so a busy
// writer keeps the store at about the log's size; ClearEventLogW gives the space back.
// With OWUTILS_EVENTLOG_SYSLOG=1 each record is also sent to syslog.
#pragma once

#include "owutils/Export.h"
#include "owutils/WinTypes.h"

#if !defined(_WIN32)
#define EVENTLOG_SEQUENTIAL_READ 0x0001
#define EVENTLOG_SEEK_READ 0x0002
#define EVENTLOG_FORWARDS_READ 0x0004
#define EVENTLOG_BACKWARDS_READ 0x0008

#define EVENTLOG_SUCCESS 0x0000
#define EVENTLOG_ERROR_TYPE 0x0001
#define EVENTLOG_WARNING_TYPE 0x0002
#define EVENTLOG_INFORMATION_TYPE 0x0004
#define EVENTLOG_AUDIT_SUCCESS 0x0008
#define EVENTLOG_AUDIT_FAILURE 0x0010

// One record as ReadEventLogW delivers it. The variable part follows the fixed part: source name
// and computer name (NUL-terminated UTF-16), padding to a 4-byte boundary, the user SID
// (UserSidLength bytes at UserSidOffset), the insertion strings (NumStrings NUL-terminated
// UTF-16 strings from StringOffset), the data (DataLength bytes at DataOffset), padding, and the
// record length again as the last DWORD. Offsets count from the start of the record.
struct EVENTLOGRECORD {
  DWORD Length;
  DWORD Reserved;  // 0x654C664C, "LfLe"
  DWORD RecordNumber;
  DWORD TimeGenerated;  // seconds since 1970-01-01 UTC
  DWORD TimeWritten;
  DWORD EventID;
  WORD EventType;
  WORD NumStrings;
  WORD EventCategory;
  WORD ReservedFlags;
  DWORD ClosingRecordNumber;
  DWORD StringOffset;
  DWORD UserSidLength;
  DWORD UserSidOffset;
  DWORD DataLength;
  DWORD DataOffset;
};
static_assert(sizeof(EVENTLOGRECORD) == 56, "EVENTLOGRECORD layout");
#endif

#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161
#endif

namespace Platform {

// `server` must be null or empty (the local computer); `source` must not be empty.
OWUTILS_API HANDLE RegisterEventSourceW(const char16_t* server, const char16_t* source);
OWUTILS_API BOOL DeregisterEventSource(HANDLE source);
// `strings` holds `numStrings` non-null strings; `data` `dataSize` bytes. `userSid` is not kept.
OWUTILS_API BOOL ReportEventW(HANDLE source, WORD type, WORD category, DWORD eventId, void* userSid, WORD numStrings,
                  DWORD dataSize, const char16_t** strings, void* data);

OWUTILS_API HANDLE OpenEventLogW(const char16_t* server, const char16_t* logName);
OWUTILS_API BOOL CloseEventLog(HANDLE log);
OWUTILS_API BOOL ReadEventLogW(HANDLE log, DWORD flags, DWORD recordOffset, void* buffer, DWORD bytesToRead, DWORD* bytesRead,
                   DWORD* minBytesNeeded);
OWUTILS_API BOOL GetNumberOfEventLogRecords(HANDLE log, DWORD* count);
// Number of the oldest record (0 for an empty log).
OWUTILS_API BOOL GetOldestEventLogRecord(HANDLE log, DWORD* oldest);
// Removes every record of the log; numbering continues where it was. With `backupFile` (a path
// in the library's form), the records are first saved to that file, and the saving and the
// removal are one step: a record written meanwhile is either in the backup and removed, or kept
// in the log; when saving fails nothing is removed and no file is left behind.
OWUTILS_API BOOL ClearEventLogW(HANDLE log, const char16_t* backupFile);
// Saves every record of the log to `backupFile` and keeps them.
//
// A backup file is created new: ERROR_ALREADY_EXISTS (183) when the name exists (a symbolic
// link included, which is never followed); on POSIX it is private to its owner (mode 0600). It
// is written and synced whole before the call succeeds, in the classic event-log file layout
// (all fields little-endian DWORDs):
//   header, 48 bytes: HeaderSize 0x30, Signature 0x654C664C ("LfLe"), MajorVersion 1,
//     MinorVersion 1, StartOffset 0x30, EndOffset (offset of the end record),
//     CurrentRecordNumber (the number the log's next record gets), OldestRecordNumber (0 when
//     empty), MaxSize (the file's size), Flags 0, Retention 0, EndHeaderSize 0x30;
//   the records, oldest first, each exactly as ReadEventLogW delivers it (EVENTLOGRECORD);
//   end record, 40 bytes: 0x28, 0x11111111, 0x22222222, 0x33333333, 0x44444444, BeginRecord
//     0x30, EndRecord (its own offset), CurrentRecordNumber, OldestRecordNumber, 0x28.
OWUTILS_API BOOL BackupEventLogW(HANDLE log, const char16_t* backupFile);

}  // namespace Platform
