// POSIX backend: where the registry and event-log stores live.
#include "platform/StateDirectory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/NativeText.h"
#include "platform/Errors.h"
#include "platform/Text.h"
#include "platform/posix/StateStore.h"

namespace Platform {
namespace posix {
namespace {

// Resolves the user's home directory. A non-empty HOME wins; otherwise it uses the password entry
// of the effective user; if neither yields one, it returns an empty string.
std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != 0) return home;
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  // getpwuid_r can return 0 with found still null when no entry exists, so both are checked. A
  // 4096-byte buffer that is too small also ends in the empty result.
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_dir != nullptr)
    return found->pw_dir;
  return std::string();
}

// mkdir -p with mode 0700 for the folders it creates.
bool MakeDirectories(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  std::string::size_type slash = path.find_last_of('/');
  // Makes the parent first. The slash > 0 test stops the recursion at the root, so "/a/b" makes
  // "/a", then "/a/b".
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) return false;
  // EEXIST counts as success, because another process may create the folder between the stat and
  // the mkdir.
  if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  return false;
}

}  // namespace

// Chooses the folder in this order: a non-empty OWUTILS_STATE_DIR, /var/lib/owutils for root, an
// absolute XDG_STATE_HOME, then the home's .local/state.
bool NativeStateDirectory(std::string& path, bool create) {
  const char* configured = std::getenv("OWUTILS_STATE_DIR");
  if (configured != nullptr && *configured != 0) {
    path = configured;
  } else if (geteuid() == 0) {
    path = "/var/lib/owutils";
  } else if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
    path = std::string(xdg) + "/owutils";
  } else {
    std::string home = HomeDirectory();
    if (home.empty()) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    path = home + "/.local/state/owutils";
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // With create false, the path is returned without checking that it exists.
  if (create && !MakeDirectories(path)) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

}  // namespace posix

bool GetStateDirectory(std::u16string& path) {
  std::string native;
  if (!posix::NativeStateDirectory(native)) return false;
  path = Posix::ToUtf16(native);
  return true;
}

}  // namespace Platform
