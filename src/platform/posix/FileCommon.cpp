// POSIX backend, internal: what the file services share (see FileCommon.h).
#include "platform/posix/FileCommon.h"

#include <cstdint>

#include "platform/Errors.h"
#include "platform/PathMap.h"

namespace Platform::Posix {

// Returning FALSE lets a caller set the error and leave in one statement, e.g. `return
// Fail(ERROR_ACCESS_DENIED);`.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL FailErrno(int error) {
  SetLastErrorFromErrno(error);
  return FALSE;
}

DWORD MissingError(const std::string& native) {
  // Trailing slashes are stripped first, so "/a/b/" probes "/a" rather than "/a/b"; a lone "/" is
  // kept.
  std::string parent = native;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  size_t slash = parent.rfind('/');
  // A bare name has no directory part to probe, so it counts as a missing file.
  if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
  // A slash at index 0 keeps the root: "/b" probes "/", while "/a/b" probes "/a".
  parent.resize(slash == 0 ? 1 : slash);
  struct stat st;
  // stat follows links, so a parent that is a link to a directory counts as existing.
  if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

void SetPathError(int error, const std::string& native) {
  // Only ENOENT needs the parent probe; ENOTDIR means some component was not a directory, which is
  // always a missing path.
  if (error == ENOENT) {
    SetLastError(MissingError(native));
  } else if (error == ENOTDIR) {
    SetLastError(ERROR_PATH_NOT_FOUND);
  } else {
    SetLastErrorFromErrno(error);
  }
}

bool Map(const char16_t* path, std::string& native, bool wildcards) {
  return MapToNative(path, native, wildcards);
}

FILETIME ToFileTime(const struct timespec& ts) {
  // 100-nanosecond intervals since 1601-01-01.
  constexpr std::int64_t kEpochDifference = 11644473600LL;
  // Worked: tv_sec 0, tv_nsec 250 gives 11644473600 * 10000000 + 2 = 116444736000000002; the part
  // below 100 ns is dropped.
  std::int64_t value = (static_cast<std::int64_t>(ts.tv_sec) + kEpochDifference) * 10000000LL + ts.tv_nsec / 100;
  // Times before 1601 would be negative and are clamped to 0 instead of wrapping to a huge
  // unsigned value.
  if (value < 0) value = 0;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(value) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(value) >> 32);
  return ft;
}

struct timespec FromFileTime(const FILETIME& ft) {
  constexpr std::int64_t kEpochDifference = 11644473600LL;
  std::int64_t value = static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  struct timespec ts;
  // The inverse of ToFileTime: 116444736000000002 gives tv_sec 0 and tv_nsec 200.
  ts.tv_sec = static_cast<time_t>(value / 10000000LL - kEpochDifference);
  ts.tv_nsec = static_cast<long>((value % 10000000LL) * 100);
  return ts;
}

DWORD AttributesOf(const struct stat& st, bool linkToDirectory) {
  DWORD attributes = 0;
  // A link reports only the reparse-point flag, plus the directory flag when its target is a
  // directory; its own mode never sets read-only.
  if (S_ISLNK(st.st_mode)) {
    attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (linkToDirectory) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    return attributes;
  }
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  // Only the owner write bit decides read-only; group and other bits are ignored.
  if ((st.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // NORMAL is used only when no other flag applies, e.g. a writable regular file.
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  return attributes;
}

bool QueryPath(const std::string& native, struct stat& st, DWORD& attributes) {
  // On failure errno is left from lstat for the caller to map.
  if (::lstat(native.c_str(), &st) != 0) return false;
  bool linkToDirectory = false;
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    // A dangling link fails this stat and just stays a non-directory link; the query still
    // succeeds.
    linkToDirectory = ::stat(native.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
  }
  attributes = AttributesOf(st, linkToDirectory);
  return true;
}

FILETIME CreationTime(const struct stat& st) {
  const struct timespec& c = st.st_ctim;
  const struct timespec& m = st.st_mtim;
  // On a tie the modification time is used, which has the same value.
  bool changeFirst = c.tv_sec < m.tv_sec || (c.tv_sec == m.tv_sec && c.tv_nsec < m.tv_nsec);
  return ToFileTime(changeFirst ? c : m);
}

}  // namespace Platform::Posix
