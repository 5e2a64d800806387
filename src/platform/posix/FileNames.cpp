// POSIX backend: files by name, directories and volumes (see platform/Files.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Errors.h"
#include "platform/FaultInjection.h"
#include "platform/Files.h"
#include "platform/posix/FileCommon.h"

namespace Platform {

using FaultInjection::Check;
using Posix::AttributesOf;
using Posix::CreationTime;
using Posix::Fail;
using Posix::FailErrno;
using Posix::Map;
using Posix::QueryPath;
using Posix::SetPathError;
using Posix::ToFileTime;

namespace {

// Maps `path` and queries what it names (never following a final link); false with the last
// error set as the Win32 query sets it.
bool Query(const char16_t* path, std::string& native, struct stat& st, DWORD& attributes) {
  // Map has already set the last error when it fails, so it is returned untouched.
  if (!Map(path, native)) return false;
  if (QueryPath(native, st, attributes)) return true;
  // QueryPath fails only when lstat does, so errno here is lstat's.
  SetPathError(errno, native);
  return false;
}

}  // namespace

// --- Files by name ----------------------------------------------------------------------------

BOOL DeleteFileW(const char16_t* fileName) noexcept {
  // A true result from Check fails the call before the filesystem is touched.
  if (Check("DeleteFile")) return FALSE;
  std::string native;
  struct stat st;
  DWORD attributes = 0;
  if (!Query(fileName, native, st, attributes)) return FALSE;
  // unlink would remove a file lacking the write bit, so the read-only attribute is enforced here;
  // a link to a directory carries the directory flag and is refused too.
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return Fail(ERROR_ACCESS_DENIED);
  if (::unlink(native.c_str()) != 0) {
    SetPathError(errno, native);
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributesW(const char16_t* fileName) noexcept {
  if (Check("GetFileAttributes")) return INVALID_FILE_ATTRIBUTES;
  std::string native;
  struct stat st;
  DWORD attributes = 0;
  // The final link is not followed, so a link yields REPARSE_POINT, plus DIRECTORY when it points
  // at one.
  if (!Query(fileName, native, st, attributes)) return INVALID_FILE_ATTRIBUTES;
  return attributes;
}

BOOL GetFileAttributesExW(const char16_t* fileName, int infoLevel, void* information) noexcept {
  if (Check("GetFileAttributes")) return FALSE;
  // Only the standard level is served, and `information` is then read as
  // WIN32_FILE_ATTRIBUTE_DATA.
  if (infoLevel != GetFileExInfoStandard || information == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::string native;
  struct stat st;
  DWORD attributes = 0;
  if (!Query(fileName, native, st, attributes)) return FALSE;
  auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
  data->dwFileAttributes = attributes;
  data->ftCreationTime = CreationTime(st);
  data->ftLastAccessTime = ToFileTime(st.st_atim);
  data->ftLastWriteTime = ToFileTime(st.st_mtim);
  // Directories report size 0; a link reports lstat's size of the link itself. A file of
  // 5368709120 bytes splits into high 1 and low 1073741824.
  auto size = static_cast<std::uint64_t>(S_ISDIR(st.st_mode) ? 0 : st.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  return TRUE;
}

BOOL SetFileAttributesW(const char16_t* fileName, DWORD attributes) noexcept {
  if (Check("SetFileAttributes")) return FALSE;
  std::string native;
  if (!Map(fileName, native)) return FALSE;
  struct stat st;
  // Unlike the queries, this follows links, so the target's mode is changed.
  if (::stat(native.c_str(), &st) != 0) {
    SetPathError(errno, native);
    return FALSE;
  }
  mode_t mode = st.st_mode & 07777;
  // Setting read-only clears all three write bits (0644 becomes 0444); clearing it adds only the
  // owner bit (0444 becomes 0644), the one AttributesOf reads. Other attribute bits are ignored.
  mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  // chmod runs only when the mode changes, so a call that changes nothing succeeds without it.
  if (wanted != mode && ::chmod(native.c_str(), wanted) != 0) return FailErrno(errno);
  return TRUE;
}

// --- Directories and volumes ------------------------------------------------------------------

BOOL CreateDirectoryW(const char16_t* path, SECURITY_ATTRIBUTES*) noexcept {
  if (Check("CreateDirectory")) return FALSE;
  std::string native;
  if (!Map(path, native)) return FALSE;
  // The 0777 request is narrowed by the process umask.
  if (::mkdir(native.c_str(), 0777) != 0) {
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    // A missing or non-directory parent is reported as a path error, never as a missing file.
    if (errno == ENOENT || errno == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND);
    return FailErrno(errno);
  }
  return TRUE;
}

BOOL RemoveDirectoryW(const char16_t* path) noexcept {
  if (Check("RemoveDirectory")) return FALSE;
  std::string native;
  if (!Map(path, native)) return FALSE;
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  struct stat st;
  DWORD attributes = 0;
  // Trailing slashes were stripped so lstat sees a link itself; with "link/" it would resolve
  // through the link.
  if (!QueryPath(native, st, attributes)) {
    return Fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
  }
  // A link to a directory passes this test, because QueryPath gives it the directory flag.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Fail(ERROR_DIRECTORY);
  if (S_ISLNK(st.st_mode)) {
    // The link goes, its target stays.
    if (::unlink(native.c_str()) != 0) return FailErrno(errno);
    return TRUE;
  }
  if (::rmdir(native.c_str()) != 0) {
    // POSIX lets rmdir report a non-empty directory with either ENOTEMPTY or EEXIST.
    if (errno == ENOTEMPTY || errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
    if (errno == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
    if (errno == EBUSY) return Fail(ERROR_ACCESS_DENIED);
    return FailErrno(errno);
  }
  return TRUE;
}

BOOL GetDiskFreeSpaceExW(const char16_t* path, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree) noexcept {
  if (Check("GetDiskFreeSpaceEx")) return FALSE;
  std::string native;
  if (!Map(path, native)) return FALSE;
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) {
    SetPathError(errno, native);
    return FALSE;
  }
  // stat follows links, so a link to a directory is accepted as well.
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  struct statvfs vfs;
  if (::statvfs(native.c_str(), &vfs) != 0) return FailErrno(errno);
  // Block counts are in units of f_frsize; f_bsize stands in when it is 0. Example: 1000 blocks of
  // 4096 give 4096000 bytes.
  auto unit = static_cast<ULONGLONG>(vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize);
  // Each output is optional; f_bavail leaves out blocks reserved for privileged use, so it can be
  // below f_bfree.
  if (freeToCaller != nullptr) freeToCaller->QuadPart = static_cast<ULONGLONG>(vfs.f_bavail) * unit;
  if (total != nullptr) total->QuadPart = static_cast<ULONGLONG>(vfs.f_blocks) * unit;
  if (totalFree != nullptr) totalFree->QuadPart = static_cast<ULONGLONG>(vfs.f_bfree) * unit;
  return TRUE;
}

namespace {

// Checks that `path` exists and copies it back unchanged; no long or short form is computed.
DWORD PathNameOfExisting(const char16_t* path, char16_t* buffer, DWORD bufferSize) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string native;
  if (!Map(path, native)) return 0;
  struct stat st;
  if (::lstat(native.c_str(), &st) != 0) {
    SetPathError(errno, native);
    return 0;
  }
  // The length is that of the library path, not of the native one.
  size_t length = std::char_traits<char16_t>::length(path);
  // Too small a buffer returns the size needed with the terminator: a 10-character path with
  // bufferSize 10 returns 11, while success returns 10.
  if (buffer == nullptr || bufferSize <= length) return static_cast<DWORD>(length + 1);
  // memmove keeps a buffer that overlaps or equals `path` correct.
  std::memmove(buffer, path, length * sizeof(char16_t));
  buffer[length] = 0;
  return static_cast<DWORD>(length);
}

}  // namespace

DWORD GetLongPathNameW(const char16_t* path, char16_t* buffer, DWORD bufferSize) noexcept {
  if (Check("GetLongPathName")) return 0;
  return PathNameOfExisting(path, buffer, bufferSize);
}

DWORD GetShortPathNameW(const char16_t* path, char16_t* buffer, DWORD bufferSize) noexcept {
  if (Check("GetShortPathName")) return 0;
  // Both names go through the same check and copy, so they return the same text.
  return PathNameOfExisting(path, buffer, bufferSize);
}

}  // namespace Platform
