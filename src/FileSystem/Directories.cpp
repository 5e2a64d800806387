// Directories: directory paths, the current directory, chains, deletion, copy and walks.
#include "owutils/Directories.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "FileSystem/FileSystemInternal.h"
#include "FileSystem/Trees.h"
#include "owutils/Exceptions.h"
#include "owutils/Files.h"
#include "owutils/Paths.h"
#include "platform/Errors.h"
#include "platform/DirectoryHandles.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace Directories {
namespace {

// True only for the exact names "." and ".." in a zero-terminated string, so "..a" or ".x" return
// false.
bool IsDots(const char16_t* name) {
  return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}

// Substitutes the path's text for the format's %s through CString::Format, as used for the
// FileSystemException messages below.
CString FormatPath(const char16_t* format, const CString& path) {
  CString text;
  text.Format(format, path.GetString());
  return text;
}

}  // namespace

// --- Path text --------------------------------------------------------------------------------

void AddTrailingBackslash(CString& strDirectory) {
  // The last character is indexed, so the text must not be empty; "C:\a" becomes "C:\a\", while
  // "C:\a\" is left as it is.
  PRECONDITION(!strDirectory.IsEmpty());
  if (strDirectory[strDirectory.GetLength() - 1] != u'\\') strDirectory += u'\\';
}

CString RemoveTrailingBackslash(const CString& strDirectory) {
  PRECONDITION(!strDirectory.IsEmpty());
  // Drops one backslash only: "C:\" gives "C:" and "\" gives empty text, which Exists handles.
  if (strDirectory[strDirectory.GetLength() - 1] == u'\\') return strDirectory.Left(strDirectory.GetLength() - 1);
  return strDirectory;
}

bool IsRoot(const CString& strPath) {
  PRECONDITION(!strPath.IsEmpty());
  CHECKPOINT_TRY
    CString path(strPath);
    AddTrailingBackslash(path);
    // A backslash is added first so that "C:" and "C:\" both compare against the root length; the
    // path is a root when that length covers all of it.
    return Paths::GetRootLength(path) == path.GetLength();
  CHECKPOINT_CATCH
}

CString GetParentDirectory(const CString& strFileName) {
  PRECONDITION(!strFileName.IsEmpty());
  CHECKPOINT_TRY
    CString path(strFileName);
    AddTrailingBackslash(path);
    // A root is returned with its trailing backslash; for "C:\a\b" the cut below gives "C:\a", and
    // a bare name with no backslash comes back unchanged.
    if (IsRoot(path)) return path;
    path = path.Left(path.GetLength() - 1);
    int last = path.ReverseFind(u'\\');
    return last == -1 ? path : path.Left(last);
  CHECKPOINT_CATCH
}

CString GetContainingPath(const CString& strPath) {
  CHECKPOINT_TRY
    if (IsRoot(strPath)) return CString();
    int last = strPath.ReverseFind(u'\\');
    return last == -1 ? strPath : strPath.Left(last);
  CHECKPOINT_CATCH
}

CString GetDirectoryName(const CString& strDirectory) {
  PRECONDITION(!strDirectory.IsEmpty());
  CHECKPOINT_TRY
    if (IsRoot(strDirectory)) THROW_AT(FileSystemException(u"Directory is a root path"));
    CString directory = RemoveTrailingBackslash(strDirectory);
    int last = directory.ReverseFind(u'\\');
    return last == -1 ? directory : directory.Mid(last + 1);
  CHECKPOINT_CATCH
}

CString GetDrive(const CString& strDirectory) {
  PRECONDITION(!strDirectory.IsEmpty());
  int colon = strDirectory.Find(u':');
  // Returns the text before the first colon without the colon: "C:\x" gives "C", and text with no
  // colon gives empty text.
  return colon == -1 ? CString() : strDirectory.Left(colon);
}

CString StripDrive(const CString& strDirectory) {
  PRECONDITION(!strDirectory.IsEmpty());
  CString directory = RemoveTrailingBackslash(strDirectory);
  int first = directory.Find(u'\\');
  // Keeps everything from the first backslash: "C:\a\b\" gives "\a\b"; text with no backslash is
  // returned whole.
  return first == -1 ? directory : directory.Mid(first);
}

bool IsDotsName(const CString& strDirectory) {
  PRECONDITION(!strDirectory.IsEmpty());
  return IsDots(strDirectory.GetString());
}

// --- Current directory ------------------------------------------------------------------------

CString GetCurrentDirectory() {
  // Asked with a zero-length buffer, the call returns the size it needs; the buffer gets one spare
  // character.
  DWORD size = Platform::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) THROW_AT(LumoException::Win32Error(u"GetCurrentDirectory"));
  std::vector<char16_t> buffer(size + 1, 0);
  DWORD length = Platform::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  // A result at or beyond the buffer size means the directory outgrew the buffer between the two
  // calls; it is reported as ERROR_INSUFFICIENT_BUFFER rather than as a truncated path.
  if (length == 0 || length >= buffer.size()) {
    if (length != 0) Platform::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    THROW_AT(LumoException::Win32Error(u"GetCurrentDirectory"));
  }
  CHECKPOINT_TRY
    return Paths::ToLongPath(CString(buffer.data(), static_cast<int>(length)));
  CHECKPOINT_CATCH
}

void SetCurrentDirectory(const CString& path) {
  try {
    // This throw is caught just below, so every failure reaches the caller as
    // UnableToSetWorkingDirectory with the platform error as its cause.
    if (!Platform::SetCurrentDirectoryW(path)) THROW_AT(LumoException::Win32Error(u"SetCurrentDirectory"));
  } catch (LumoException::Exception& e) {
    THROW_AT(UnableToSetWorkingDirectory(path.str(), e));
  }
}

ScopedCurrentDirectory::ScopedCurrentDirectory(const char16_t* pNewCwd) {
  PRECONDITION(pNewCwd != NULL);
  CHECKPOINT_TRY
    m_strSaved = GetCurrentDirectory();
    SetCurrentDirectory(pNewCwd);
    m_bRestore = true;
  CHECKPOINT_CATCH
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  if (!m_bRestore) return;
  CHECKPOINT_TRY
    if (!Platform::SetCurrentDirectoryW(m_strSaved)) THROW_AT(LumoException::Win32Error(u"SetCurrentDirectory"));
  CATCH_AND_REPORT
}

// --- Tests and creation -----------------------------------------------------------------------

bool Exists(const CString& cstrDirectory) {
  PRECONDITION(!cstrDirectory.IsEmpty());
  CHECKPOINT_TRY
    CString directory = RemoveTrailingBackslash(cstrDirectory);
    // "\" loses its only character to RemoveTrailingBackslash, so the original text is used
    // instead.
    if (directory.IsEmpty()) directory = cstrDirectory;
    // A drive root keeps its backslash: "C:" alone names no directory.
    if (directory[directory.GetLength() - 1] == u':') directory += u'\\';
    return Paths::IsDirectory(directory);
  CHECKPOINT_CATCH
}

bool HasEntries(const CString& strDirectory) {
  PRECONDITION(!strDirectory.IsEmpty());
  CHECKPOINT_TRY
    CString pattern = Paths::ToLongPath(RemoveTrailingBackslash(strDirectory) + u"\\*.*");
    WIN32_FIND_DATAW data;
    AutoFindClose find(Platform::FindFirstFileW(pattern, &data));
    // A directory that cannot be searched (missing or not accessible) counts as having no entries;
    // the first name other than "." or ".." answers true.
    if (!find.IsValid()) return false;
    do {
      if (!IsDots(Platform::FoundName(data))) return true;
    } while (Platform::FindNextFileW(find.Get(), &data));
    return false;
  CHECKPOINT_CATCH
}

bool TryCreateDirectories(const CString& cstrDirectory) {
  PRECONDITION(!cstrDirectory.IsEmpty());
  CHECKPOINT_TRY
    if (IsRoot(cstrDirectory)) {
      CString root(cstrDirectory);
      AddTrailingBackslash(root);
      return Paths::Exists(root);
    }
    CString path = Paths::ToLongPath(RemoveTrailingBackslash(cstrDirectory));
    bool isDirectory = false;
    if (Paths::Exists(path, isDirectory)) {
      // A file in the way makes the result false, and ERROR_ALREADY_EXISTS is left in the last
      // error for callers such as TryCopyDirectory.
      if (!isDirectory) Platform::SetLastError(ERROR_ALREADY_EXISTS);
      return isDirectory;
    }
    // The scan for separators starts after the root, so the root itself is never passed to
    // CreateDirectoryW.
    int position = Paths::GetRootLength(path);
    for (;;) {
      int separator = path.Find(u'\\', position);
      if (separator == -1) break;
      CString prefix = path.Left(separator);
      // Each intermediate prefix is created in turn: for "C:\a\b\c" that is "C:\a", then "C:\a\b".
      // Prefixes that already exist are accepted, and a prefix of a lone backslash is skipped.
      if (prefix != u"\\" && !Platform::CreateDirectoryW(prefix, nullptr) &&
          Platform::GetLastError() != ERROR_ALREADY_EXISTS) {
        return false;
      }
      position = separator + 1;
    }
    // The full path comes last; ERROR_ALREADY_EXISTS counts as success, so a directory appearing
    // after the existence check does not fail the call.
    return Platform::CreateDirectoryW(path, nullptr) || Platform::GetLastError() == ERROR_ALREADY_EXISTS;
  CHECKPOINT_CATCH
}

void CreateDirectories(const CString& cstrDirectory) {
  PRECONDITION(!cstrDirectory.IsEmpty());
  try {
    if (IsRoot(cstrDirectory)) {
      CString root(cstrDirectory);
      AddTrailingBackslash(root);
      if (!Paths::Exists(root)) {
        THROW_AT(FileSystemException(FormatPath(u"Cannot create root directory '%s'", cstrDirectory)));
      }
      return;
    }
    CString path = Paths::ToLongPath(RemoveTrailingBackslash(cstrDirectory));
    bool isDirectory = false;
    if (Paths::Exists(path, isDirectory)) {
      if (!isDirectory) {
        THROW_AT(FileSystemException(FormatPath(u"Cannot create directory '%s', exists as file", cstrDirectory)));
      }
      return;
    }
    int position = Paths::GetRootLength(path);
    for (;;) {
      int separator = path.Find(u'\\', position);
      // With no separator left the prefix is the whole path, so the last pass creates the final
      // component and then leaves the loop.
      CString prefix = separator == -1 ? path : path.Left(separator);
      if (prefix != u"\\" && !Platform::CreateDirectoryW(prefix, nullptr)) {
        DWORD error = Platform::GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
          THROW_AT(LumoException::Win32ErrorCode(u"CreateDirectory", static_cast<int>(error)));
        }
      }
      if (separator == -1) break;
      position = separator + 1;
    }
  } catch (FileSystemException& e) {
    // Rethrown as is, after adding this location to its history; a rethrow from a handler is not
    // caught by the sibling handler below, so it is not wrapped a second time.
    e.RecordThrow(OW_WIDE_FILE, __LINE__);
    throw;
  } catch (LumoException::Exception& e) {
    // Platform errors, for example from CreateDirectory, are wrapped in a FileSystemException
    // naming the caller's path.
    THROW_AT(FileSystemException(FormatPath(u"Cannot create directory '%s'", cstrDirectory), e));
  }
}

// --- Deletion ---------------------------------------------------------------------------------
//
// Deletion, copies and walks go through directory handles (FileSystem/Trees.h): below the
// caller's directory no entry is ever reached by its full path, so a folder swapped for a link
// while they run cannot lead them out of the tree, and depth is not limited by path length.

namespace {

using FileSystemInternal::Handle;
using FileSystemInternal::TreeFailure;
using FileSystemInternal::TreeWalk;

// The caller's directory, opened. With `followLink` false a directory that is itself a link is
// not opened (ERROR_CANT_RESOLVE_FILENAME).
Handle OpenTop(const CString& directory, bool followLink) {
  // The trailing backslash is removed before the path goes through Paths::ToLongPath.
  return Handle(Platform::OpenDirectoryW(Paths::ToLongPath(RemoveTrailingBackslash(directory)), followLink));
}

// The exception describing a failed removal inside a tree.
[[noreturn]] void ThrowRemovalFailure(const TreeFailure& failure) {
  LumoException::Win32ErrorCode cause(failure.function, static_cast<int>(failure.error));
  // A failed DeleteFile is reported as UnableToDeleteFile naming the entry, with the platform
  // error as its cause; any other failed function is thrown as the bare Win32ErrorCode.
  if (std::u16string(failure.function) == u"DeleteFile") THROW_AT(UnableToDeleteFile(failure.path.str(), cause));
  THROW_AT(cause);
}

}  // namespace

bool TryDeleteFiles(const CString& strDirectory, const CString& strFilePatternMatch) {
  PRECONDITION(!strDirectory.IsEmpty());
  PRECONDITION(!strFilePatternMatch.IsEmpty());
  CHECKPOINT_TRY
    Handle top = OpenTop(strDirectory, true);
    // A directory that cannot be opened counts as done. The RemoveEntries result is ignored, so
    // every return in this function is true.
    if (!top.IsValid()) return true;
    TreeFailure failure;
    FileSystemInternal::RemoveEntries(std::move(top), Paths::ToLongPath(strDirectory), strFilePatternMatch.str(), false,
                                      failure);
    return true;
  CHECKPOINT_CATCH
}

void DeleteFiles(const CString& strDirectory, const CString& strFilePatternMatch) {
  PRECONDITION(!strDirectory.IsEmpty());
  PRECONDITION(!strFilePatternMatch.IsEmpty());
  try {
    Handle top = OpenTop(strDirectory, true);
    // A missing directory is not an error here. Any failure, including one from
    // ThrowRemovalFailure, ends up wrapped in UnableToDeleteFiles naming the pattern and the
    // directory.
    if (!top.IsValid()) return;
    TreeFailure failure;
    if (!FileSystemInternal::RemoveEntries(std::move(top), Paths::ToLongPath(strDirectory), strFilePatternMatch.str(),
                                           true, failure)) {
      ThrowRemovalFailure(failure);
    }
  } catch (LumoException::Exception& e) {
    THROW_AT(UnableToDeleteFiles(strFilePatternMatch.str(), strDirectory.str(), e));
  }
}

bool TryRemoveDirectory(const CString& strDirectory) {
  PRECONDITION(!strDirectory.IsEmpty());
  CHECKPOINT_TRY
    if (Platform::RemoveDirectoryW(Paths::ToLongPath(RemoveTrailingBackslash(strDirectory)))) return true;
    // A missing path counts as removed.
    return Platform::GetLastError() == ERROR_PATH_NOT_FOUND;
  CHECKPOINT_CATCH
}

bool TryRemoveDirectoryTree(const CString& strDirectory) {
  PRECONDITION(!strDirectory.IsEmpty());
  CHECKPOINT_TRY
    // A directory that is itself a link is not opened: it loses the link only.
    Handle top = OpenTop(strDirectory, false);
    if (top.IsValid()) {
      TreeFailure failure;
      // The result of emptying is ignored; the final removal decides the answer, so leftovers make
      // it false.
      FileSystemInternal::RemoveEntries(std::move(top), Paths::ToLongPath(strDirectory), u"*.*", false, failure);
    }
    return TryRemoveDirectory(strDirectory);
  CHECKPOINT_CATCH
}

void RemoveDirectoryTree(const CString& strDirectory) {
  PRECONDITION(!strDirectory.IsEmpty());
  try {
    CString path = Paths::ToLongPath(RemoveTrailingBackslash(strDirectory));
    Handle top = OpenTop(strDirectory, false);
    // When the top is a link or cannot be opened, no entries are removed and only RemoveDirectoryW
    // runs, so a link loses just itself.
    if (top.IsValid()) {
      try {
        TreeFailure failure;
        if (!FileSystemInternal::RemoveEntries(std::move(top), path, u"*.*", true, failure)) {
          ThrowRemovalFailure(failure);
        }
      } catch (LumoException::Exception& e) {
        THROW_AT(UnableToDeleteFiles(u"*.*", strDirectory.str(), e));
      }
    }
    // Failures of the entries arrive as UnableToDeleteFiles("*.*"); these and a failed removal are
    // then wrapped in UnableToDeleteDirectory.
    if (!Platform::RemoveDirectoryW(path)) THROW_AT(LumoException::Win32Error(u"RemoveDirectory"));
  } catch (LumoException::Exception& e) {
    THROW_AT(UnableToDeleteDirectory(strDirectory.str(), e));
  }
}

// --- Copy and walk ----------------------------------------------------------------------------

DWORD TryCopyDirectory(const CString& cstrSourceDirectory, const CString& cstrDestinationDirectory) {
  PRECONDITION(!cstrSourceDirectory.IsEmpty());
  PRECONDITION(!cstrDestinationDirectory.IsEmpty());
  CHECKPOINT_TRY
    CString source = Paths::ToLongPath(RemoveTrailingBackslash(cstrSourceDirectory));
    CString destination = Paths::ToLongPath(RemoveTrailingBackslash(cstrDestinationDirectory));
    if (!TryCreateDirectories(destination)) {
      DWORD error = Platform::GetLastError();
      // TryCreateDirectories can fail without a last error set; ERROR_CANNOT_MAKE stands in so the
      // result never reads as ERROR_SUCCESS.
      return error != ERROR_SUCCESS ? error : static_cast<DWORD>(ERROR_CANNOT_MAKE);
    }
    Handle to(Platform::OpenDirectoryW(destination, true));
    if (!to.IsValid()) return Platform::GetLastError();
    Handle from(Platform::OpenDirectoryW(source, true));
    // An unreadable source still leaves the destination created.
    if (!from.IsValid()) return ERROR_SUCCESS;  // nothing to copy
    TreeFailure failure;
    if (!FileSystemInternal::CopyEntries(std::move(from), source, std::move(to), destination, failure)) {
      return failure.error;
    }
    return ERROR_SUCCESS;
  CHECKPOINT_CATCH
}

void CopyDirectory(const CString& strSourceDirectoryIn, const CString& strDestinationDirectoryIn) {
  PRECONDITION(!strSourceDirectoryIn.IsEmpty());
  PRECONDITION(!strDestinationDirectoryIn.IsEmpty());
  try {
    CString source = RemoveTrailingBackslash(strSourceDirectoryIn);
    CString destination = RemoveTrailingBackslash(strDestinationDirectoryIn);
    CreateDirectories(destination);
    Handle from(Platform::OpenDirectoryW(Paths::ToLongPath(source), true));
    // Unlike TryCopyDirectory, an unopenable source is an error here, reported under the name
    // "FindFirstFile".
    if (!from.IsValid()) THROW_AT(LumoException::Win32Error(u"FindFirstFile"));
    Handle to(Platform::OpenDirectoryW(Paths::ToLongPath(destination), true));
    if (!to.IsValid()) THROW_AT(LumoException::Win32Error(u"CreateDirectory"));
    TreeFailure failure;
    if (!FileSystemInternal::CopyEntries(std::move(from), source, std::move(to), destination, failure)) {
      // What failed, wrapped as a copy of a file, and as the copy of the directory holding it
      // when that lies below the caller's.
      LumoException::Win32ErrorCode error(failure.function, static_cast<int>(failure.error));
      // Both branches throw, so the lambda never returns.
      auto wrapInDirectory = [&](LumoException::Exception& cause) {
        if (failure.directory.IsEmpty()) THROW_AT(cause);
        THROW_AT(UnableToCopyDirectory(failure.directory.str(), failure.destinationDirectory.str(), cause));
      };
      if (std::u16string(failure.function) == u"CopyFile") {
        UnableToCopyFile file(Paths::ToLongPath(failure.path).str(), Paths::ToLongPath(failure.destination).str(),
                              error);
        wrapInDirectory(file);
      }
      // Reached only when the failed function is not CopyFile. A file failing in a subdirectory
      // ends up as three layers: the file, its directory, then the caller's pair from the outer
      // catch.
      wrapInDirectory(error);
    }
  } catch (LumoException::Exception& e) {
    THROW_AT(UnableToCopyDirectory(strSourceDirectoryIn.str(), strDestinationDirectoryIn.str(), e));
  }
}

namespace {

void Fill(const Platform::DirectoryEntry& entry, WIN32_FIND_DATAW& data) {
  // Zeroing leaves every field not copied at zero and guarantees the name's terminator, since at
  // most MAX_PATH - 1 characters are copied.
  std::memset(&data, 0, sizeof data);
  data.dwFileAttributes = entry.attributes;
  data.ftCreationTime = entry.creationTime;
  data.ftLastAccessTime = entry.lastAccessTime;
  data.ftLastWriteTime = entry.lastWriteTime;
  data.nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(entry.size & 0xFFFFFFFFu);
  // The reparse tag goes in dwReserved0, where FindFirstFileW reports it for reparse points.
  data.dwReserved0 = entry.reparseTag;
  size_t n = std::min(entry.name.size(), static_cast<size_t>(MAX_PATH - 1));
  std::memcpy(data.cFileName, entry.name.data(), n * sizeof(char16_t));
}

// The walk of Enumerate, CountEntries and GetTreeSize: pre-order, never into links.
// `visit`(entry, path) returns false to stop; `path` is the entry's path (Combine of its
// directory and its name) when `withPaths`, else empty. A walk that cannot find its way back up
// (the tree changed under it) raises Win32ErrorCode naming "FindNextFile", never a short answer.
template <typename Visit>
void WalkTree(const CString& strDir, bool fullDetails, bool recursive, bool withPaths, bool& stop, Visit visit) {
  Handle top(Platform::OpenDirectoryW(strDir, true));
  // An unopenable top, or a walk that cannot start, ends quietly with nothing visited.
  if (!top.IsValid()) return;
  TreeWalk walk(fullDetails);
  if (!walk.Start(std::move(top))) return;
  std::u16string path = withPaths ? strDir.str() : std::u16string();
  // One saved path length per directory entered, used to cut the path back on leaving it.
  std::vector<size_t> lengths;
  // stop is shared with the caller: if it is already true nothing is visited, and it is set here
  // when visit declines.
  while (!stop) {
    const Platform::DirectoryEntry* entry = walk.Next();
    if (entry == nullptr) {
      // An exhausted listing at depth 1 is the top itself, which ends the walk.
      if (walk.Depth() == 1) return;
      std::u16string left;
      if (!walk.Leave(left)) {
        THROW_AT(LumoException::Win32ErrorCode(u"FindNextFile", static_cast<int>(Platform::GetLastError())));
      }
      if (withPaths) path.resize(lengths.back());
      lengths.pop_back();
      continue;
    }
    // The length before this entry's name: it is restored after a plain visit, or pushed when the
    // entry is entered.
    size_t length = path.size();
    if (withPaths) {
      // Avoids a doubled separator: "C:\" plus "a" gives "C:\a", and "C:\d" plus "a" gives
      // "C:\d\a".
      if (!path.empty() && path.back() != u'\\') path += u'\\';
      path += entry->name;
    }
    if (!visit(*entry, path)) {
      stop = true;
      return;
    }
    // After entering, the path keeps this entry's name, so its children extend it.
    if (recursive && FileSystemInternal::IsTreeDirectory(entry->attributes) && walk.Enter(entry->name) == TreeWalk::Entered::kYes) {
      lengths.push_back(length);
      continue;
    }
    if (withPaths) path.resize(length);
  }
}

}  // namespace

void Enumerate(const CString& strDir, EnumerateCallback pCallback, void* context, bool& stop, bool recursive) {
  PRECONDITION(pCallback != nullptr);
  PRECONDITION(!strDir.IsEmpty());
  CHECKPOINT_TRY
    WIN32_FIND_DATAW data;
    // One WIN32_FIND_DATAW is refilled for each entry, and the callback receives the entry's full
    // path.
    WalkTree(strDir, true, recursive, true, stop, [&](const Platform::DirectoryEntry& entry, const std::u16string& path) {
      Fill(entry, data);
      return pCallback(path.c_str(), data, context);
    });
  CHECKPOINT_CATCH
}

ULONGLONG GetTreeSize(const CString& strDir, bool& stop) {
  PRECONDITION(!strDir.IsEmpty());
  ULONGLONG total = 0;
  CHECKPOINT_TRY
    WalkTree(strDir, true, true, false, stop, [&](const Platform::DirectoryEntry& entry, const std::u16string&) {
      if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) total += entry.size;
      return true;
    });
  CHECKPOINT_CATCH
  return total;
}

void CountEntries(const CString& strDir, bool recursive, bool& stop, ULONGLONG& directories, ULONGLONG& files) {
  // The counts are zeroed first, before the precondition check.
  directories = 0;
  files = 0;
  PRECONDITION(!strDir.IsEmpty());
  CHECKPOINT_TRY
    WalkTree(strDir, false, recursive, false, stop, [&](const Platform::DirectoryEntry& entry, const std::u16string&) {
      ++*((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? &directories : &files);
      return true;
    });
  CHECKPOINT_CATCH
}

}  // namespace Directories
