// Tree operations through directory handles (platform/DirectoryHandles.h), shared by the
// removal, copy, count, size and walk of Directories.
//
// A walk opens the top of its tree once and every directory below relative to its parent's
// handle, never through a link, so a folder swapped for a link while it runs cannot lead it out
// of the tree. Depth is not limited by path length nor by the number of handles a process may
// hold: only the deepest DirectoryChain::kOpenLimit directories keep their handles open; going
// back up to one whose handle was closed reopens it as the parent of the directory below and
// checks by identity (volume and file index) that it is the directory that was left. A tree
// changed so that this check fails ends the walk with ERROR_CANT_RESOLVE_FILENAME; the walk never
// goes on somewhere else.
#pragma once

#include <string>
#include <vector>

#include "FileSystem/FileSystemInternal.h"
#include "owutils/CString.h"
#include "platform/DirectoryHandles.h"

namespace FileSystemInternal {

// Owns one handle of the platform layer.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : m_handle(handle) {}
  Handle(Handle&& other) noexcept : m_handle(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  bool IsValid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return m_handle; }
  HANDLE Release() {
    HANDLE handle = m_handle;
    m_handle = INVALID_HANDLE_VALUE;
    return handle;
  }
  // Closes the handle, keeping the thread's last error.
  void Close();

 private:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// The identity of an open handle; false when it cannot be read.
bool GetIdentity(HANDLE handle, Identity& identity);

// The directories from a top down to the current one, each entered through its parent's handle.
class DirectoryChain {
 public:
  static constexpr size_t kOpenLimit = 24;
  // Starts at `top`. False (last error set) when its identity cannot be read.
  bool Start(Handle top);
  // Makes the subdirectory `name` of the current directory current (never through a link).
  // False with the last error of OpenDirectoryAtW; the chain is unchanged.
  bool Enter(const char16_t* name);
  // Makes the parent of the current directory current again. False with the last error
  // (ERROR_CANT_RESOLVE_FILENAME when it is no longer the directory that was left).
  bool Leave();
  HANDLE Current() const { return m_links.back().handle.Get(); }
  const Identity& CurrentIdentity() const { return m_links.back().identity; }
  size_t Depth() const { return m_links.size(); }

 private:
  bool Push(Handle handle);
  struct Link {
    Handle handle;
    Identity identity;
  };
  std::vector<Link> m_links;
};

// A depth-first walk: each directory is listed when it is entered, and its entries come in the
// listing's order.
class TreeWalk {
 public:
  // `sorted`: entries in name order (else in the file system's order, for removals).
  explicit TreeWalk(bool fullDetails, bool sorted = true) : m_full(fullDetails), m_sorted(sorted) {}
  // Starts at `top` and lists it. False with the last error.
  bool Start(Handle top);
  // The next entry of the current directory; null at its end.
  const Platform::DirectoryEntry* Next();
  enum class Entered { kYes, kExcluded, kFailed };
  // Enters the directory `name` of the current directory and lists it; kExcluded (not entered)
  // when it is the directory `excluded`; kFailed with the last error.
  Entered Enter(const std::u16string& name, const Identity* excluded = nullptr);
  // Leaves the current directory for its parent; `name` receives the left directory's name.
  bool Leave(std::u16string& name);
  HANDLE Current() const { return m_chain.Current(); }
  size_t Depth() const { return m_chain.Depth(); }
  // `top` followed by the names of the directories entered and `name` (when given), joined by
  // backslashes: the entry's path in the library's form, for messages.
  CString PathOf(const CString& top, const std::u16string* name = nullptr) const;

 private:
  struct Level {
    std::u16string name;
    std::vector<Platform::DirectoryEntry> entries;
    size_t next = 0;
  };
  bool List(std::u16string name);
  DirectoryChain m_chain;
  std::vector<Level> m_levels;
  bool m_full;
  bool m_sorted;
};

inline bool IsLinkAttributes(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
// A directory to descend into: a real directory, not a link to one.
inline bool IsTreeDirectory(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !IsLinkAttributes(attributes);
}

// What failed in a tree operation: the error, the platform function and the entry's path.
struct TreeFailure {
  DWORD error = ERROR_SUCCESS;
  const char16_t* function = u"";
  CString path;
  CString destination;  // copies: the destination entry
  CString directory;    // copies: the source and destination directories holding the entry,
  CString destinationDirectory;  // when below the top
};

// Removes the entries of the open directory `top` (path `topPath`, for messages) whose names
// match `pattern` (platform/Wildcards.h), subdirectories with all they hold. With
// `stopAtFailure` the first failure ends the removal and is described in `failure`; without,
// what cannot be removed is left and the rest goes. True when nothing failed.
bool RemoveEntries(Handle top, const CString& topPath, const std::u16string& pattern, bool stopAtFailure,
                   TreeFailure& failure);

// Copies everything below the open directory `source` into the open directory `destination`:
// subdirectories are created, files and links copied (an existing file replaced), a directory
// that is the destination itself skipped. Stops at the first failure. Paths for messages.
bool CopyEntries(Handle source, const CString& sourcePath, Handle destination, const CString& destinationPath,
                 TreeFailure& failure);

}  // namespace FileSystemInternal
