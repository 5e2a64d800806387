// POSIX backend: copying and moving files (see platform/Files.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/FaultInjection.h"
#include "platform/Files.h"
#include "platform/posix/FileCommon.h"

namespace Platform {
namespace Posix {
namespace {

using FaultInjection::Check;

// Data is copied in steps of this size; each step is one "WriteFile" for fault injection, so a
// device that fills up in the middle of a copy can be simulated.
constexpr size_t kCopyStep = 1 << 20;

bool CopyData(int from, int to) {
  bool plain = false;
  std::vector<char> buffer;
  for (;;) {
    if (Check("WriteFile")) {
      errno = 0;
      return false;
    }
    if (!plain) {
      ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, kCopyStep, 0);
      if (n > 0) continue;
      if (n == 0) return true;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) return false;
      // A pair of files copy_file_range cannot serve: plain reads and writes.
      plain = true;
      buffer.resize(1 << 16);
    }
    size_t stepDone = 0;
    while (stepDone < kCopyStep) {
      ssize_t n = ::read(from, buffer.data(), buffer.size());
      if (n == 0) return true;
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      ssize_t done = 0;
      while (done < n) {
        ssize_t w = ::write(to, buffer.data() + done, static_cast<size_t>(n - done));
        if (w < 0) {
          if (errno == EINTR) continue;
          return false;
        }
        done += w;
      }
      stepDone += static_cast<size_t>(n);
    }
  }
}

// The error of a failed copy step: the fault injected, or errno's.
BOOL FailCopy(int error) {
  return error == 0 ? FALSE : FailErrno(error);
}

// A temporary name beside `to` (a name or a path), unlikely to be taken; the caller retries
// when it is.
std::string TemporaryBeside(const std::string& to) {
  static std::atomic<unsigned> counter{0};
  auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".owcopy-%x-%llx-%x", static_cast<unsigned>(::getpid()), now & 0xFFFFFFFFFFull,
                counter.fetch_add(1));
  size_t slash = to.rfind('/');
  return slash == std::string::npos ? std::string(suffix) : to.substr(0, slash + 1) + suffix;
}

// Puts the finished temporary `temp` in place of `to`: replacing what is there, or, with
// `failIfExists`, only when nothing is.
BOOL Commit(int directory, const std::string& temp, const std::string& to, bool failIfExists) {
  int rc;
  if (failIfExists) {
    rc = ::renameat2(directory, temp.c_str(), directory, to.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the no-replace rename: a hard link never replaces either.
      rc = ::linkat(directory, temp.c_str(), directory, to.c_str(), 0);
      if (rc == 0) ::unlinkat(directory, temp.c_str(), 0);
    }
  } else {
    rc = ::renameat(directory, temp.c_str(), directory, to.c_str());
  }
  if (rc == 0) return TRUE;
  int error = errno;
  ::unlinkat(directory, temp.c_str(), 0);
  if (error == EEXIST) return Fail(ERROR_FILE_EXISTS);
  if (error == EISDIR || error == ENOTEMPTY) return Fail(ERROR_ACCESS_DENIED);
  return FailErrno(error);
}

// Checks what is at the destination before a copy replaces it. FALSE (last error set) when the
// copy must not go ahead.
BOOL CheckDestination(int directory, const std::string& to, bool failIfExists, const struct stat& source) {
  struct stat existing;
  if (::fstatat(directory, to.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return TRUE;
    SetPathError(errno, to);
    return FALSE;
  }
  if (failIfExists) return Fail(ERROR_FILE_EXISTS);
  if (S_ISDIR(existing.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // The file itself under another name: replacing it by a copy of itself would only cost.
  if (existing.st_dev == source.st_dev && existing.st_ino == source.st_ino) return Fail(ERROR_SHARING_VIOLATION);
  // A read-only destination is not overwritten, whatever rights the caller has.
  if (!S_ISLNK(existing.st_mode) && (existing.st_mode & S_IWUSR) == 0) return Fail(ERROR_ACCESS_DENIED);
  return TRUE;
}

BOOL CopyLink(int fromDirectory, const std::string& from, int toDirectory, const std::string& to, bool failIfExists,
              const struct stat& source) {
  std::vector<char> target(static_cast<size_t>(source.st_size > 0 ? source.st_size : 255) + 1);
  ssize_t n = ::readlinkat(fromDirectory, from.c_str(), target.data(), target.size() - 1);
  if (n < 0) return FailErrno(errno);
  target[static_cast<size_t>(n)] = 0;
  if (!CheckDestination(toDirectory, to, failIfExists, source)) return FALSE;
  for (int attempt = 0;; ++attempt) {
    std::string temp = TemporaryBeside(to);
    if (::symlinkat(target.data(), toDirectory, temp.c_str()) == 0) return Commit(toDirectory, temp, to, failIfExists);
    if (errno != EEXIST || attempt == 100) {
      SetPathError(errno, to);
      return FALSE;
    }
  }
}

}  // namespace

BOOL CopyEntry(int fromDirectory, const std::string& from, int toDirectory, const std::string& to, bool failIfExists,
               bool copyLink) {
  int in = ::openat(fromDirectory, from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (copyLink ? O_NOFOLLOW : 0));
  if (in < 0 && copyLink && (errno == ELOOP || errno == EMLINK)) {
    struct stat source;
    if (::fstatat(fromDirectory, from.c_str(), &source, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(source.st_mode)) {
      return CopyLink(fromDirectory, from, toDirectory, to, failIfExists, source);
    }
    errno = ELOOP;
  }
  if (in < 0) {
    SetPathError(errno, from);
    return FALSE;
  }
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    int error = errno;
    bool directory = S_ISDIR(st.st_mode);
    ::close(in);
    return directory || error == 0 ? Fail(ERROR_ACCESS_DENIED) : FailErrno(error);
  }
  if (!CheckDestination(toDirectory, to, failIfExists, st)) {
    ::close(in);
    return FALSE;
  }
  const mode_t mode = st.st_mode & 07777;
  std::string temp;
  int out = -1;
  for (int attempt = 0; out < 0; ++attempt) {
    temp = TemporaryBeside(to);
    out = ::openat(toDirectory, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0 && (errno != EEXIST || attempt == 100)) {
      int error = errno;
      ::close(in);
      SetPathError(error, to);
      return FALSE;
    }
  }
  bool ok = CopyData(in, out);
  int error = errno;
  if (ok) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    // The source's permissions (and so its read-only attribute) are set last.
    ::fchmod(out, mode);
  }
  if (::close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  ::close(in);
  if (!ok) {
    // The destination is as it was: only the temporary goes.
    ::unlinkat(toDirectory, temp.c_str(), 0);
    return FailCopy(error);
  }
  return Commit(toDirectory, temp, to, failIfExists);
}

}  // namespace Posix

using FaultInjection::Check;
using Posix::CopyEntry;
using Posix::Fail;
using Posix::FailErrno;
using Posix::Map;
using Posix::SetPathError;

BOOL CopyFileW(const char16_t* source, const char16_t* destination, BOOL failIfExists) noexcept {
  if (Check("CopyFile")) return FALSE;
  std::string from, to;
  if (!Map(source, from) || !Map(destination, to)) return FALSE;
  return CopyEntry(AT_FDCWD, from, AT_FDCWD, to, failIfExists != FALSE, false);
}

BOOL CopyFileExW(const char16_t* source, const char16_t* destination, void*, void*, BOOL* cancel,
                 DWORD flags) noexcept {
  if (Check("CopyFile")) return FALSE;
  if (cancel != nullptr && *cancel) return Fail(ERROR_OPERATION_ABORTED);
  std::string from, to;
  if (!Map(source, from) || !Map(destination, to)) return FALSE;
  return CopyEntry(AT_FDCWD, from, AT_FDCWD, to, (flags & COPY_FILE_FAIL_IF_EXISTS) != 0,
                   (flags & COPY_FILE_COPY_SYMLINK) != 0);
}

namespace {

BOOL MoveNative(const std::string& from, const std::string& to, DWORD flags) {
  struct stat source;
  if (::lstat(from.c_str(), &source) != 0) {
    SetPathError(errno, from);
    return FALSE;
  }
  bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  struct stat target;
  bool targetExists = ::lstat(to.c_str(), &target) == 0;
  bool sameFile = targetExists && target.st_dev == source.st_dev && target.st_ino == source.st_ino;
  if (targetExists && !sameFile) {
    if (!replace) return Fail(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(target.st_mode) || S_ISDIR(source.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  }
  int rc = replace ? ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0)
                   : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace rename: the check above has to do.
    rc = ::rename(from.c_str(), to.c_str());
  }
  if (rc == 0) {
    if ((flags & MOVEFILE_WRITE_THROUGH) != 0) {
      std::string directory = to.substr(0, to.rfind('/') == std::string::npos ? 0 : to.rfind('/'));
      int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
      }
    }
    return TRUE;
  }
  int error = errno;
  if (error == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  if (error == EXDEV) {
    if ((flags & MOVEFILE_COPY_ALLOWED) == 0 || S_ISDIR(source.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE);
    if (!CopyEntry(AT_FDCWD, from, AT_FDCWD, to, !replace, true)) return FALSE;
    if ((flags & MOVEFILE_WRITE_THROUGH) != 0) {
      int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
      }
    }
    if (::unlink(from.c_str()) != 0) return FailErrno(errno);
    return TRUE;
  }
  if (error == EISDIR || error == ENOTEMPTY) return Fail(ERROR_ACCESS_DENIED);
  SetPathError(error, error == ENOENT ? to : from);
  return FALSE;
}

}  // namespace

BOOL MoveFileW(const char16_t* source, const char16_t* destination) noexcept {
  if (Check("MoveFile")) return FALSE;
  std::string from, to;
  if (!Map(source, from) || !Map(destination, to)) return FALSE;
  return MoveNative(from, to, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileExW(const char16_t* source, const char16_t* destination, DWORD flags) noexcept {
  if (Check("MoveFile")) return FALSE;
  std::string from, to;
  if (!Map(source, from) || !Map(destination, to)) return FALSE;
  return MoveNative(from, to, flags);
}

}  // namespace Platform
