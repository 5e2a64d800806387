// Platform service: directory trees through open directory handles.
//
// Removing, copying, counting, sizing and walking a tree must not be steered out of the tree by a
// folder that someone swaps for a symbolic link (or a junction) while the operation runs, and the
// depth of a tree must not be limited by the length of a path. So tree operations never name an
// entry by its full path: they open the top of the tree once, then open each subdirectory
// relative to its parent's handle without following links, and list, create, copy and delete
// entries relative to an open directory handle. An entry that is a link is opened, listed and
// deleted as the link itself, never as what it points to.
//
// The handles are HANDLEs of this layer: CloseHandle closes them and GetFileInformationByHandle
// identifies the directory (volume serial number and file index), which is how a caller checks
// that a directory reopened by OpenParentDirectory is the one it left.
//
// Names are single entry names in the library's form (see platform/PathMap.h for the mapping of
// native names); a name holding a separator, "." or ".." fails with ERROR_INVALID_NAME (123).
// Every function checks the fault-injection switch under the Win32 name given in its comment.
//
// What a backend provides:
//   POSIX: open / openat with O_DIRECTORY | O_NOFOLLOW, the listing through fdopendir on a
//     duplicate of the handle, fstatat with AT_SYMLINK_NOFOLLOW, unlinkat (AT_REMOVEDIR for
//     directories), mkdirat, openat / linkat / renameat for file copies, readlinkat / symlinkat
//     for links, and openat(handle, "..") for the parent.
//   Win32: NtCreateFile with ObjectAttributes.RootDirectory set to the parent's handle and
//     FILE_OPEN_REPARSE_POINT | FILE_DIRECTORY_FILE (CreateFileW with FILE_FLAG_BACKUP_SEMANTICS
//     | FILE_FLAG_OPEN_REPARSE_POINT for the top), refusing to descend into any reparse point
//     (symbolic link or junction); the listing through GetFileInformationByHandleEx
//     (FileIdBothDirectoryInfo) on the handle; deletion by opening the entry relative to its
//     parent with DELETE access and FILE_OPEN_REPARSE_POINT and setting FileDispositionInfo(Ex)
//     on that handle (clearing FILE_ATTRIBUTE_READONLY through the same handle first);
//     creation and file copies relative to the parent's handle (a copy goes to a temporary name
//     and is renamed over the destination with FileRenameInfo); the parent through
//     GetFinalPathNameByHandleW without its last name, opened with FILE_FLAG_OPEN_REPARSE_POINT.
#pragma once

#include <string>
#include <vector>

#include "owutils/WinTypes.h"

namespace Platform {

// One entry of a directory listing ("." and ".." are never listed).
struct DirectoryEntry {
  std::u16string name;
  // As in find data: FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_READONLY,
  // FILE_ATTRIBUTE_REPARSE_POINT for a link (with FILE_ATTRIBUTE_DIRECTORY when it points at a
  // directory), FILE_ATTRIBUTE_NORMAL for a file with none of these.
  DWORD attributes = 0;
  // The rest only with full details: size (0 for directories), times, the reparse tag of a link.
  ULONGLONG size = 0;
  FILETIME creationTime{};
  FILETIME lastAccessTime{};
  FILETIME lastWriteTime{};
  DWORD reparseTag = 0;
};

// OpenDirectoryW ("CreateFile"): opens the directory `path` (a library path, mapped as every
// path is). With `followLink` false a final name that is a link is not followed and fails with
// ERROR_CANT_RESOLVE_FILENAME (1921). A path that is no directory fails with ERROR_DIRECTORY
// (267), a missing one with ERROR_PATH_NOT_FOUND (3).
HANDLE OpenDirectoryW(const char16_t* path, bool followLink) noexcept;

// OpenDirectoryAtW ("CreateFile"): opens the subdirectory `name` of `directory`, never following
// a link: a link fails with ERROR_CANT_RESOLVE_FILENAME, anything else that is no directory with
// ERROR_DIRECTORY, a missing entry with ERROR_FILE_NOT_FOUND (2).
HANDLE OpenDirectoryAtW(HANDLE directory, const char16_t* name) noexcept;

// OpenParentDirectory ("CreateFile"): the directory that holds `directory`. The caller compares
// its identity with the one it expects (a tree changed under the caller then fails with
// ERROR_CANT_RESOLVE_FILENAME there, and goes nowhere else).
HANDLE OpenParentDirectory(HANDLE directory) noexcept;

// ListDirectory ("FindFirstFile"): every entry of `directory`, sorted by native name (the order
// of FindFirstFileW), or with `sorted` false in the order the file system keeps them (cheaper to
// delete in). With `fullDetails` false only names and attributes are filled, as cheaply as the
// system lists a directory (the read-only flag is then not reported). An entry removed while
// listing is left out.
BOOL ListDirectory(HANDLE directory, bool fullDetails, std::vector<DirectoryEntry>& entries,
                   bool sorted = true) noexcept;

// CreateDirectoryAtW ("CreateDirectory"): as CreateDirectoryW, for the entry `name`.
BOOL CreateDirectoryAtW(HANDLE directory, const char16_t* name) noexcept;

// DeleteFileAtW ("DeleteFile"): deletes the entry `name` that is not a directory: a file (also a
// read-only one: a tree removal clears the flag first) or a link (also a link to a directory).
// A directory fails with ERROR_ACCESS_DENIED (5), as DeleteFileW.
BOOL DeleteFileAtW(HANDLE directory, const char16_t* name) noexcept;

// RemoveDirectoryAtW ("RemoveDirectory"): removes the empty subdirectory `name` (never a link:
// ERROR_DIRECTORY); ERROR_DIR_NOT_EMPTY (145) when it holds entries.
BOOL RemoveDirectoryAtW(HANDLE directory, const char16_t* name) noexcept;

// CopyFileAtW ("CopyFile", and "WriteFile" before each megabyte it writes): copies the entry
// `name` of `fromDirectory` to `toName` in `toDirectory`, as CopyFileExW does for a pair of
// paths: a file's content, read-only attribute and last-write time, or, when the entry is a
// link, the link itself. An existing destination is replaced unless `failIfExists`
// (ERROR_FILE_EXISTS, 80); a directory in its place fails with ERROR_ACCESS_DENIED; the
// destination being the source itself fails with ERROR_SHARING_VIOLATION (32). The copy is
// made under a temporary name beside the destination and renamed over it once complete: a
// failure leaves the old destination (or none) as it was.
BOOL CopyFileAtW(HANDLE fromDirectory, const char16_t* name, HANDLE toDirectory, const char16_t* toName,
                 BOOL failIfExists) noexcept;

}  // namespace Platform
