// POSIX backend: directory trees through open directory descriptors (see
// platform/DirectoryHandles.h). Every entry is reached with openat / fstatat / unlinkat relative
// to its directory's descriptor and O_NOFOLLOW / AT_SYMLINK_NOFOLLOW, so a link swapped into the
// tree is met as a link.
#include "platform/DirectoryHandles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Errors.h"
#include "platform/FaultInjection.h"
#include "platform/posix/FileCommon.h"
#include "platform/posix/NativeText.h"

namespace Platform {

namespace Posix {

// Fills `entries` with the names in the directory open at `fd` and leaves `fd` open. On failure it
// returns false with errno set, and `entries` may hold a partial listing.
bool ReadDirectory(int fd, bool dots, std::vector<NativeEntry>& entries, bool sorted) {
  entries.clear();
  // A duplicate shares the position of `fd`: the listing starts over from the beginning.
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  // On success the stream owns `own`, so closedir releases the duplicate.
  DIR* dir = ::fdopendir(own);
  if (dir == nullptr) {
    // errno is saved because close may overwrite it.
    int error = errno;
    ::close(own);
    errno = error;
    return false;
  }
  ::rewinddir(dir);
  // readdir returns null both at the end and on error; only a reset errno tells them apart, so it
  // is cleared before every call.
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    // Skips exactly "." and ".."; a name such as ".x" or "..a" is kept.
    if (!dots && name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    entries.push_back(NativeEntry{name, entry->d_type});
    errno = 0;
  }
  int error = errno;
  ::closedir(dir);
  if (error != 0) {
    errno = error;
    return false;
  }
  if (sorted) std::sort(entries.begin(), entries.end());
  return true;
}

// Without `full`, a known d_type answers from the listing alone, with no stat. DT_UNKNOWN or
// `full` takes the fstatat path below.
bool QueryEntry(int fd, const NativeEntry& native, bool full, DirectoryEntry& entry) {
  const char* name = native.name.c_str();
  entry = DirectoryEntry();
  if (!full && native.type != DT_UNKNOWN) {
    if (native.type == DT_DIR) {
      entry.attributes = FILE_ATTRIBUTE_DIRECTORY;
    } else if (native.type == DT_LNK) {
      struct stat target;
      // Flags 0 follow the link, so a broken link or a link to a file is reported without the
      // directory flag.
      bool toDirectory = ::fstatat(fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
      entry.attributes = FILE_ATTRIBUTE_REPARSE_POINT | (toDirectory ? FILE_ATTRIBUTE_DIRECTORY : 0u);
    } else {
      entry.attributes = FILE_ATTRIBUTE_NORMAL;
    }
    entry.name = NameFromNative(native.name);
    return true;
  }
  struct stat st;
  // Fails when the entry vanished after the listing; ListDirectory then leaves it out.
  if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  bool linkToDirectory = false;
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    linkToDirectory = ::fstatat(fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
    entry.reparseTag = IO_REPARSE_TAG_SYMLINK;
  }
  entry.attributes = AttributesOf(st, linkToDirectory);
  if (full) {
    entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
    entry.creationTime = CreationTime(st);
    entry.lastAccessTime = ToFileTime(st.st_atim);
    entry.lastWriteTime = ToFileTime(st.st_mtim);
  } else {
    // The short form drops the read-only flag and reparse tag, so it matches what the d_type path
    // above reports.
    entry.attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (entry.attributes == 0) entry.attributes = FILE_ATTRIBUTE_NORMAL;
    entry.reparseTag = 0;
  }
  entry.name = NameFromNative(native.name);
  return true;
}

}  // namespace Posix

namespace {

using FaultInjection::Check;
using Posix::Fail;
using Posix::FailErrno;

// The native form of the entry name `name`: one name, never "." or "..".
bool EntryName(const char16_t* name, std::string& native) {
  // A null or empty name is refused with ERROR_INVALID_NAME.
  if (name == nullptr || name[0] == 0) return Fail(ERROR_INVALID_NAME);
  size_t length = std::char_traits<char16_t>::length(name);
  for (size_t i = 0; i < length; ++i) {
    // A separator in either form is refused, so a name can only reach a direct child of the
    // directory.
    if (name[i] == u'\\' || name[i] == u'/') return Fail(ERROR_INVALID_NAME);
  }
  // "." and ".." are checked after conversion, on the exact bytes that reach the system call.
  if (!Posix::NameToNative(name, length, native) || native == "." || native == "..") return Fail(ERROR_INVALID_NAME);
  return true;
}

int Descriptor(HANDLE directory) {
  int fd = Posix::DescriptorOf(directory);
  // Callers return their own failure value at once and rely on this error code.
  if (fd < 0) SetLastError(ERROR_INVALID_HANDLE);
  return fd;
}

// The error of an open that met something other than a directory: a link, or anything else.
DWORD NotADirectory(int parent, const char* name, bool followLink) {
  struct stat st;
  // The stat does not follow links, so it tells a link apart from a plain non-directory. ENOENT
  // means the entry vanished after the open.
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(errno);
  }
  if (S_ISLNK(st.st_mode) && !followLink) return ERROR_CANT_RESOLVE_FILENAME;
  return ERROR_DIRECTORY;
}

// A tree removal clears the read-only flag of what it deletes, the directory it deletes from
// included: on EACCES the owner gets write permission on `fd` back, and the caller tries again.
bool MadeWritable(int fd) {
  struct stat st;
  // Only acts when the owner lacks write permission and the caller is the owner; otherwise false,
  // so the caller does not retry. The mask 07777 keeps permission, setuid, setgid and sticky bits
  // and drops the file-type bits.
  if (::fstat(fd, &st) != 0 || (st.st_mode & S_IWUSR) != 0 || st.st_uid != ::geteuid()) return false;
  return ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR) == 0;
}

HANDLE OpenFailed(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

HANDLE OpenDirectoryW(const char16_t* path, bool followLink) noexcept {
  // An injected fault ends the call before any work is done.
  if (Check("CreateFile")) return INVALID_HANDLE_VALUE;
  try {
    std::string native;
    if (!Posix::Map(path, native)) return INVALID_HANDLE_VALUE;
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
      int error = errno;
      // A missing full path is ERROR_PATH_NOT_FOUND, whereas OpenDirectoryAtW reports a missing
      // single name as ERROR_FILE_NOT_FOUND.
      if (error == ENOENT) return OpenFailed(ERROR_PATH_NOT_FOUND);
      if (error == ENOTDIR || error == ELOOP) {
        DWORD code = NotADirectory(AT_FDCWD, native.c_str(), followLink);
        // A component that vanished between the open and the stat is reported like the ENOENT case
        // above.
        return OpenFailed(code == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : code);
      }
      return OpenFailed(Win32ErrorFromErrno(error));
    }
    return Posix::WrapDescriptor(fd);
  } catch (...) {
    return OpenFailed(ERROR_NOT_ENOUGH_MEMORY);
  }
}

HANDLE OpenDirectoryAtW(HANDLE directory, const char16_t* name) noexcept {
  if (Check("CreateFile")) return INVALID_HANDLE_VALUE;
  try {
    int parent = Descriptor(directory);
    std::string native;
    if (parent < 0 || !EntryName(name, native)) return INVALID_HANDLE_VALUE;
    // O_NOFOLLOW is always set here, so a link inside the tree is never entered.
    int fd = ::openat(parent, native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      int error = errno;
      if (error == ENOENT) return OpenFailed(ERROR_FILE_NOT_FOUND);
      if (error == ENOTDIR || error == ELOOP) return OpenFailed(NotADirectory(parent, native.c_str(), false));
      return OpenFailed(Win32ErrorFromErrno(error));
    }
    return Posix::WrapDescriptor(fd);
  } catch (...) {
    return OpenFailed(ERROR_NOT_ENOUGH_MEMORY);
  }
}

HANDLE OpenParentDirectory(HANDLE directory) noexcept {
  if (Check("CreateFile")) return INVALID_HANDLE_VALUE;
  int fd = Descriptor(directory);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  // ".." needs no O_NOFOLLOW. At the root it names the root itself.
  int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return OpenFailed(Win32ErrorFromErrno(errno));
  return Posix::WrapDescriptor(parent);
}

BOOL ListDirectory(HANDLE directory, bool fullDetails, std::vector<DirectoryEntry>& entries, bool sorted) noexcept {
  if (Check("FindFirstFile")) return FALSE;
  try {
    entries.clear();
    int fd = Descriptor(directory);
    if (fd < 0) return FALSE;
    std::vector<Posix::NativeEntry> names;
    if (!Posix::ReadDirectory(fd, false, names, sorted)) return FailErrno(errno);
    entries.reserve(names.size());
    // Reusing `entry` after a move is sound because QueryEntry assigns a fresh DirectoryEntry
    // first.
    DirectoryEntry entry;
    for (const Posix::NativeEntry& name : names) {
      // An entry that QueryEntry cannot stat is dropped rather than failing the whole listing.
      if (Posix::QueryEntry(fd, name, fullDetails, entry)) entries.push_back(std::move(entry));
    }
    return TRUE;
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL CreateDirectoryAtW(HANDLE directory, const char16_t* name) noexcept {
  if (Check("CreateDirectory")) return FALSE;
  try {
    int fd = Descriptor(directory);
    std::string native;
    if (fd < 0 || !EntryName(name, native)) return FALSE;
    // The 0777 mode is narrowed by the process umask.
    if (::mkdirat(fd, native.c_str(), 0777) != 0) {
      if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
      if (errno == ENOENT || errno == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND);
      return FailErrno(errno);
    }
    return TRUE;
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL DeleteFileAtW(HANDLE directory, const char16_t* name) noexcept {
  if (Check("DeleteFile")) return FALSE;
  try {
    int fd = Descriptor(directory);
    std::string native;
    if (fd < 0 || !EntryName(name, native)) return FALSE;
    int rc = ::unlinkat(fd, native.c_str(), 0);
    // On EACCES the directory is made owner-writable and the unlink is tried once more.
    if (rc != 0 && errno == EACCES && MadeWritable(fd)) rc = ::unlinkat(fd, native.c_str(), 0);
    if (rc != 0) {
      // Unlinking a directory fails with EISDIR on Linux and may fail with EPERM elsewhere. A
      // re-stat maps either case to ERROR_ACCESS_DENIED only when the entry really is a directory.
      if (errno == EISDIR || errno == EPERM) {
        struct stat st;
        if (::fstatat(fd, native.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
          return Fail(ERROR_ACCESS_DENIED);
        }
      }
      if (errno == ENOENT) return Fail(ERROR_FILE_NOT_FOUND);
      return FailErrno(errno);
    }
    return TRUE;
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL RemoveDirectoryAtW(HANDLE directory, const char16_t* name) noexcept {
  if (Check("RemoveDirectory")) return FALSE;
  try {
    int fd = Descriptor(directory);
    std::string native;
    if (fd < 0 || !EntryName(name, native)) return FALSE;
    int rc = ::unlinkat(fd, native.c_str(), AT_REMOVEDIR);
    if (rc != 0 && errno == EACCES && MadeWritable(fd)) rc = ::unlinkat(fd, native.c_str(), AT_REMOVEDIR);
    if (rc != 0) {
      // POSIX allows either ENOTEMPTY or EEXIST for a non-empty directory.
      if (errno == ENOTEMPTY || errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
      if (errno == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
      if (errno == ENOTDIR) return Fail(ERROR_DIRECTORY);
      // EBUSY, for example on a directory in use as a mount point, becomes ERROR_ACCESS_DENIED.
      if (errno == EBUSY) return Fail(ERROR_ACCESS_DENIED);
      return FailErrno(errno);
    }
    return TRUE;
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL CopyFileAtW(HANDLE fromDirectory, const char16_t* name, HANDLE toDirectory, const char16_t* toName,
                 BOOL failIfExists) noexcept {
  if (Check("CopyFile")) return FALSE;
  try {
    int from = Descriptor(fromDirectory);
    int to = Descriptor(toDirectory);
    std::string fromNative, toNative;
    // Both handles and both names are validated before any copying starts.
    if (from < 0 || to < 0 || !EntryName(name, fromNative) || !EntryName(toName, toNative)) return FALSE;
    return Posix::CopyEntry(from, fromNative, to, toNative, failIfExists != FALSE, true);
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

}  // namespace Platform
