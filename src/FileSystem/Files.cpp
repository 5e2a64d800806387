// Files: single-file operations.
#include "owutils/Files.h"

#include <exception>

#include "FileSystem/FileSystemInternal.h"
#include "FileSystem/TextFile.h"
#include "owutils/Directories.h"
#include "owutils/Exceptions.h"
#include "owutils/Paths.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace FileSystemInternal {

// Opens with zero access and shares read, write and delete, so it does not conflict with handles
// other code already holds; FILE_FLAG_BACKUP_SEMANTICS lets the open succeed on a directory too.
// Returns false, leaving identity untouched, when either the open or the information query fails.
bool GetIdentity(const CString& longPath, Identity& identity) {
  HANDLE h = Platform::CreateFileW(longPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = Platform::GetFileInformationByHandle(h, &info) != FALSE;
  // The handle is closed before ok is tested, so a failed query does not leak it.
  Platform::CloseHandle(h);
  if (!ok) return false;
  // The volume serial number and the 64-bit file index together name one file, whatever path
  // reached it.
  identity.volume = info.dwVolumeSerialNumber;
  identity.indexHigh = info.nFileIndexHigh;
  identity.indexLow = info.nFileIndexLow;
  return true;
}

// The probing opens change the thread's last error, so it is saved and put back; a caller that
// reads GetLastError after this sees the error from its own failed call. Either path failing to
// open gives false.
bool SameFile(const CString& longPathA, const CString& longPathB) {
  DWORD saved = Platform::GetLastError();
  Identity a, b;
  // The && chain fills b only when a was read, and compares only when both were read.
  bool same = GetIdentity(longPathA, a) && GetIdentity(longPathB, b) && a == b;
  Platform::SetLastError(saved);
  return same;
}

}  // namespace FileSystemInternal

namespace Files {

using FileSystemInternal::SameFile;

// Missing parent directories of the destination are created first, and a failure there returns
// false without copying. overwrite is inverted because CopyFileW takes a fail-if-exists flag:
// overwrite=false passes TRUE, so an existing destination makes the copy fail.
bool TryCopyFile(const CString& strSourceFile, const CString& strDestinationFile, bool overwrite) {
  PRECONDITION(!strSourceFile.IsEmpty());
  PRECONDITION(!strDestinationFile.IsEmpty());
  CHECKPOINT_TRY
    if (!Directories::TryCreateDirectories(Directories::GetParentDirectory(strDestinationFile))) return false;
    return Platform::CopyFileW(Paths::ToLongPath(strSourceFile), Paths::ToLongPath(strDestinationFile),
                               overwrite ? FALSE : TRUE) != FALSE;
  CHECKPOINT_CATCH
}

// Always overwrites, because fail-if-exists is FALSE. Both names become long paths first, so the
// parent directory is taken from the long form, and any error names the long forms.
void CopyFile(const CString& strSourceFile, const CString& strDestinationFile) {
  PRECONDITION(!strSourceFile.IsEmpty());
  PRECONDITION(!strDestinationFile.IsEmpty());
  CString source = Paths::ToLongPath(strSourceFile);
  CString destination = Paths::ToLongPath(strDestinationFile);
  try {
    Directories::CreateDirectories(Directories::GetParentDirectory(destination));
    if (!Platform::CopyFileW(source, destination, FALSE)) {
      // Read straight after the failed copy, before SameFile runs its own opens.
      DWORD error = Platform::GetLastError();
      // The platform refuses to copy a file onto itself (before it looks at a read-only flag).
      // The file system decides whether both names are one file; names differing only in case
      // are two files on a case-sensitive system, and are copied.
      if (error == ERROR_SHARING_VIOLATION && SameFile(source, destination)) return;
      THROW_AT(LumoException::Win32ErrorCode(u"CopyFile", static_cast<int>(error)));
    }
  } catch (LumoException::Exception& e) {
    // Every LumoException from this block, including one from creating directories, comes out as
    // UnableToCopyFile with the source and destination names.
    THROW_AT(UnableToCopyFile(source.str(), destination.str(), e));
  }
}

bool Exists(const CString& strFile) {
  PRECONDITION(!strFile.IsEmpty());
  CHECKPOINT_TRY
    return Paths::Exists(strFile);
  CHECKPOINT_CATCH
}

// The size comes from the directory entry that FindFirstFileW returns; the file itself is never
// opened. A missing file and an empty file both give 0.
ULONGLONG GetSize(const CString& strFile) {
  PRECONDITION(!strFile.IsEmpty());
  CHECKPOINT_TRY
    WIN32_FIND_DATAW data;
    AutoFindClose find(Platform::FindFirstFileW(Paths::ToLongPath(strFile), &data));
    if (!find.IsValid()) return 0;
    // The two 32-bit halves are joined: high 1 and low 5 give 4294967296 + 5 = 4294967301.
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) + data.nFileSizeLow;
  CHECKPOINT_CATCH
}

// A missing file throws FileDoesNotExist rather than returning a value.
bool IsInUse(const CString& strFileName) {
  PRECONDITION(!strFileName.IsEmpty());
  CHECKPOINT_TRY
    if (!Paths::Exists(strFileName)) THROW_AT(FileDoesNotExist(strFileName.str()));
    // Asks for full access with a share mode of 0. Any failure, access denied included, counts as
    // in use, and a successful handle is closed at once.
    HANDLE h = Platform::CreateFileW(Paths::ToLongPath(strFileName), FILE_ALL_ACCESS, 0, nullptr, OPEN_EXISTING, 0,
                                     nullptr);
    if (h == INVALID_HANDLE_VALUE) return true;
    Platform::CloseHandle(h);
    return false;
  CHECKPOINT_CATCH
}

// Unlike TryCopyFile, no parent directories are created for the destination.
bool TryMoveFile(const CString& strSourceFileName, const CString& strDestinationFileName) {
  PRECONDITION(!strSourceFileName.IsEmpty());
  PRECONDITION(!strDestinationFileName.IsEmpty());
  CHECKPOINT_TRY
    return Platform::MoveFileW(Paths::ToLongPath(strSourceFileName), Paths::ToLongPath(strDestinationFileName)) == 1;
  CHECKPOINT_CATCH
}

// Throws UnableToMoveFile with the names as given, not their long forms; the inner Win32Error
// takes its code from the failed move.
void MoveFile(const CString& strSourceFileName, const CString& strDestinationFileName) {
  PRECONDITION(!strSourceFileName.IsEmpty());
  PRECONDITION(!strDestinationFileName.IsEmpty());
  try {
    if (Platform::MoveFileW(Paths::ToLongPath(strSourceFileName), Paths::ToLongPath(strDestinationFileName)) != 1) {
      THROW_AT(LumoException::Win32Error(u"MoveFile"));
    }
  } catch (LumoException::Exception& e) {
    THROW_AT(UnableToMoveFile(strSourceFileName.str(), strDestinationFileName.str(), e));
  }
}

// flags reach MoveFileExW unchanged; only the two names are converted.
bool TryMoveFileEx(const CString& strSourceFileName, const CString& strDestinationFileName, DWORD flags) {
  PRECONDITION(!strSourceFileName.IsEmpty());
  PRECONDITION(!strDestinationFileName.IsEmpty());
  CHECKPOINT_TRY
    return Platform::MoveFileExW(Paths::ToLongPath(strSourceFileName), Paths::ToLongPath(strDestinationFileName),
                                 flags) == 1;
  CHECKPOINT_CATCH
}

// Same error wrapping as MoveFile, with MoveFileEx named as the failing call.
void MoveFileEx(const CString& strSourceFileName, const CString& strDestinationFileName, DWORD flags) {
  PRECONDITION(!strSourceFileName.IsEmpty());
  PRECONDITION(!strDestinationFileName.IsEmpty());
  try {
    if (Platform::MoveFileExW(Paths::ToLongPath(strSourceFileName), Paths::ToLongPath(strDestinationFileName),
                              flags) != 1) {
      THROW_AT(LumoException::Win32Error(u"MoveFileEx"));
    }
  } catch (LumoException::Exception& e) {
    THROW_AT(UnableToMoveFile(strSourceFileName.str(), strDestinationFileName.str(), e));
  }
}

bool TryDeleteFile(const CString& strFile) {
  PRECONDITION(!strFile.IsEmpty());
  CHECKPOINT_TRY
    return Platform::DeleteFileW(Paths::ToLongPath(strFile)) == 1;
  CHECKPOINT_CATCH
}

// Any failure, a missing file included, throws UnableToDeleteFile.
void DeleteFile(const CString& strFile) {
  PRECONDITION(!strFile.IsEmpty());
  try {
    if (Platform::DeleteFileW(Paths::ToLongPath(strFile)) == 0) THROW_AT(LumoException::Win32Error(u"DeleteFile"));
  } catch (LumoException::Exception& e) {
    THROW_AT(UnableToDeleteFile(strFile.str(), e));
  }
}

// Fills data with GetFileExInfoStandard information and reports success as a bool, without
// throwing on a platform failure.
bool TryGetAttributesEx(const CString& strFileName, WIN32_FILE_ATTRIBUTE_DATA& data) {
  PRECONDITION(!strFileName.IsEmpty());
  CHECKPOINT_TRY
    return Platform::GetFileAttributesExW(Paths::ToLongPath(strFileName), GetFileExInfoStandard, &data) == 1;
  CHECKPOINT_CATCH
}

// Passes on INVALID_FILE_ATTRIBUTES when the query fails, so the caller must test for it.
DWORD TryGetAttributes(const CString& strFileName) {
  PRECONDITION(!strFileName.IsEmpty());
  CHECKPOINT_TRY
    return Platform::GetFileAttributesW(Paths::ToLongPath(strFileName));
  CHECKPOINT_CATCH
}

// The throwing form of TryGetAttributes: INVALID_FILE_ATTRIBUTES is turned into
// UnableToGetAttributes.
DWORD GetAttributes(const CString& strFileName) {
  PRECONDITION(!strFileName.IsEmpty());
  try {
    DWORD attributes = Platform::GetFileAttributesW(Paths::ToLongPath(strFileName));
    if (attributes == INVALID_FILE_ATTRIBUTES) THROW_AT(LumoException::Win32Error(u"GetFileAttributes"));
    return attributes;
  } catch (LumoException::Exception& e) {
    THROW_AT(UnableToGetAttributes(strFileName.str(), e));
  }
}

bool TrySetAttributes(const CString& strFileName, DWORD attributes) {
  PRECONDITION(!strFileName.IsEmpty());
  CHECKPOINT_TRY
    return Platform::SetFileAttributesW(Paths::ToLongPath(strFileName), attributes) == 1;
  CHECKPOINT_CATCH
}

// attributes replaces the whole attribute set, as SetFileAttributesW does.
void SetAttributes(const CString& strFileName, DWORD attributes) {
  PRECONDITION(!strFileName.IsEmpty());
  try {
    if (Platform::SetFileAttributesW(Paths::ToLongPath(strFileName), attributes) == 0) {
      THROW_AT(LumoException::Win32Error(u"SetFileAttributes"));
    }
  } catch (LumoException::Exception& e) {
    THROW_AT(UnableToSetAttributes(strFileName.str(), e));
  }
}

// Parent directories are created before the open whatever the disposition, even OPEN_EXISTING. The
// raw handle comes back as is: INVALID_HANDLE_VALUE is not turned into an exception, and the
// caller owns a valid handle and must close it.
HANDLE CreateFile(const CString& strFileName, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                  DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  PRECONDITION(!strFileName.IsEmpty());
  CHECKPOINT_TRY
    CString parent = Directories::GetParentDirectory(strFileName);
    if (!Directories::TryCreateDirectories(parent)) THROW_AT(UnableToCreateDirectory(parent.str()));
    return Platform::CreateFileW(Paths::ToLongPath(strFileName), access, shareMode, security, disposition,
                                 flagsAndAttributes, templateFile);
  CHECKPOINT_CATCH
}

CString ReadTextFile(const CString& path) {
  FileSystemInternal::TextFile file;
  if (!file.Open(path)) {
    DWORD error = Platform::GetLastError();
    // Turns the Win32 error into a CFileException cause for the MFC exception wrapper; errors not
    // listed get cause 1.
    int cause = error == ERROR_FILE_NOT_FOUND ? 2 : error == ERROR_PATH_NOT_FOUND ? 3
              : error == ERROR_ACCESS_DENIED ? 5 : error == ERROR_SHARING_VIOLATION ? 7 : 1;
    CFileException fileException(cause, static_cast<LONG>(error), path.GetString());
    THROW_AT(UnableToOpenFile(path.str(), LumoException::MFCException(&fileException)));
  }
  file.SeekToBegin();
  CString text;
  CString line;
  while (file.ReadString(line)) text += line;
  // ReadString returning false can mean end of file or an error, so Failed tells the two apart.
  if (file.Failed()) {
    // A read that broke off is not a whole file.
    LumoException::Win32Error cause(u"ReadFile");
    THROW_AT(UnableToOpenFile(path.str(), cause));
  }
  file.Close();
  return text;
}

CString GetTempFileName() {
  try {
    constexpr DWORD kTempPathCapacity = 246;
    char16_t directory[kTempPathCapacity] = {0};
    // GetTempPathW returns the length without the terminator when the path fits, and the size it
    // would need when it does not.
    DWORD length = Platform::GetTempPathW(kTempPathCapacity, directory);
    if (length == 0) THROW_AT(LumoException::Win32Error(u"::GetTempPath() failed"));
    if (length >= kTempPathCapacity) {
      // The directory did not fit: the buffer holds nothing usable.
      THROW_AT(LumoException::Win32ErrorCode(u"::GetTempPath() failed", ERROR_INSUFFICIENT_BUFFER));
    }
    char16_t name[MAX_PATH] = {0};
    // A unique value of 0 makes GetTempFileNameW create the empty file, so the name is taken on
    // disk and the caller has a file to remove later, for example through AutoDeleteFile.
    if (Platform::GetTempFileNameW(directory, u"", 0, name) == 0) {
      THROW_AT(LumoException::Win32Error(u"::GetTempFileName() failed"));
    }
    return CString(name);
  } catch (LumoException::Exception& e) {
    THROW_AT(FileSystemException(u"Unable to get temporary file", e));
  }
}

namespace {

// Depth-first search. In each directory, the first non-directory entry triggers a single probe for
// directory\strFileName followed by suffix, with no dot added. Subdirectories listed before that
// entry are searched first, so a match deeper down can win. A directory that holds only
// subdirectories is never probed. Example: "report" with suffix ".txt" under C:\data probes
// C:\data\report.txt.
bool FindInTree(const CString& strDirectory, const CString& strFileName, const CString& suffix, CString& foundPath) {
  CString directory = Directories::RemoveTrailingBackslash(strDirectory);
  CString pattern;
  pattern.Format(u"%s\\*.*", directory.GetString());
  WIN32_FIND_DATAW data;
  AutoFindClose find(Platform::FindFirstFileW(pattern, &data));
  if (!find.IsValid()) return false;
  // Ensures at most one probe per directory, however many files it holds.
  bool candidateTested = false;
  do {
    CString name(Platform::FoundName(data));
    if (Directories::IsDotsName(name)) continue;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;  // never leave the tree
      if (FindInTree(directory + u"\\" + name, strFileName, suffix, foundPath)) return true;
    } else if (!candidateTested) {
      candidateTested = true;
      CString candidate;
      candidate.Format(u"%s\\%s%s", directory.GetString(), strFileName.GetString(), suffix.GetString());
      WIN32_FIND_DATAW candidateData;
      AutoFindClose second(Platform::FindFirstFileW(candidate, &candidateData));
      if (second.IsValid()) {
        foundPath = candidate;
        return true;
      }
    }
  } while (Platform::FindNextFileW(find.Get(), &data));
  return false;
}

}  // namespace

// Returns true and sets foundPath on the first match. On false, foundPath is left as it was.
bool FindFileInTree(const CString& strDirectory, const CString& strFileName, const CString& suffix, CString& foundPath) {
  PRECONDITION(!strDirectory.IsEmpty());
  PRECONDITION(!strFileName.IsEmpty());
  CHECKPOINT_TRY
    return FindInTree(strDirectory, strFileName, suffix, foundPath);
  CHECKPOINT_CATCH
}

// Splits only at the last backslash: "C:\a\b.txt" gives "b.txt", a name without a backslash comes
// back whole, and a trailing backslash gives an empty string.
CString GetFileName(const CString& strPathFileName) {
  PRECONDITION(!strPathFileName.IsEmpty());
  int last = strPathFileName.ReverseFind(u'\\');
  return last == -1 ? strPathFileName : strPathFileName.Mid(last + 1);
}

// Text after the last dot, without the dot: "f.tar.gz" gives "gz". With no dot it returns an empty
// string.
CString GetExtension(const CString& strPathFileName) {
  PRECONDITION(!strPathFileName.IsEmpty());
  int dot = strPathFileName.ReverseFind(u'.');
  return dot == -1 ? CString() : strPathFileName.Mid(dot + 1);
}

CString RemoveExtension(const CString& strFileName) {
  PRECONDITION(!strFileName.IsEmpty());
  int dot = strFileName.ReverseFind(u'.');
  int slash = strFileName.ReverseFind(u'\\');
  // A dot counts only when it lies after the last backslash: "x.txt" gives "x", and "C:\a.b\c" is
  // returned unchanged. With no backslash, slash is -1, so any dot qualifies.
  return dot != -1 && dot > slash ? strFileName.Left(dot) : strFileName;
}

}  // namespace Files

// An empty path means there is nothing to delete. Each kind of exception is reported and
// swallowed, so none leaves the destructor, and the wrappers are built inside their own try
// because building one could throw too. tryLine records where the guarded call began.
AutoDeleteFile::~AutoDeleteFile() {
  if (m_strPath.IsEmpty()) return;
  const int tryLine = __LINE__;
  try {
    Files::DeleteFile(m_strPath);
  } catch (LumoException::Exception& e) {
    LumoException::detail::ReportUnexpected(&e, OW_WIDE_FILE, __LINE__, tryLine);
  } catch (const ComError& e) {
    try {
      LumoException::COMException wrapped(e);
      LumoException::detail::ReportUnexpected(&wrapped, OW_WIDE_FILE, __LINE__, tryLine);
    } catch (...) {
    }
  } catch (const std::exception& e) {
    try {
      LumoException::STLException wrapped(e);
      LumoException::detail::ReportUnexpected(&wrapped, OW_WIDE_FILE, __LINE__, tryLine);
    } catch (...) {
    }
  } catch (CException* e) {
    try {
      LumoException::MFCException wrapped(e);
      LumoException::detail::ReportUnexpected(&wrapped, OW_WIDE_FILE, __LINE__, tryLine);
    } catch (...) {
    }
  } catch (...) {
    LumoException::detail::ReportUnexpected(nullptr, OW_WIDE_FILE, __LINE__, tryLine);
  }
}

// Resetting to INVALID_HANDLE_VALUE makes a second Close, or a later destructor call, do nothing.
void AutoFindClose::Close() noexcept {
  if (m_hFind != INVALID_HANDLE_VALUE) Platform::FindClose(m_hFind);
  m_hFind = INVALID_HANDLE_VALUE;
}
