// POSIX backend: file handles (see platform/Files.h). Files by name are in FileNames.cpp,
// copies and moves in Copy.cpp, searches in Find.cpp, tree handles in DirectoryHandles.cpp.
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "platform/Errors.h"
#include "platform/FaultInjection.h"
#include "platform/posix/FileCommon.h"
#include "platform/posix/UnsyncedWrites.h"

#ifndef ERROR_NEGATIVE_SEEK
// SetFilePointerEx reports this when a seek would land before the start of the file.
#define ERROR_NEGATIVE_SEEK 131
#endif

namespace Platform {
namespace {

using FaultInjection::Check;
using Posix::AttributesOf;
using Posix::CreationTime;
using Posix::Fail;
using Posix::FailErrno;
using Posix::FromFileTime;
using Posix::Map;
using Posix::SetPathError;
using Posix::ToFileTime;

// --- Handles ----------------------------------------------------------------------------------

class FileObject : public HandleObject {
 public:
  // Owns the descriptor until Close; m_fd of -1 marks a closed object.
  FileObject(int fd, std::string deleteOnClose) : m_fd(fd), m_deleteOnClose(std::move(deleteOnClose)) {}
  ~FileObject() override {
    // Closes only when Close has not already run, so CloseHandle's Close followed by delete closes
    // once.
    if (m_fd >= 0) Close();
  }
  bool Close() override {
    int fd = m_fd;
    // The descriptor is cleared before closing, so a second Close does nothing even when this one
    // fails.
    m_fd = -1;
    // The name is unlinked before the descriptor closes and its result is ignored; the open
    // descriptor still reaches the data until close.
    if (!m_deleteOnClose.empty()) ::unlink(m_deleteOnClose.c_str());
    // EINTR counts as success and the close is not retried.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
      SetLastErrorFromErrno(errno);
      return false;
    }
    return true;
  }
  int fd() const noexcept { return m_fd; }

 private:
  int m_fd;
  // Empty means no deletion on close.
  std::string m_deleteOnClose;
};

FileObject* AsFile(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  auto* object = static_cast<HandleObject*>(handle);
  // Any valid HandleObject that is not a FileObject gives nullptr from dynamic_cast, so such
  // handles fail with ERROR_INVALID_HANDLE.
  if (!object->IsValid()) return nullptr;
  return dynamic_cast<FileObject*>(object);
}

bool WantsRead(DWORD access) {
  return (access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
}
bool WantsWrite(DWORD access) {
  return (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
}
}  // namespace

// --- Handles ----------------------------------------------------------------------------------

HANDLE CreateFileW(const char16_t* fileName, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES*,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE) noexcept {
  if (Check("CreateFile")) return INVALID_HANDLE_VALUE;
  std::string native;
  if (!Map(fileName, native)) return INVALID_HANDLE_VALUE;
  bool read = WantsRead(access);
  bool write = WantsWrite(access);
  int flags = O_CLOEXEC | O_NOCTTY;
  // Access 0 falls to O_RDONLY, like read-only access.
  flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
  // Append-only access gets O_APPEND; when plain write rights come with it, writes stay at the
  // current position.
  if ((access & FILE_APPEND_DATA) != 0 && (access & (FILE_WRITE_DATA | GENERIC_WRITE | GENERIC_ALL)) == 0) flags |= O_APPEND;
  if ((flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) != 0) flags |= O_DSYNC;
  struct stat before;
  // This stat, which follows links, drives the directory branch, the read-only refusal and the
  // ERROR_ALREADY_EXISTS report at the end.
  bool existed = ::stat(native.c_str(), &before) == 0;
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      if (!write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      flags |= O_TRUNC;
      break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  if (existed && S_ISDIR(before.st_mode)) {
    // A directory opens only with BACKUP_SEMANTICS, without write access and with a disposition
    // that neither creates nor truncates; CREATE_NEW on one reports FILE_EXISTS.
    if ((flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) == 0 || write || disposition == CREATE_NEW ||
        disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) {
      SetLastError(disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // The flags are replaced outright, so O_CREAT, O_APPEND, O_DSYNC and O_NOCTTY are all dropped.
    flags = O_RDONLY | O_CLOEXEC | O_DIRECTORY;
  }
  // CREATE_NEW is left out because O_EXCL then fails with EEXIST and reports FILE_EXISTS.
  if (existed && !S_ISDIR(before.st_mode) && (before.st_mode & S_IWUSR) == 0 &&
      (write || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && disposition != CREATE_NEW) {
    // A read-only file is not written to, whatever rights the caller has.
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // The mode matters only when O_CREAT makes a new file, and the umask narrows it; 0444 lacks the
  // owner write bit that AttributesOf reads as read-only.
  mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  int fd = ::open(native.c_str(), flags, mode);
  // Only a failed open without creation and with no access requested at all is retried.
  if (fd < 0 && errno == EACCES && access == 0 && (flags & O_CREAT) == 0) {
    // A query-only handle needs no read permission.
    fd = ::open(native.c_str(), O_PATH | O_CLOEXEC);
  }
  if (fd < 0) {
    int error = errno;
    if (error == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
    } else if (error == EISDIR) {
      SetLastError(ERROR_ACCESS_DENIED);
    } else {
      SetPathError(error, native);
    }
    return INVALID_HANDLE_VALUE;
  }
  // Sharing: share mode 0 holds the open file description's lock exclusively.
  if (::flock(fd, (shareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno != EBADF) {
    int error = errno;
    // A file this call created is removed again, so a refused open leaves none behind.
    bool created = !existed && (flags & O_CREAT) != 0;
    ::close(fd);
    if (created) ::unlink(native.c_str());
    SetLastError(error == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : Win32ErrorFromErrno(error));
    return INVALID_HANDLE_VALUE;
  }
  std::string deleteOnClose = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0 ? native : std::string();
  auto* object = new (std::nothrow) FileObject(fd, std::move(deleteOnClose));
  if (object == nullptr) {
    ::close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  // Success still sets the last error: ERROR_ALREADY_EXISTS when CREATE_ALWAYS or OPEN_ALWAYS met
  // an existing file, judged by the stat before open.
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                       : ERROR_SUCCESS);
  return static_cast<HandleObject*>(object);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped) noexcept {
  // Zeroed first so every early failure reports 0 bytes.
  if (read != nullptr) *read = 0;
  const bool armed = FaultInjection::Armed();
  if (armed && Check("ReadFile")) return FALSE;
  FileObject* object = AsFile(file);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (buffer == nullptr && toRead > 0) return Fail(ERROR_INVALID_PARAMETER);
  auto* at = static_cast<OVERLAPPED*>(overlapped);
  // With an OVERLAPPED the 64-bit offset selects pread, which leaves the file position alone;
  // without one, read uses and advances the current position.
  const off_t start = at == nullptr ? -1 : static_cast<off_t>((std::uint64_t{at->OffsetHigh} << 32) | at->Offset);
  // The limit applies only while fault injection is armed; otherwise the full request is used.
  const DWORD want = armed ? FaultInjection::LimitTransfer("ReadFile", toRead) : toRead;
  DWORD done = 0;
  auto* bytes = static_cast<char*>(buffer);
  // Loops until `want` bytes or end of file, so short kernel reads do not end the call: asking for
  // 100 with 60 left gives done 60 and TRUE.
  while (done < want) {
    ssize_t n = start < 0 ? ::read(object->fd(), bytes + done, want - done)
                          : ::pread(object->fd(), bytes + done, want - done, start + static_cast<off_t>(done));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (read != nullptr) *read = done;
      // EISDIR from reading a directory handle becomes access denied; bytes already read are still
      // reported.
      return FailErrno(errno == EISDIR ? EACCES : errno);
    }
    done += static_cast<DWORD>(n);
  }
  if (read != nullptr) *read = done;
  if (at != nullptr) {
    at->Internal = 0;
    at->InternalHigh = done;
    // A positioned read that starts at or past the end reports the end, as on a synchronous handle.
    if (done == 0 && want > 0) return Fail(ERROR_HANDLE_EOF);
  }
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped) noexcept {
  if (written != nullptr) *written = 0;
  const bool armed = FaultInjection::Armed();
  if (armed && Check("WriteFile")) return FALSE;
  FileObject* object = AsFile(file);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (buffer == nullptr && toWrite > 0) return Fail(ERROR_INVALID_PARAMETER);
  auto* at = static_cast<OVERLAPPED*>(overlapped);
  const off_t start = at == nullptr ? -1 : static_cast<off_t>((std::uint64_t{at->OffsetHigh} << 32) | at->Offset);
  const DWORD want = armed ? FaultInjection::LimitTransfer("WriteFile", toWrite) : toWrite;
  // The write is recorded before it happens, and only while armed; FlushFileBuffers forgets the
  // records after a successful fsync.
  if (armed) posix::RememberWrite(object->fd(), start, want);
  DWORD done = 0;
  const auto* bytes = static_cast<const char*>(buffer);
  while (done < want) {
    ssize_t n = start < 0 ? ::write(object->fd(), bytes + done, want - done)
                          : ::pwrite(object->fd(), bytes + done, want - done, start + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (written != nullptr) *written = done;
      // EBADF arises on a descriptor not opened for writing, and becomes access denied.
      return FailErrno(errno == EBADF ? EACCES : errno);
    }
    done += static_cast<DWORD>(n);
  }
  if (written != nullptr) *written = done;
  if (at != nullptr) {
    at->Internal = 0;
    at->InternalHigh = done;
  }
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method) noexcept {
  if (FaultInjection::Armed() && Check("SetFilePointer")) return FALSE;
  FileObject* object = AsFile(file);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // Any other method fails with ERROR_INVALID_PARAMETER.
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) return Fail(ERROR_INVALID_PARAMETER);
  off_t position = ::lseek(object->fd(), static_cast<off_t>(distance.QuadPart), whence);
  // whence is already valid, so EINVAL means the target was negative; seeking past the end
  // succeeds.
  if (position < 0) return errno == EINVAL ? Fail(ERROR_NEGATIVE_SEEK) : FailErrno(errno);
  if (newPosition != nullptr) newPosition->QuadPart = position;
  return TRUE;
}

BOOL SetEndOfFile(HANDLE file) noexcept {
  if (Check("SetEndOfFile")) return FALSE;
  FileObject* object = AsFile(file);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // A zero-length seek reads the current position; ftruncate then cuts the file there or extends
  // it with zeros.
  off_t position = ::lseek(object->fd(), 0, SEEK_CUR);
  if (position < 0) return FailErrno(errno);
  // EINVAL or EBADF means the descriptor cannot be written, reported as access denied.
  if (::ftruncate(object->fd(), position) != 0) return FailErrno(errno == EINVAL || errno == EBADF ? EACCES : errno);
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) noexcept {
  if (Check("GetFileSize")) return FALSE;
  FileObject* object = AsFile(file);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (size == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st;
  if (::fstat(object->fd(), &st) != 0) return FailErrno(errno);
  // Directories report size 0, as in GetFileAttributesExW.
  size->QuadPart = S_ISDIR(st.st_mode) ? 0 : st.st_size;
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) noexcept {
  const bool armed = FaultInjection::Armed();
  if (armed && Check("FlushFileBuffers")) return FALSE;
  FileObject* object = AsFile(file);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // The remembered writes are forgotten only after fsync succeeds, so a failed flush keeps them.
  if (::fsync(object->fd()) != 0) return FailErrno(errno == EBADF ? EACCES : errno);
  if (armed) posix::ForgetWrites(object->fd());
  return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) noexcept {
  if (Check("GetFileInformationByHandle")) return FALSE;
  FileObject* object = AsFile(file);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (info == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st;
  if (::fstat(object->fd(), &st) != 0) return FailErrno(errno);
  // Zeroed first so every field not set below reads 0.
  std::memset(info, 0, sizeof *info);
  // fstat describes what the descriptor refers to, never a link, so linkToDirectory is false.
  info->dwFileAttributes = AttributesOf(st, false);
  info->ftCreationTime = CreationTime(st);
  info->ftLastAccessTime = ToFileTime(st.st_atim);
  info->ftLastWriteTime = ToFileTime(st.st_mtim);
  auto device = static_cast<std::uint64_t>(st.st_dev);
  // The device number is folded by XOR of its halves: 4294967298 (high 1, low 2) gives 3.
  info->dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
  auto size = static_cast<std::uint64_t>(S_ISDIR(st.st_mode) ? 0 : st.st_size);
  info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  info->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
  auto inode = static_cast<std::uint64_t>(st.st_ino);
  // The inode is split across the two index fields; with the volume serial it tells files apart.
  info->nFileIndexHigh = static_cast<DWORD>(inode >> 32);
  info->nFileIndexLow = static_cast<DWORD>(inode & 0xFFFFFFFFu);
  return TRUE;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) noexcept {
  if (Check("GetFileTime")) return FALSE;
  FileObject* object = AsFile(file);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  struct stat st;
  if (::fstat(object->fd(), &st) != 0) return FailErrno(errno);
  if (creation != nullptr) *creation = CreationTime(st);
  if (lastAccess != nullptr) *lastAccess = ToFileTime(st.st_atim);
  if (lastWrite != nullptr) *lastWrite = ToFileTime(st.st_mtim);
  return TRUE;
}

// The creation time is ignored, since CreationTime derives it from the change and modification
// times.
BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite) noexcept {
  if (Check("SetFileTime")) return FALSE;
  FileObject* object = AsFile(file);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  struct timespec times[2];
  // UTIME_OMIT leaves a time unchanged when its pointer is null; with both null the call changes
  // nothing and returns TRUE.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (lastAccess != nullptr) times[0] = FromFileTime(*lastAccess);
  if (lastWrite != nullptr) times[1] = FromFileTime(*lastWrite);
  if (::futimens(object->fd(), times) != 0) return FailErrno(errno);
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) noexcept {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
  auto* object = static_cast<HandleObject*>(handle);
  if (!object->IsValid()) return Fail(ERROR_INVALID_HANDLE);
  bool ok = object->Close();
  // Read before delete so nothing the destructor does can replace Close's error.
  DWORD error = GetLastError();
  // The object is freed whether Close succeeded or not; the handle is invalid from here on.
  delete object;
  if (!ok) return Fail(error);
  // As on Windows, a close that fails has still released the handle: an injected failure is
  // reported after the release, never instead of it.
  if (Check("CloseHandle")) return FALSE;
  return TRUE;
}

namespace Posix {

int DescriptorOf(HANDLE handle) noexcept {
  FileObject* object = AsFile(handle);
  // Anything that is not a valid FileObject gives -1.
  return object != nullptr ? object->fd() : -1;
}

HANDLE WrapDescriptor(int fd) noexcept {
  // Ownership of `fd` passes to the new object, with no deletion on close; on failure the
  // descriptor is closed here, so the caller never closes it.
  auto* object = new (std::nothrow) FileObject(fd, std::string());
  if (object == nullptr) {
    ::close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  return static_cast<HandleObject*>(object);
}

}  // namespace Posix
}  // namespace Platform
