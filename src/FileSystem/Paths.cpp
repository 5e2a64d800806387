// Paths: long-path forms, roots, existence and free space.
#include "owutils/Paths.h"

#include <vector>

#include "owutils/Exceptions.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/PathMap.h"
#include "platform/Text.h"

namespace Paths {
namespace {

constexpr const char16_t* kLongPrefix = u"\\\\?\\";
constexpr const char16_t* kUncLongPrefix = u"\\\\?\\UNC\\";

bool StartsWithTwoBackslashes(const CString& path) {
  return path.GetLength() >= 2 && path[0] == u'\\' && path[1] == u'\\';
}

}  // namespace

// Any failure of the attribute query, access denied as well as not found, counts as not existing.
bool Exists(const CString& strPath) {
  PRECONDITION(!strPath.IsEmpty());
  CHECKPOINT_TRY
    return Platform::GetFileAttributesW(ToLongPath(strPath)) != INVALID_FILE_ATTRIBUTES;
  CHECKPOINT_CATCH
}

// isDirectory is only ever set to true, never cleared, so the caller must start it at false, as
// IsDirectory does.
bool Exists(const CString& strPath, bool& isDirectory) {
  PRECONDITION(!strPath.IsEmpty());
  CHECKPOINT_TRY
    DWORD attributes = Platform::GetFileAttributesW(ToLongPath(strPath));
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) isDirectory = true;
    return true;
  CHECKPOINT_CATCH
}

bool IsDirectory(const CString& strPath) {
  CHECKPOINT_TRY
    bool isDirectory = false;
    return Exists(strPath, isDirectory) && isDirectory;
  CHECKPOINT_CATCH
}

// Finds the prefix anywhere in the string, not only at the start.
bool IsLongPath(const CString& strPath) {
  PRECONDITION(!strPath.IsEmpty());
  return strPath.Find(kLongPrefix) != -1;
}

// "C:\d\f" becomes "\\?\C:\d\f" and "\\srv\sh\f" becomes "\\?\UNC\srv\sh\f". Any path without ":\"
// gets the UNC prefix, with two leading backslashes dropped first. A path that is already long
// comes back as it is.
CString ToLongPath(const CString& strPath) {
  PRECONDITION(!strPath.IsEmpty());
  CHECKPOINT_TRY
    CString path(strPath);
    if (IsLongPath(path)) return path;
    CString result;
    if (path.Find(u":\\") != -1) {
      result.Format(u"\\\\?\\%s", path.GetString());
      return result;
    }
    if (StartsWithTwoBackslashes(path)) path = path.Mid(2);
    result.Format(u"\\\\?\\UNC\\%s", path.GetString());
    return result;
  CHECKPOINT_CATCH
}

CString FromLongPath(const CString& strPath) {
  PRECONDITION(!strPath.IsEmpty());
  if (!IsLongPath(strPath)) return strPath;
  // 8 and 4 are the lengths of the UNC and plain long prefixes: "\\?\UNC\srv\sh" gives "\\srv\sh"
  // and "\\?\C:\d" gives "C:\d".
  if (strPath.Find(kUncLongPrefix) == 0) return CString(u"\\\\") + strPath.Mid(8);
  return strPath.Mid(4);
}

CString GetShortPathName(const CString& strLongPath) {
  PRECONDITION(!strLongPath.IsEmpty());
  std::vector<char16_t> buffer(MAX_PATH, 0);
  DWORD length = Platform::GetShortPathNameW(strLongPath, buffer.data(), MAX_PATH);
  // When the buffer is too small, the call returns the size it needs including the terminator, so
  // one larger retry follows. A second result that still does not fit is treated as a failure.
  if (length >= MAX_PATH) {
    // The short form needs more room: ask again with the size the platform reported.
    buffer.assign(length + 1, 0);
    length = Platform::GetShortPathNameW(strLongPath, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length >= buffer.size()) length = 0;
  }
  if (length == 0) THROW_AT(LumoException::Win32Error(u"GetShortPathName"));
  return CString(buffer.data(), static_cast<int>(length));
}

CString GetLongPathName(const CString& strPath) {
  PRECONDITION(!strPath.IsEmpty());
  // A zero-size first call returns the size needed, terminator included.
  DWORD size = Platform::GetLongPathNameW(strPath, nullptr, 0);
  if (size == 0) THROW_AT(LumoException::Win32Error(u"GetLongPathName"));
  std::vector<char16_t> buffer(size + 1, 0);
  DWORD length = Platform::GetLongPathNameW(strPath, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) {
    // The result outgrew the buffer between the two calls, so the thrown Win32Error is given a
    // meaningful code.
    if (length != 0) Platform::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    THROW_AT(LumoException::Win32Error(u"GetLongPathName"));
  }
  return CString(buffer.data(), static_cast<int>(length));
}

// Drive form: "C:\x" has its colon at 1 and gives 3, "C:\"; "\\?\C:\x" gives 7. UNC form:
// "\\server\share\dir" has its server end at 8 and share end at 14, giving 15, "\\server\share\".
// With no backslash after the share, the whole string is the root. Input with no colon that is not
// UNC throws InvalidUncPath, as does a colon at the end.
int GetRootLength(const CString& strPath) {
  PRECONDITION(!strPath.IsEmpty());
  const int length = strPath.GetLength();
  int colon = strPath.Find(u':');
  if (colon != -1) {
    if (colon + 1 >= length) THROW_AT(InvalidUncPath(strPath.str()));
    return colon + 2;
  }
  int serverStart;
  if (strPath.Find(kUncLongPrefix) == 0) {
    serverStart = 8;
  } else if (StartsWithTwoBackslashes(strPath)) {
    serverStart = 2;
  } else {
    THROW_AT(InvalidUncPath(strPath.str()));
  }
  int serverEnd = strPath.Find(u'\\', serverStart);
  if (serverEnd == -1) THROW_AT(InvalidUncPath(strPath.str()));
  // The backslash after the server must be followed by at least two more characters.
  if (serverEnd + 2 >= length) THROW_AT(InvalidUncPath(strPath.str()));
  int shareEnd = strPath.Find(u'\\', serverEnd + 1);
  if (shareEnd == -1) shareEnd = length - 1;
  return shareEnd + 1;
}

CString GetRoot(const CString& strPath) {
  CHECKPOINT_TRY
    return strPath.Left(GetRootLength(strPath));
  CHECKPOINT_CATCH
}

// A backslash is added only when both parts are non-empty and first does not already end in one:
// "C:\a" and "b" give "C:\a\b".
CString Combine(const CString& first, const CString& second) {
  CString result(first);
  if (!first.IsEmpty() && !second.IsEmpty()) {
    if (result[result.GetLength() - 1] != u'\\') result += u'\\';
  }
  result += second;
  return result;
}

CString& AppendPath(CString& path, const CString& piece) {
  path = Combine(path, piece);
  return path;
}

// Returns the bytes free to the caller, truncated to MiB when powerOfTwoUnits is set and to MB
// otherwise: 5,000,000,000 bytes give 4768 or 5000. The path is not changed to long form.
ULONGLONG GetFreeDiskSpace(const CString& strPath, bool powerOfTwoUnits) {
  CString path(strPath);
  // A UNC root must end with a backslash for the platform call.
  if (StartsWithTwoBackslashes(path) && path[path.GetLength() - 1] != u'\\') path += u'\\';
  ULARGE_INTEGER freeToCaller{};
  if (!Platform::GetDiskFreeSpaceExW(path, &freeToCaller, nullptr, nullptr)) {
    THROW_AT(FailedToGetDiskFreeSpaceEx(path.str(), static_cast<int>(Platform::GetLastError())));
  }
  const ULONGLONG unit = powerOfTwoUnits ? 1048576ull : 1000000ull;
  return freeToCaller.QuadPart / unit;
}

CString FromNativePath(const std::string& nativePath) {
  PRECONDITION(!nativePath.empty());
  std::u16string path;
  if (!Platform::MapFromNativeInput(nativePath, path)) {
    THROW_AT(LumoException::Win32ErrorCode(u"FromNativePath", static_cast<int>(Platform::GetLastError())));
  }
  return CString(std::move(path));
}

// A failed conversion to bytes leaves no platform error to report, so ERROR_INVALID_NAME is used;
// the bytes then go through the std::string overload.
CString FromNativePath(const CString& strNativePath) {
  PRECONDITION(!strNativePath.IsEmpty());
  std::string native;
  if (!Platform::NativeTextToBytes(strNativePath.str(), native)) {
    THROW_AT(LumoException::Win32ErrorCode(u"FromNativePath", ERROR_INVALID_NAME));
  }
  CHECKPOINT_TRY
    return FromNativePath(native);
  CHECKPOINT_CATCH
}

// A failed mapping throws with the platform's last error.
CString ToNativePath(const CString& strPath) {
  PRECONDITION(!strPath.IsEmpty());
  std::string native;
  if (!Platform::MapToNative(strPath, native)) {
    THROW_AT(LumoException::Win32ErrorCode(u"ToNativePath", static_cast<int>(Platform::GetLastError())));
  }
  return CString(Platform::NativeTextFromBytes(native));
}

}  // namespace Paths
