// Win32 backend: files, directories and volumes are the system's; each call first asks the
// fault-injection switch under its Win32 name.
#include "platform/Files.h"

#include "platform/FaultInjection.h"
#include "platform/win32/UnsyncedWrites.h"
#include "platform/win32/Wide.h"

namespace Platform {

using Win32::W;

// The fault check comes before argument checks, so an injected failure returns
// INVALID_HANDLE_VALUE even for a null name. Every wrapper below follows the same order.
HANDLE CreateFileW(const char16_t* fileName, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) noexcept {
  if (FaultInjection::Check("CreateFile")) return INVALID_HANDLE_VALUE;
  if (fileName == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return ::CreateFileW(W(fileName), access, shareMode, security, disposition, flagsAndAttributes, templateFile);
}

// *read is zeroed before the fault check, so an injected failure never leaves a stale count.
// LimitTransfer may shrink toRead, making the read short the way a real device might.
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped) noexcept {
  if (read != nullptr) *read = 0;
  if (FaultInjection::Check("ReadFile")) return FALSE;
  toRead = FaultInjection::LimitTransfer("ReadFile", toRead);
  return ::ReadFile(file, buffer, toRead, read, static_cast<OVERLAPPED*>(overlapped));
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped) noexcept {
  if (written != nullptr) *written = 0;
  if (FaultInjection::Check("WriteFile")) return FALSE;
  // Only while injection is armed is the possibly shortened size recorded with
  // Win32::RememberWrite; FlushFileBuffers later drops these records with ForgetWrites.
  const bool armed = FaultInjection::Armed();
  const DWORD allowed = armed ? FaultInjection::LimitTransfer("WriteFile", toWrite) : toWrite;
  if (armed) Win32::RememberWrite(file, static_cast<const OVERLAPPED*>(overlapped), allowed);
  DWORD done = 0;
  // On a system failure the partial count is still passed back.
  if (!::WriteFile(file, buffer, allowed, &done, static_cast<OVERLAPPED*>(overlapped))) {
    if (written != nullptr) *written = done;
    return FALSE;
  }
  if (written != nullptr) *written = done;
  // The check uses the requested toWrite, not allowed, so an injected limit surfaces as a full
  // disk. For example, toWrite 4096 limited to 1000 writes 1000 bytes, sets *written to 1000 and
  // fails with ERROR_DISK_FULL.
  if (done < toWrite) {
    // All or nothing: a short write is a full device.
    ::SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method) noexcept {
  if (FaultInjection::Check("SetFilePointer")) return FALSE;
  return ::SetFilePointerEx(file, distance, newPosition, method);
}

BOOL SetEndOfFile(HANDLE file) noexcept {
  if (FaultInjection::Check("SetEndOfFile")) return FALSE;
  return ::SetEndOfFile(file);
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) noexcept {
  if (FaultInjection::Check("GetFileSize")) return FALSE;
  return ::GetFileSizeEx(file, size);
}

// Recorded writes are forgotten only after a successful flush; a failed flush keeps them.
BOOL FlushFileBuffers(HANDLE file) noexcept {
  if (FaultInjection::Check("FlushFileBuffers")) return FALSE;
  if (!::FlushFileBuffers(file)) return FALSE;
  if (FaultInjection::Armed()) Win32::ForgetWrites(file);
  return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) noexcept {
  if (FaultInjection::Check("GetFileInformationByHandle")) return FALSE;
  return ::GetFileInformationByHandle(file, info);
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) noexcept {
  if (FaultInjection::Check("GetFileTime")) return FALSE;
  return ::GetFileTime(file, creation, lastAccess, lastWrite);
}

BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite) noexcept {
  if (FaultInjection::Check("SetFileTime")) return FALSE;
  return ::SetFileTime(file, creation, lastAccess, lastWrite);
}

// Null and INVALID_HANDLE_VALUE are refused with ERROR_INVALID_HANDLE before the system sees them.
BOOL CloseHandle(HANDLE handle) noexcept {
  if (FaultInjection::Check("CloseHandle")) return FALSE;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return ::CloseHandle(handle);
}

// CopyFileW and CopyFileExW share the fault name "CopyFile", so one injected fault hits both.
// MoveFileW and MoveFileExW share "MoveFile" in the same way.
BOOL CopyFileW(const char16_t* source, const char16_t* destination, BOOL failIfExists) noexcept {
  if (FaultInjection::Check("CopyFile")) return FALSE;
  if (source == nullptr || destination == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ::CopyFileW(W(source), W(destination), failIfExists);
}

BOOL CopyFileExW(const char16_t* source, const char16_t* destination, void* progress, void* data, BOOL* cancel,
                 DWORD flags) noexcept {
  if (FaultInjection::Check("CopyFile")) return FALSE;
  if (source == nullptr || destination == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // progress arrives untyped and is cast to LPPROGRESS_ROUTINE, so it must be such a routine or
  // null.
  return ::CopyFileExW(W(source), W(destination), reinterpret_cast<LPPROGRESS_ROUTINE>(progress), data, cancel, flags);
}

BOOL MoveFileW(const char16_t* source, const char16_t* destination) noexcept {
  if (FaultInjection::Check("MoveFile")) return FALSE;
  if (source == nullptr || destination == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ::MoveFileW(W(source), W(destination));
}

BOOL MoveFileExW(const char16_t* source, const char16_t* destination, DWORD flags) noexcept {
  if (FaultInjection::Check("MoveFile")) return FALSE;
  if (source == nullptr || destination == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ::MoveFileExW(W(source), W(destination), flags);
}

BOOL DeleteFileW(const char16_t* fileName) noexcept {
  if (FaultInjection::Check("DeleteFile")) return FALSE;
  if (fileName == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ::DeleteFileW(W(fileName));
}

DWORD GetFileAttributesW(const char16_t* fileName) noexcept {
  if (FaultInjection::Check("GetFileAttributes")) return INVALID_FILE_ATTRIBUTES;
  if (fileName == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  return ::GetFileAttributesW(W(fileName));
}

// Only GetFileExInfoStandard is accepted, so information must point to a
// WIN32_FILE_ATTRIBUTE_DATA.
BOOL GetFileAttributesExW(const char16_t* fileName, int infoLevel, void* information) noexcept {
  if (FaultInjection::Check("GetFileAttributes")) return FALSE;
  if (fileName == nullptr || infoLevel != GetFileExInfoStandard) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ::GetFileAttributesExW(W(fileName), GetFileExInfoStandard, information);
}

BOOL SetFileAttributesW(const char16_t* fileName, DWORD attributes) noexcept {
  if (FaultInjection::Check("SetFileAttributes")) return FALSE;
  if (fileName == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ::SetFileAttributesW(W(fileName), attributes);
}

// Shorthand for the standard level with name matching; it goes through the same checks and the
// same "FindFirstFile" fault name.
HANDLE FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data) noexcept {
  return FindFirstFileExW(pattern, FindExInfoStandard, data, FindExSearchNameMatch, nullptr, 0);
}

HANDLE FindFirstFileExW(const char16_t* pattern, int infoLevel, WIN32_FIND_DATAW* data, int searchOp, void* filter,
                        DWORD flags) noexcept {
  if (FaultInjection::Check("FindFirstFile")) return INVALID_HANDLE_VALUE;
  // Only name matching is supported, and only the standard, basic and kFindExInfoNamesAndTypes
  // levels are accepted.
  if (pattern == nullptr || data == nullptr || searchOp != FindExSearchNameMatch ||
      (infoLevel != FindExInfoStandard && infoLevel != FindExInfoBasic && infoLevel != kFindExInfoNamesAndTypes)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Names and types only is what the basic level gives cheaply: no short names.
  const auto level = infoLevel == FindExInfoStandard ? FindExInfoStandard : FindExInfoBasic;
  // FindExInfoBasic and kFindExInfoNamesAndTypes both reach the system as FindExInfoBasic, so
  // cAlternateFileName stays empty for them.
  return ::FindFirstFileExW(W(pattern), level, data, FindExSearchNameMatch, filter, flags);
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) noexcept {
  if (FaultInjection::Check("FindNextFile")) return FALSE;
  return ::FindNextFileW(find, data);
}

// Like CloseHandle, this refuses null and INVALID_HANDLE_VALUE. Closing the result of a failed
// FindFirstFileExW therefore reports ERROR_INVALID_HANDLE.
BOOL FindClose(HANDLE find) noexcept {
  if (FaultInjection::Check("FindClose")) return FALSE;
  if (find == nullptr || find == INVALID_HANDLE_VALUE) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return ::FindClose(find);
}

BOOL CreateDirectoryW(const char16_t* path, SECURITY_ATTRIBUTES* security) noexcept {
  if (FaultInjection::Check("CreateDirectory")) return FALSE;
  if (path == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ::CreateDirectoryW(W(path), security);
}

BOOL RemoveDirectoryW(const char16_t* path) noexcept {
  if (FaultInjection::Check("RemoveDirectory")) return FALSE;
  if (path == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ::RemoveDirectoryW(W(path));
}

BOOL GetDiskFreeSpaceExW(const char16_t* path, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree) noexcept {
  if (FaultInjection::Check("GetDiskFreeSpaceEx")) return FALSE;
  // A null path is passed on as null, which the system takes to mean the root of the current
  // directory's volume.
  return ::GetDiskFreeSpaceExW(path == nullptr ? nullptr : W(path), freeToCaller, total, totalFree);
}

// Returns the system's result: the characters copied without the terminator; the size needed,
// terminator included, when bufferSize is too small; or 0 on failure.
DWORD GetLongPathNameW(const char16_t* path, char16_t* buffer, DWORD bufferSize) noexcept {
  if (FaultInjection::Check("GetLongPathName")) return 0;
  if (path == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return ::GetLongPathNameW(W(path), buffer == nullptr ? nullptr : W(buffer), bufferSize);
}

// Same return contract as GetLongPathNameW.
DWORD GetShortPathNameW(const char16_t* path, char16_t* buffer, DWORD bufferSize) noexcept {
  if (FaultInjection::Check("GetShortPathName")) return 0;
  if (path == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return ::GetShortPathNameW(W(path), buffer == nullptr ? nullptr : W(buffer), bufferSize);
}

}  // namespace Platform
