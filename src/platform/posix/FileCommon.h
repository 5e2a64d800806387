// POSIX backend, internal: what the file services share (errors, times, attributes, the file
// object's descriptor and the copy of one entry).
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "owutils/WinTypes.h"
#include "platform/DirectoryHandles.h"

namespace Platform::Posix {

// Set the last error and return FALSE.
BOOL Fail(DWORD error);
BOOL FailErrno(int error);

// The missing-path error of Win32: 2 when the directory of the path exists, 3 when not.
DWORD MissingError(const std::string& native);

// Sets the last error for a failed call on `native`, telling 2 from 3 for a missing path.
void SetPathError(int error, const std::string& native);

// The library path `path` as a native one (platform/PathMap.h); false with the last error set.
bool Map(const char16_t* path, std::string& native, bool wildcards = false);

FILETIME ToFileTime(const struct timespec& ts);
struct timespec FromFileTime(const FILETIME& ft);
// No birth time in stat: the earlier of the change and modification times stands in.
FILETIME CreationTime(const struct stat& st);

// The Win32 attributes of what `st` describes (see platform/Files.h).
DWORD AttributesOf(const struct stat& st, bool linkToDirectory);

// lstat with the attributes of a Win32 query; a link is looked through only to learn whether it
// points at a directory.
bool QueryPath(const std::string& native, struct stat& st, DWORD& attributes);

// The descriptor of a file or directory handle of this layer, or -1 (Files.cpp).
int DescriptorOf(HANDLE handle) noexcept;
// A handle of this layer owning `fd`; INVALID_HANDLE_VALUE (and `fd` closed) when out of memory.
HANDLE WrapDescriptor(int fd) noexcept;

// Copies the entry `from` of the directory `fromDirectory` to `to` in `toDirectory` (AT_FDCWD
// and whole paths work too): content, permissions (so the read-only attribute) and times, or,
// with `copyLink`, a link as a link. Written under a temporary name beside the destination and
// renamed over it once complete. The errors of CopyFileW (platform/Files.h). Copy.cpp.
BOOL CopyEntry(int fromDirectory, const std::string& from, int toDirectory, const std::string& to, bool failIfExists,
               bool copyLink);

// One name read from a directory, with its type as readdir gives it (DT_UNKNOWN when not known).
struct NativeEntry {
  std::string name;
  unsigned char type;
  bool operator<(const NativeEntry& other) const { return name < other.name; }
};

// The entries of the open directory `fd`, sorted by name unless `sorted` is false; with `dots`,
// "." and ".." too. The descriptor's own position is not relied on. False with errno set.
// DirectoryHandles.cpp.
bool ReadDirectory(int fd, bool dots, std::vector<NativeEntry>& entries, bool sorted = true);

// The library name and attributes of the entry `native` of the directory `fd` (never following
// it, except to learn whether a link points at a directory); with `full` also size, times and
// the read-only flag. False when the entry is gone. DirectoryHandles.cpp.
bool QueryEntry(int fd, const NativeEntry& native, bool full, DirectoryEntry& entry);

}  // namespace Platform::Posix
