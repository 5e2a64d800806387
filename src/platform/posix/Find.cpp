// POSIX backend: searching a directory (see platform/Files.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/FaultInjection.h"
#include "platform/Files.h"
#include "platform/Wildcards.h"
#include "platform/posix/FileCommon.h"
#include "platform/posix/NativeText.h"

namespace Platform {
namespace {

using FaultInjection::Check;
using Posix::Fail;

class FindObject : public HandleObject {
 public:
  // The descriptor is closed here only if Close has not already released it, so it is never closed
  // twice.
  ~FindObject() override {
    if (m_directory >= 0) Close();
  }
  bool Close() override {
    if (m_directory >= 0) ::close(m_directory);
    m_directory = -1;
    return true;
  }

  // Holds -1 while no directory is open. Close resets it to -1, so later calls and the destructor
  // do nothing.
  int m_directory = -1;
  std::vector<Posix::NativeEntry> m_entries;
  bool m_namesAndTypes = false;
  // Cursor into m_entries. It only moves forward, and each entry is queried at most once.
  size_t m_next = 0;
};

// Returns null for null, INVALID_HANDLE_VALUE, invalidated objects, or handles of another kind
// (the dynamic_cast fails). The callers turn that into ERROR_INVALID_HANDLE.
FindObject* AsFind(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  auto* object = static_cast<HandleObject*>(handle);
  if (!object->IsValid()) return nullptr;
  return dynamic_cast<FindObject*>(object);
}

void Fill(const DirectoryEntry& entry, WIN32_FIND_DATAW* data) {
  // Zeroing first clears every field not set below and terminates cFileName, because at most
  // MAX_PATH - 1 units are copied into it.
  std::memset(data, 0, sizeof *data);
  data->dwFileAttributes = entry.attributes;
  data->ftCreationTime = entry.creationTime;
  data->ftLastAccessTime = entry.lastAccessTime;
  data->ftLastWriteTime = entry.lastWriteTime;
  // The 64-bit size is split in two halves; for example, 0x100000002 gives high 1 and low 2.
  data->nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(entry.size & 0xFFFFFFFFu);
  data->dwReserved0 = entry.reparseTag;
  // A native name has at most 255 bytes, so its library form fits.
  size_t n = std::min(entry.name.size(), static_cast<size_t>(MAX_PATH - 1));
  std::memcpy(data->cFileName, entry.name.data(), n * sizeof(char16_t));
}

// Delivers the next entry that still exists.
bool NextEntry(FindObject* find, WIN32_FIND_DATAW* data) {
  DirectoryEntry entry;
  while (find->m_next < find->m_entries.size()) {
    // m_next advances before the query, so an entry that fails (for example, one removed since the
    // listing) is skipped for good. The third argument is true unless the names-and-types level
    // was requested.
    if (Posix::QueryEntry(find->m_directory, find->m_entries[find->m_next++], !find->m_namesAndTypes, entry)) {
      Fill(entry, data);
      return true;
    }
  }
  return false;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// True when the pattern's characters other than the wildcards may stand in a name.
bool ValidPattern(const std::u16string& pattern) {
  for (char16_t c : pattern) {
    if (c != u'*' && c != u'?' && Posix::IsForbiddenInName(c)) return false;
  }
  return true;
}

HANDLE FindFirst(const char16_t* pattern, WIN32_FIND_DATAW* data, bool namesAndTypes) {
  if (data == nullptr || pattern == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // The last name is matched in the library's form, against the library's form of each entry:
  // the directory before it is mapped as any path.
  std::u16string text(pattern);
  // Moves back to just past the last separator. For "C:\dir\*.txt" this stops at 7, giving
  // directory "C:\dir\" (trimmed to "C:\dir") and last "*.txt".
  size_t separator = text.size();
  while (separator > 0 && !IsSeparator(text[separator - 1])) --separator;
  std::u16string directory;
  if (separator > 0) {
    directory = text.substr(0, separator);
    // Keep the separator after a drive ("C:\") or a long prefix ("\\?\"): it names a root.
    if (directory.size() > 1 && directory[directory.size() - 2] != u':' && directory[directory.size() - 2] != u'?') {
      directory.pop_back();
    }
  } else if (text.size() >= 2 && text[1] == u':') {
    directory = text.substr(0, 2) + u"\\";
    separator = 2;
  } else {
    directory = u".";
  }
  std::u16string last = text.substr(separator);
  // A pattern ending in a separator, such as "dir\", leaves no name to match.
  if (last.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string nativeDirectory;
  if (!Posix::Map(directory.c_str(), nativeDirectory)) return INVALID_HANDLE_VALUE;
  const bool wildcards = HasWildcards(last);
  std::string single;
  // A wildcard pattern is only checked for forbidden characters. A literal name must convert to
  // its native form, which is kept in single.
  if (wildcards ? !ValidPattern(last) : !Posix::NameToNative(last, single)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  auto* find = new (std::nothrow) FindObject();
  if (find == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  find->m_namesAndTypes = namesAndTypes;
  // One name needs no listing, nor the right to list.
  find->m_directory = ::open(nativeDirectory.c_str(), (wildcards ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC);
  if (find->m_directory < 0) {
    int error = errno;
    delete find;
    // A missing directory part is reported as a path error rather than a file error.
    SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(error));
    return INVALID_HANDLE_VALUE;
  }
  if (!wildcards) {
    // DT_UNKNOWN leaves existence to the query in NextEntry. A missing name then fails at the
    // check below.
    find->m_entries.push_back(Posix::NativeEntry{single, DT_UNKNOWN});
  } else {
    std::vector<Posix::NativeEntry> entries;
    if (!Posix::ReadDirectory(find->m_directory, true, entries)) {
      int error = errno;
      delete find;
      SetLastError(Win32ErrorFromErrno(error));
      return INVALID_HANDLE_VALUE;
    }
    for (Posix::NativeEntry& entry : entries) {
      // Each native name is converted to the library's form before it is compared with the
      // pattern.
      if (WildcardMatch(last, Posix::NameFromNative(entry.name))) find->m_entries.push_back(std::move(entry));
    }
  }
  // No match that still exists: the object and its descriptor are released here.
  if (!NextEntry(find, data)) {
    delete find;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<HandleObject*>(find);
}

}  // namespace

HANDLE FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data) noexcept {
  if (Check("FindFirstFile")) return INVALID_HANDLE_VALUE;
  // These entry points are noexcept, so any exception (such as an allocation failure while
  // building strings) becomes ERROR_NOT_ENOUGH_MEMORY.
  try {
    return FindFirst(pattern, data, false);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
}

HANDLE FindFirstFileExW(const char16_t* pattern, int infoLevel, WIN32_FIND_DATAW* data, int searchOp, void* filter,
                        DWORD) noexcept {
  if (Check("FindFirstFile")) return INVALID_HANDLE_VALUE;
  bool known = infoLevel == FindExInfoStandard || infoLevel == FindExInfoBasic || infoLevel == kFindExInfoNamesAndTypes;
  // Only name-match searches without a filter are accepted. The trailing flags argument is
  // ignored.
  if (!known || searchOp != FindExSearchNameMatch || filter != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  try {
    return FindFirst(pattern, data, infoLevel == kFindExInfoNamesAndTypes);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
}

BOOL FindNextFileW(HANDLE handle, WIN32_FIND_DATAW* data) noexcept {
  if (Check("FindNextFile")) return FALSE;
  FindObject* find = AsFind(handle);
  if (find == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (data == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  try {
    // Once the entries are exhausted, every further call fails with ERROR_NO_MORE_FILES.
    if (!NextEntry(find, data)) return Fail(ERROR_NO_MORE_FILES);
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  return TRUE;
}

BOOL FindClose(HANDLE handle) noexcept {
  if (Check("FindClose")) return FALSE;
  FindObject* find = AsFind(handle);
  if (find == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // The destructor closes the directory descriptor.
  delete find;
  return TRUE;
}

}  // namespace Platform
