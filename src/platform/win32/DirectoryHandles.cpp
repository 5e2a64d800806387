// Win32 backend: directory trees through open directory handles (see platform/DirectoryHandles.h).
// Every entry below the top is opened with NtCreateFile relative to its directory's handle and
// with FILE_OPEN_REPARSE_POINT, so a link or junction swapped into the tree is met as itself and
// never followed; deletion and renaming go through handles opened that way.
#include "platform/DirectoryHandles.h"

#include <winternl.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/win32/Wide.h"

namespace Platform {
namespace {

using FaultInjection::Check;

// These statuses are compared against what OpenAt reports, so that the calls below can return
// their own Win32 errors instead of the system's translation.
constexpr NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103L);
constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035L);
constexpr NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034L);
constexpr NTSTATUS kStatusObjectPathNotFound = static_cast<NTSTATUS>(0xC000003AL);
// Every open shares read, write and delete, so these handles do not stop other opens, renames or
// deletions of the same entries.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The buffer size for each ReadFile in CopyContent (1 MiB).
constexpr DWORD kCopyChunk = 1u << 20;

using NtCreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                              PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using StatusToErrorFunction = ULONG(NTAPI*)(NTSTATUS);

// ntdll is in every process; its two functions are looked up once.
struct Ntdll {
  // Both pointers stay null when a lookup fails; OpenAt then fails with ERROR_CALL_NOT_IMPLEMENTED
  // instead of calling them.
  NtCreateFileFunction createFile = nullptr;
  StatusToErrorFunction statusToError = nullptr;
  Ntdll() {
    if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
      createFile = reinterpret_cast<NtCreateFileFunction>(
          reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtCreateFile")));
      statusToError = reinterpret_cast<StatusToErrorFunction>(
          reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    }
  }
};

const Ntdll& NtFunctions() {
  // A function-local static is constructed once, even with concurrent first calls.
  static const Ntdll functions;
  return functions;
}

// Returns FALSE, which converts to false, so both BOOL and bool helpers can end with `return
// Fail(...)`.
BOOL Fail(DWORD error) {
  ::SetLastError(error);
  return FALSE;
}

HANDLE OpenFailed(DWORD error) {
  ::SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// A single entry name: not empty, no separator, not "." or "..", no NUL within.
bool EntryName(const char16_t* name, std::u16string& entry) {
  if (name == nullptr || name[0] == 0) return Fail(ERROR_INVALID_NAME);
  entry.assign(name);
  if (entry == u"." || entry == u".." || entry.find_first_of(u"\\/") != std::u16string::npos) {
    return Fail(ERROR_INVALID_NAME);
  }
  // UNICODE_STRING holds its length in a USHORT of bytes, so a name must fit in 0xFFFE bytes
  // (32767 units) or the cast in OpenAt would wrap.
  if (entry.size() * sizeof(char16_t) > 0xFFFE) return Fail(ERROR_FILENAME_EXCED_RANGE);
  return true;
}

bool ValidHandle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
  return true;
}

// Opens `name` relative to `directory`, never following a reparse point. On failure the last
// error is the system's translation of the status, and `status` holds the status itself.
bool OpenAt(HANDLE directory, const std::u16string& name, ACCESS_MASK access, ULONG disposition, ULONG options,
            HANDLE& handle, NTSTATUS* status = nullptr) {
  // Set first so a failed open leaves a value that Closer ignores.
  handle = INVALID_HANDLE_VALUE;
  const Ntdll& nt = NtFunctions();
  if (nt.createFile == nullptr || nt.statusToError == nullptr) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(Win32::W(name.c_str()));
  // The length is in bytes and the string need not be terminated.
  text.Length = static_cast<USHORT>(name.size() * sizeof(char16_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  // The name is resolved relative to `directory`, matching case-insensitively.
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, directory, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE opened = nullptr;
  // SYNCHRONIZE with FILE_SYNCHRONOUS_IO_NONALERT lets ReadFile and WriteFile use the handle
  // synchronously; FILE_OPEN_REPARSE_POINT opens a link as itself.
  const NTSTATUS result =
      nt.createFile(&opened, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, kShareAll,
                    disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status != nullptr) *status = result;
  // A negative NTSTATUS is an error; success and informational statuses are nonnegative.
  if (result < 0) return Fail(nt.statusToError(result));
  handle = opened;
  return true;
}

// Closes a handle on every way out.
struct Closer {
  HANDLE handle = INVALID_HANDLE_VALUE;
  Closer() = default;
  explicit Closer(HANDLE h) : handle(h) {}
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;
  ~Closer() {
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) ::CloseHandle(handle);
  }
};

bool AttributesOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return ::GetFileInformationByHandle(handle, &info) != FALSE;
}

// The error of an open that met something other than a directory: a link, or anything else.
DWORD NotADirectory(HANDLE parent, const std::u16string& name) {
  HANDLE h;
  // Reopens without FILE_DIRECTORY_FILE only to read attributes; if even that fails, its error is
  // returned.
  if (!OpenAt(parent, name, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, h)) return ::GetLastError();
  Closer closer(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (AttributesOf(h, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return ERROR_CANT_RESOLVE_FILENAME;
  }
  return ERROR_DIRECTORY;
}

// Sets or clears FILE_ATTRIBUTE_READONLY through an open handle (one with FILE_WRITE_ATTRIBUTES).
bool SetReadOnly(HANDLE handle, DWORD attributes, bool readOnly) {
  FILE_BASIC_INFO basic{};
  DWORD wanted = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~FILE_ATTRIBUTE_READONLY);
  // A zero FileAttributes would leave the attributes unchanged, so clearing the last flag writes
  // FILE_ATTRIBUTE_NORMAL; the zeroed times are also left as they are.
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  basic.FileAttributes = wanted;
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

// Marks the entry behind `handle` (opened with DELETE) for deletion, clearing its read-only flag
// first and putting it back when the deletion is refused.
bool DeleteThrough(HANDLE handle, DWORD attributes) {
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  // A read-only entry cannot be marked for deletion, so the flag goes first.
  if (readOnly && !SetReadOnly(handle, attributes, false)) return false;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) return true;
  // Saved before SetReadOnly can overwrite the last error.
  const DWORD error = ::GetLastError();
  if (readOnly) SetReadOnly(handle, attributes, true);
  return Fail(error);
}

FILETIME ToFileTime(const LARGE_INTEGER& time) {
  FILETIME out;
  out.dwLowDateTime = static_cast<DWORD>(time.QuadPart & 0xFFFFFFFF);
  out.dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(time.QuadPart) >> 32);
  return out;
}

// A listed entry's attributes in the form the header gives them.
DWORD ListedAttributes(DWORD attributes, bool fullDetails) {
  // Only the directory and reparse flags are kept, plus read-only with full details; if none is
  // set the entry is reported as FILE_ATTRIBUTE_NORMAL.
  DWORD kept = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if (fullDetails) kept |= FILE_ATTRIBUTE_READONLY;
  const DWORD out = attributes & kept;
  return out == 0 ? FILE_ATTRIBUTE_NORMAL : out;
}

// A name for a temporary beside the destination of a copy.
std::u16string TemporaryName() {
  // The atomic counter gives concurrent calls in one process different names; the process id and
  // tick count separate processes.
  static std::atomic<unsigned> counter{0};
  char text[64];
  std::snprintf(text, sizeof text, ".owcopy-%lx-%lx-%x", static_cast<unsigned long>(::GetCurrentProcessId()),
                static_cast<unsigned long>(::GetTickCount()), counter.fetch_add(1));
  return std::u16string(text, text + std::strlen(text));
}

// Renames the entry behind `handle` to `name` in `directory`.
bool RenameThrough(HANDLE handle, HANDLE directory, const std::u16string& name, bool replace) {
  const size_t bytes = name.size() * sizeof(char16_t);
  // FILE_RENAME_INFO ends in a one-unit FileName array, so struct size plus the name's bytes
  // always has room for the name.
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = directory;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(info->FileName, name.data(), bytes);
  if (::SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) return true;
  DWORD error = ::GetLastError();
  // Taken as a file system without renames relative to a handle: the directory's final path
  // instead.
  if (error == ERROR_INVALID_PARAMETER) {
    // A file system without renames relative to a handle: the directory's final path instead.
    std::vector<wchar_t> path(32768);
    const DWORD n = ::GetFinalPathNameByHandleW(directory, path.data(), static_cast<DWORD>(path.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= path.size()) return false;
    std::u16string full(Win32::U(path.data()), n);
    // A root such as "\\?\C:\" already ends with a separator; other paths need one.
    if (full.back() != u'\\') full.push_back(u'\\');
    full += name;
    const size_t fullBytes = full.size() * sizeof(char16_t);
    std::vector<unsigned char> byPath(sizeof(FILE_RENAME_INFO) + fullBytes);
    auto* byPathInfo = reinterpret_cast<FILE_RENAME_INFO*>(byPath.data());
    byPathInfo->ReplaceIfExists = replace ? TRUE : FALSE;
    byPathInfo->RootDirectory = nullptr;
    byPathInfo->FileNameLength = static_cast<DWORD>(fullBytes);
    std::memcpy(byPathInfo->FileName, full.data(), fullBytes);
    if (::SetFileInformationByHandle(handle, FileRenameInfo, byPathInfo, static_cast<DWORD>(byPath.size()))) {
      return true;
    }
    error = ::GetLastError();
  }
  // Without replace, an existing destination is reported as ERROR_FILE_EXISTS.
  return Fail(!replace && error == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : error);
}

// Checks the destination of a copy: what may be replaced, and that it is not the source.
bool CheckDestination(HANDLE directory, const std::u16string& name, bool failIfExists,
                      const BY_HANDLE_FILE_INFORMATION& source) {
  HANDLE h;
  NTSTATUS status = 0;
  if (!OpenAt(directory, name, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, h, &status)) {
    // Not-found is the only failed open that lets the copy go on.
    if (status == kStatusObjectNameNotFound) return true;
    return false;
  }
  Closer closer(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!AttributesOf(h, info)) return false;
  // The same volume serial and file index mean the destination is the source itself, under this
  // name or another link.
  if (info.dwVolumeSerialNumber == source.dwVolumeSerialNumber && info.nFileIndexHigh == source.nFileIndexHigh &&
      info.nFileIndexLow == source.nFileIndexLow) {
    return Fail(ERROR_SHARING_VIOLATION);
  }
  if (failIfExists) return Fail(ERROR_FILE_EXISTS);
  // A real directory is never replaced; a link to a directory may be.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  return true;
}

// Copies the content and the last-write time of `from` into `to`.
bool CopyContent(HANDLE from, HANDLE to) {
  std::vector<unsigned char> buffer(kCopyChunk);
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(from, buffer.data(), kCopyChunk, &read, nullptr)) return false;
    // A read of zero bytes is the end of the file on this synchronous handle.
    if (read == 0) return true;
    // A true Check fails the copy at this write.
    if (Check("WriteFile")) return false;
    DWORD written = 0;
    if (!::WriteFile(to, buffer.data(), read, &written, nullptr)) return false;
    // A short write is reported as a full disk.
    if (written != read) return Fail(ERROR_DISK_FULL);
  }
}

// Copies the reparse point (a link) behind `from` onto the new, empty entry `to`.
bool CopyReparsePoint(HANDLE from, HANDLE to) {
  // The link's data is read whole into a buffer of the largest reparse size and set on the target
  // unchanged.
  std::vector<unsigned char> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD size = 0;
  if (!::DeviceIoControl(from, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(), static_cast<DWORD>(data.size()),
                         &size, nullptr)) {
    return false;
  }
  DWORD unused = 0;
  return ::DeviceIoControl(to, FSCTL_SET_REPARSE_POINT, data.data(), size, nullptr, 0, &unused, nullptr) != FALSE;
}

}  // namespace

HANDLE OpenDirectoryW(const char16_t* path, bool followLink) noexcept {
  if (Check("CreateFile")) return INVALID_HANDLE_VALUE;
  if (path == nullptr) return OpenFailed(ERROR_INVALID_PARAMETER);
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory with CreateFileW; without followLink
  // a link is opened as itself.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = ::CreateFileW(Win32::W(path), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                           nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // Not-found is reported as path-not-found, as for a directory.
    return OpenFailed(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!AttributesOf(h, info)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(h);
    return OpenFailed(error);
  }
  DWORD error = ERROR_SUCCESS;
  // A link that was not followed gives ERROR_CANT_RESOLVE_FILENAME; any other non-directory gives
  // ERROR_DIRECTORY.
  if (!followLink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = ERROR_CANT_RESOLVE_FILENAME;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = ERROR_DIRECTORY;
  }
  if (error != ERROR_SUCCESS) {
    ::CloseHandle(h);
    return OpenFailed(error);
  }
  return h;
}

HANDLE OpenDirectoryAtW(HANDLE directory, const char16_t* name) noexcept {
  if (Check("CreateFile")) return INVALID_HANDLE_VALUE;
  try {
    std::u16string entry;
    if (!ValidHandle(directory) || !EntryName(name, entry)) return INVALID_HANDLE_VALUE;
    HANDLE h;
    NTSTATUS status = 0;
    if (!OpenAt(directory, entry, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_DIRECTORY_FILE, h,
                &status)) {
      // FILE_DIRECTORY_FILE makes a file fail with kStatusNotADirectory; NotADirectory then tells
      // a link from a plain file.
      if (status == kStatusNotADirectory) return OpenFailed(NotADirectory(directory, entry));
      if (status == kStatusObjectNameNotFound) return OpenFailed(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // A directory link (a junction) passes FILE_DIRECTORY_FILE, so the attributes refuse it here;
    // info is zeroed, so a failed read takes its own last error.
    if (!AttributesOf(h, info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      const DWORD error = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? ERROR_CANT_RESOLVE_FILENAME
                                                                                      : ::GetLastError();
      ::CloseHandle(h);
      return OpenFailed(error);
    }
    return h;
  } catch (...) {
    return OpenFailed(ERROR_NOT_ENOUGH_MEMORY);
  }
}

HANDLE OpenParentDirectory(HANDLE directory) noexcept {
  if (Check("CreateFile")) return INVALID_HANDLE_VALUE;
  try {
    if (!ValidHandle(directory)) return INVALID_HANDLE_VALUE;
    std::vector<wchar_t> path(MAX_PATH);
    // Grows until the path fits: a result below the size is the length without terminator,
    // otherwise it is the size needed.
    for (;;) {
      const DWORD n = ::GetFinalPathNameByHandleW(directory, path.data(), static_cast<DWORD>(path.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      if (n == 0) return INVALID_HANDLE_VALUE;
      if (n < path.size()) {
        path.resize(n);
        break;
      }
      path.resize(n + 1);
    }
    std::u16string parent(Win32::U(path.data()), path.size());
    while (!parent.empty() && parent.back() == u'\\') parent.pop_back();
    // The names that make up the root: "\\?\C:", or "\\?\UNC\server\share". The root's parent is
    // the root itself, as ".." is there.
    const bool unc = parent.starts_with(u"\\\\?\\UNC\\");
    // "\\?\C:\a\b" gives rootEnd 6 and slash 8, so the parent is "\\?\C:\a\". For
    // "\\?\UNC\srv\share\d" rootEnd is the separator after "share" and the parent is
    // "\\?\UNC\srv\share\". "\\?\C:" alone keeps the root.
    size_t rootEnd = unc ? parent.find(u'\\', parent.find(u'\\', 8) + 1) : parent.find(u'\\', 4);
    if (rootEnd == std::u16string::npos) rootEnd = parent.size();
    const size_t slash = parent.rfind(u'\\');
    if (slash != std::u16string::npos && slash >= rootEnd) parent.erase(std::max(slash, rootEnd));
    parent.push_back(u'\\');
    // The parent is opened by path, with its link not followed.
    HANDLE h = ::CreateFileW(Win32::W(parent.c_str()), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                             kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return h;
  } catch (...) {
    return OpenFailed(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL ListDirectory(HANDLE directory, bool fullDetails, std::vector<DirectoryEntry>& entries, bool sorted) noexcept {
  if (Check("FindFirstFile")) return FALSE;
  try {
    entries.clear();
    if (!ValidHandle(directory)) return FALSE;
    // 8-byte aligned, as the records are.
    std::vector<ULONGLONG> buffer(64 * 1024 / sizeof(ULONGLONG));
    // The restart class makes the first query start from the first entry, whatever the handle
    // listed before; later queries continue.
    FILE_INFO_BY_HANDLE_CLASS query = FileIdBothDirectoryRestartInfo;
    for (;;) {
      if (!::GetFileInformationByHandleEx(directory, query, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG)))) {
        // ERROR_NO_MORE_FILES ends the listing normally.
        if (::GetLastError() == ERROR_NO_MORE_FILES) break;
        return FALSE;
      }
      query = FileIdBothDirectoryInfo;
      const auto* base = reinterpret_cast<const unsigned char*>(buffer.data());
      for (size_t offset = 0;;) {
        const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(base + offset);
        // FileNameLength is in bytes and the name is not terminated.
        std::u16string name(Win32::U(record->FileName), record->FileNameLength / sizeof(wchar_t));
        if (name != u"." && name != u"..") {
          DirectoryEntry entry;
          entry.name = std::move(name);
          entry.attributes = ListedAttributes(record->FileAttributes, fullDetails);
          if (fullDetails) {
            const bool directoryEntry = (record->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            // A directory is always reported with size 0.
            entry.size = directoryEntry ? 0 : static_cast<ULONGLONG>(record->EndOfFile.QuadPart);
            entry.creationTime = ToFileTime(record->CreationTime);
            entry.lastAccessTime = ToFileTime(record->LastAccessTime);
            entry.lastWriteTime = ToFileTime(record->LastWriteTime);
            // For a reparse point the system reports its tag where the extended attributes'
            // size would be.
            if ((record->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) entry.reparseTag = record->EaSize;
          }
          entries.push_back(std::move(entry));
        }
        // A zero NextEntryOffset marks the last record in this buffer.
        if (record->NextEntryOffset == 0) break;
        offset += record->NextEntryOffset;
      }
    }
    if (sorted) {
      // The order FindFirstFileW gives on NTFS: names compared without case, unit by unit.
      std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        const int order = ::CompareStringOrdinal(Win32::W(a.name.c_str()), static_cast<int>(a.name.size()),
                                                 Win32::W(b.name.c_str()), static_cast<int>(b.name.size()), TRUE);
        if (order != CSTR_EQUAL) return order == CSTR_LESS_THAN;
        // Names equal without case are ordered by their raw units, so the order is fixed.
        return a.name < b.name;
      });
    }
    return TRUE;
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL CreateDirectoryAtW(HANDLE directory, const char16_t* name) noexcept {
  if (Check("CreateDirectory")) return FALSE;
  try {
    std::u16string entry;
    if (!ValidHandle(directory) || !EntryName(name, entry)) return FALSE;
    HANDLE h;
    NTSTATUS status = 0;
    // FILE_CREATE fails if anything already has the name, reported as ERROR_ALREADY_EXISTS.
    if (!OpenAt(directory, entry, FILE_LIST_DIRECTORY, FILE_CREATE, FILE_DIRECTORY_FILE, h, &status)) {
      if (status == kStatusObjectNameCollision) return Fail(ERROR_ALREADY_EXISTS);
      if (status == kStatusObjectPathNotFound) return Fail(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    ::CloseHandle(h);
    return TRUE;
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL DeleteFileAtW(HANDLE directory, const char16_t* name) noexcept {
  if (Check("DeleteFile")) return FALSE;
  try {
    std::u16string entry;
    if (!ValidHandle(directory) || !EntryName(name, entry)) return FALSE;
    HANDLE h;
    NTSTATUS status = 0;
    // FILE_WRITE_ATTRIBUTES lets DeleteThrough clear the read-only flag.
    if (!OpenAt(directory, entry, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_OPEN, 0, h, &status)) {
      if (status == kStatusObjectNameNotFound) return Fail(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    Closer closer(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!AttributesOf(h, info)) return FALSE;
    // A real directory is refused; a link to a directory is deleted as a link.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      return Fail(ERROR_ACCESS_DENIED);
    }
    return DeleteThrough(h, info.dwFileAttributes) ? TRUE : FALSE;
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL RemoveDirectoryAtW(HANDLE directory, const char16_t* name) noexcept {
  if (Check("RemoveDirectory")) return FALSE;
  try {
    std::u16string entry;
    if (!ValidHandle(directory) || !EntryName(name, entry)) return FALSE;
    HANDLE h;
    NTSTATUS status = 0;
    if (!OpenAt(directory, entry, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_OPEN,
                FILE_DIRECTORY_FILE, h, &status)) {
      if (status == kStatusObjectNameNotFound) return Fail(ERROR_PATH_NOT_FOUND);
      if (status == kStatusNotADirectory) return Fail(ERROR_DIRECTORY);
      return FALSE;
    }
    Closer closer(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!AttributesOf(h, info)) return FALSE;
    // Only a real directory is removed; a directory link is refused.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Fail(ERROR_DIRECTORY);
    return DeleteThrough(h, info.dwFileAttributes) ? TRUE : FALSE;
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL CopyFileAtW(HANDLE fromDirectory, const char16_t* name, HANDLE toDirectory, const char16_t* toName,
                 BOOL failIfExists) noexcept {
  if (Check("CopyFile")) return FALSE;
  try {
    std::u16string from, to;
    if (!ValidHandle(fromDirectory) || !ValidHandle(toDirectory) || !EntryName(name, from) ||
        !EntryName(toName, to)) {
      return FALSE;
    }
    HANDLE source;
    if (!OpenAt(fromDirectory, from, GENERIC_READ, FILE_OPEN, 0, source)) return FALSE;
    Closer sourceCloser(source);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!AttributesOf(source, info)) return FALSE;
    const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const bool directoryEntry = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A real directory cannot be copied; a link is copied as a link.
    if (directoryEntry && !link) return Fail(ERROR_ACCESS_DENIED);
    if (!CheckDestination(toDirectory, to, failIfExists != FALSE, info)) return FALSE;

    // The copy is made under a temporary name, new for this copy.
    HANDLE target = INVALID_HANDLE_VALUE;
    // Up to 100 name collisions are retried, each with a new name.
    for (int attempt = 0;; ++attempt) {
      NTSTATUS status = 0;
      // A directory link's copy is a directory, which then takes the reparse point.
      const ULONG options = directoryEntry ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE;
      if (OpenAt(toDirectory, TemporaryName(), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                 FILE_CREATE, options, target, &status)) {
        break;
      }
      if (status != kStatusObjectNameCollision || attempt == 100) return FALSE;
    }
    Closer targetCloser(target);
    bool done = link ? CopyReparsePoint(source, target) : CopyContent(source, target);
    if (done) {
      // Only the last-write time is set; the zeroed fields leave the rest unchanged.
      FILE_BASIC_INFO basic{};
      basic.LastWriteTime.LowPart = info.ftLastWriteTime.dwLowDateTime;
      basic.LastWriteTime.HighPart = static_cast<LONG>(info.ftLastWriteTime.dwHighDateTime);
      // The rename replaces the destination only when failIfExists is false, so an entry created
      // after CheckDestination is still not overwritten.
      done = ::SetFileInformationByHandle(target, FileBasicInfo, &basic, sizeof basic) &&
             RenameThrough(target, toDirectory, to, failIfExists == FALSE);
    }
    if (!done) {
      // The destination is as it was: only the temporary goes.
      const DWORD error = ::GetLastError();
      FILE_DISPOSITION_INFO disposition{};
      disposition.DeleteFile = TRUE;
      ::SetFileInformationByHandle(target, FileDispositionInfo, &disposition, sizeof disposition);
      return Fail(error);
    }
    // The read-only attribute last: it would have refused the rename over an older copy.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      BY_HANDLE_FILE_INFORMATION copied{};
      if (AttributesOf(target, copied)) SetReadOnly(target, copied.dwFileAttributes, true);
    }
    return TRUE;
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

}  // namespace Platform
