// POSIX backend: the path mapping (see platform/PathMap.h).
#include "platform/PathMap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Errors.h"
#include "platform/posix/NativeText.h"

namespace Platform {
namespace {

// An entry of the drive table, with a letter and the native directory that the letter stands for.
struct Drive {
  char16_t letter;     // upper case
  std::string root;    // native, no trailing slash except for "/"
};

// Holds the parsed tables together with the raw environment text they were built from, so Current
// can compare the texts and rebuild only when one of them changed. uncSet keeps an unset or empty
// UNC root apart from a set one.
struct MapState {
  std::string drivesText;  // the variables the tables were built from
  std::string uncText;
  bool uncSet = false;
  std::vector<Drive> drives;
  std::string uncRoot;
};

char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Strips trailing slashes but never the last character, so "/srv//" becomes "/srv" and "///"
// becomes "/".
std::string TrimRoot(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// Reads drivesText as ';'-separated "L=/dir" entries, and an unset or empty variable acts as
// "C=/". Entries of any other shape are skipped, and the first entry for a letter wins, without
// regard to case. If no entry maps "/", the highest free letter from Z down gets "/" so that
// absolute native paths have a drive. For example, "c=/home/u;D=/mnt/" gives C=/home/u, D=/mnt and
// Z=/. If all 26 letters are taken, nothing is added.
void Parse(MapState& state) {
  state.drives.clear();
  std::string text = state.drivesText.empty() ? std::string("C=/") : state.drivesText;
  size_t start = 0;
  // The loop runs while start is at most the size, so the entry after the last ';' is also read.
  // An empty trailing entry fails the shape check.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(start, end - start);
    // entry[2] must be '/', so only absolute roots are taken.
    if (entry.size() >= 3 && entry[1] == '=' && IsLetter(static_cast<char16_t>(entry[0])) && entry[2] == '/') {
      char16_t letter = Upper(static_cast<char16_t>(entry[0]));
      bool known = false;
      for (const Drive& d : state.drives) known = known || d.letter == letter;
      if (!known) state.drives.push_back(Drive{letter, TrimRoot(entry.substr(2))});
    }
    start = end + 1;
  }
  bool rootMapped = false;
  for (const Drive& d : state.drives) rootMapped = rootMapped || d.root == "/";
  if (!rootMapped) {
    for (char16_t letter = u'Z'; letter >= u'A'; --letter) {
      bool taken = false;
      for (const Drive& d : state.drives) taken = taken || d.letter == letter;
      if (!taken) {
        state.drives.push_back(Drive{letter, "/"});
        break;
      }
    }
  }
  // uncRoot stays empty when no UNC root is set. MapFromNative tests uncSet before it uses
  // uncRoot.
  state.uncRoot = state.uncSet ? TrimRoot(state.uncText) : std::string();
}

// A copy of the current tables, rebuilt when the environment changed.
MapState Current() {
  // The cache is shared by all threads and guarded by the mutex. Each call returns a copy, so a
  // caller keeps one consistent snapshot even while another thread rebuilds the cache.
  static std::mutex lock;
  static MapState cached;
  static bool built = false;
  const char* drives = std::getenv("OWUTILS_DRIVES");
  const char* unc = std::getenv("OWUTILS_UNC_ROOT");
  std::lock_guard<std::mutex> guard(lock);
  std::string drivesText = drives != nullptr ? drives : "";
  // An empty OWUTILS_UNC_ROOT counts as unset.
  bool uncSet = unc != nullptr && unc[0] != '\0';
  std::string uncText = uncSet ? unc : "";
  if (!built || drivesText != cached.drivesText || uncSet != cached.uncSet || uncText != cached.uncText) {
    cached.drivesText = drivesText;
    cached.uncSet = uncSet;
    cached.uncText = uncText;
    Parse(cached);
    built = true;
  }
  return cached;
}

bool StartsWith(const std::u16string& s, const char16_t* prefix) {
  return s.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

// Splits `text` at separators into names; empty names are dropped.
std::vector<std::u16string> SplitNames(const std::u16string& text) {
  std::vector<std::u16string> names;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || IsSeparator(text[i])) {
      if (i > start) names.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return names;
}

// A name of a library path: one a native name maps to (NameFromNative), or, with `wildcards`,
// such names joined by * and ?.
bool ValidName(const std::u16string& name, bool wildcards) {
  // With wildcards, each run between '*' and '?' must be a valid name on its own. For example,
  // "a*b?" checks "a" and "b", and empty runs pass.
  std::string ignored;
  if (!wildcards) return Posix::NameToNative(name, ignored);
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == u'*' || name[i] == u'?') {
      if (i > start && !Posix::NameToNative(name.data() + start, i - start, ignored)) return false;
      start = i + 1;
    }
  }
  return true;
}

// The native form of a valid name (wildcards pass as they are).
std::string NativeName(const std::u16string& name) {
  // Callers check the name with ValidName first. Each '*' or '?' is copied as its ASCII byte
  // between the converted runs.
  std::string out, piece;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == u'*' || name[i] == u'?') {
      if (i > start && Posix::NameToNative(name.data() + start, i - start, piece)) out += piece;
      if (i < name.size()) out += static_cast<char>(name[i]);
      start = i + 1;
    }
  }
  return out;
}

// Resolves "." and ".." among `names`, never above the first `fixed` names.
std::vector<std::u16string> Resolve(const std::vector<std::u16string>& names, size_t fixed) {
  // The first `fixed` names (server and share of a UNC path) are copied as written, and ".." never
  // pops them. For example, {srv, share, a, .., ..} with fixed 2 gives {srv, share}. With fixed 0,
  // {"..", "a"} gives {"a"}, because ".." above the root is dropped.
  std::vector<std::u16string> out;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::u16string& n = names[i];
    if (i >= fixed && n == u".") continue;
    if (i >= fixed && n == u"..") {
      if (out.size() > fixed) out.pop_back();
      continue;
    }
    out.push_back(n);
  }
  return out;
}

// Joins the names from index `from` with single slashes, and no slash is added after a root that
// already ends in one. For example, "/mnt" with {a, b} gives "/mnt/a/b" and "/" with {a} gives
// "/a". An empty root gives a relative path.
std::string Join(const std::string& root, const std::vector<std::u16string>& names, size_t from) {
  std::string out = root;
  for (size_t i = from; i < names.size(); ++i) {
    if (i > from || !out.empty()) {
      if (out.empty() || out.back() != '/') out += '/';
    }
    out += NativeName(names[i]);
  }
  return out;
}

// Sets the last error and returns false, so that callers can write return Fail(...).
bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

bool DriveRoot(const MapState& state, char16_t letter, std::string& root) {
  letter = Upper(letter);
  for (const Drive& d : state.drives) {
    if (d.letter == letter) {
      root = d.root;
      return true;
    }
  }
  return false;
}

// Tests that path lies under root on a name boundary and gives the part below it. With root
// "/mnt", "/mnt/a" gives "a", "/mnt" gives "", and "/mntx" is not under it. A root of "/" takes
// any path that starts with '/'.
bool IsUnder(const std::string& path, const std::string& root, std::string& rest) {
  if (root == "/") {
    rest = path.substr(1);
    return true;
  }
  if (path.compare(0, root.size(), root) != 0) return false;
  if (path.size() == root.size()) {
    rest.clear();
    return true;
  }
  if (path[root.size()] != '/') return false;
  rest = path.substr(root.size() + 1);
  return true;
}

// A native path (or the rest of one below a root) in the library's form: each name mapped exactly,
// separated by backslashes; empty names (doubled or trailing slashes) are dropped.
std::u16string Backslashed(const std::string& rest) {
  std::u16string out;
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '/') {
      if (i > start) {
        if (!out.empty()) out += u'\\';
        out += Posix::NameFromNative(rest.data() + start, i - start);
      }
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

bool MapToNative(const char16_t* path, std::string& native, bool allowWildcards) {
  if (path == nullptr || path[0] == 0) return Fail(ERROR_PATH_NOT_FOUND);
  std::u16string s(path);
  bool unc = false;
  // The UNC forms are tested before the shorter prefixes they begin with.
  if (StartsWith(s, u"\\\\?\\UNC\\") || StartsWith(s, u"\\\\.\\UNC\\")) {
    unc = true;
    s.erase(0, 8);
  } else if (StartsWith(s, u"\\\\?\\") || StartsWith(s, u"\\\\.\\")) {
    s.erase(0, 4);
  } else if (s.size() >= 2 && IsSeparator(s[0]) && IsSeparator(s[1])) {
    unc = true;
    s.erase(0, 2);
  }
  bool trailing = !s.empty() && IsSeparator(s.back());
  MapState state = Current();

  std::vector<std::u16string> names;
  std::string root;
  size_t fixed = 0;
  if (unc) {
    names = SplitNames(s);
    // A UNC path needs a configured UNC root and at least a server name and a share name.
    if (!state.uncSet || names.empty()) return Fail(ERROR_BAD_NETPATH);
    if (names.size() < 2) return Fail(ERROR_BAD_NET_NAME);
    // The server and share may not be dots, because Resolve keeps the first two names as written.
    if (names[0] == u"." || names[0] == u".." || names[1] == u"." || names[1] == u"..") {
      return Fail(ERROR_BAD_NETPATH);
    }
    root = state.uncRoot;
    fixed = 2;
  } else if (s.size() >= 2 && IsLetter(s[0]) && s[1] == u':') {
    if (!DriveRoot(state, s[0], root)) return Fail(ERROR_PATH_NOT_FOUND);
    names = SplitNames(s.substr(2));
  } else if (!s.empty() && IsSeparator(s[0])) {
    // Rooted without a drive: the drive of the current directory.
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr) return Fail(SetLastErrorFromErrno(errno));
    // The drive comes from the library form of the current directory. It fails when that directory
    // lies under no drive.
    std::u16string cwd = MapFromNative(buffer);
    if (cwd.size() < 2 || cwd[1] != u':' || !DriveRoot(state, cwd[0], root)) return Fail(ERROR_PATH_NOT_FOUND);
    names = SplitNames(s);
  } else {
    // Relative: stays relative to the process's current directory.
    names = SplitNames(s);
    // Relative names keep their "." and "..", so the kernel resolves them against the current
    // directory.
    for (size_t i = 0; i < names.size(); ++i) {
      if (!ValidName(names[i], allowWildcards && i + 1 == names.size())) return Fail(ERROR_INVALID_NAME);
    }
    native = Join(std::string(), names, 0);
    // A path with no names left, such as a bare "\\\\?\\", becomes ".".
    if (native.empty()) native.assign(1, '.');
    if (trailing) native += '/';
    return true;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (!ValidName(names[i], allowWildcards && i + 1 == names.size())) return Fail(ERROR_INVALID_NAME);
  }
  names = Resolve(names, fixed);
  native = Join(root, names, 0);
  // The trailing separator is restored only below the root, so "C:\\" gives the root itself, such
  // as "/home/u".
  if (trailing && !names.empty() && native.back() != '/') native += '/';
  return true;
}

// A relative path stays relative and only gets backslashes. For an absolute path, the most
// specific root wins. The UNC root is a candidate only when a server and a share lie below it, and
// any drive whose root is strictly longer replaces the current choice. With C=/home/u and Z=/,
// "/home/u/x" gives "C:\\x" and "/etc" gives "Z:\\etc".
std::u16string MapFromNative(const std::string& native) {
  if (native.empty() || native[0] != '/') return Backslashed(native);
  MapState state = Current();
  std::string rest;
  size_t bestLength = 0;
  std::u16string best;
  bool found = false;
  if (state.uncSet && IsUnder(native, state.uncRoot, rest)) {
    std::u16string tail = Backslashed(rest);
    // A share needs a server and a share name below the UNC root.
    size_t first = tail.find(u'\\');
    // A UNC form needs a server name followed by a non-empty share name, such as "srv\\share".
    if (first != std::u16string::npos && first > 0 && first + 1 < tail.size()) {
      best = u"\\\\" + tail;
      bestLength = state.uncRoot.size();
      found = true;
    }
  }
  for (const Drive& d : state.drives) {
    // On equal root lengths, the earlier candidate is kept.
    if (IsUnder(native, d.root, rest) && (!found || d.root.size() > bestLength)) {
      best = std::u16string(1, d.letter) + u":\\" + Backslashed(rest);
      bestLength = d.root.size();
      found = true;
    }
  }
  return found ? best : Backslashed(native);
}

namespace {

// realpath() of `path` into `resolved`; false with errno set.
bool RealPath(const std::string& path, std::string& resolved) {
  // realpath with a null buffer allocates its result, and the unique_ptr hands it back to free.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (real == nullptr) return false;
  resolved = real.get();
  return true;
}

bool IsDots(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

// Turns a native path given as input into an absolute library path. The longest existing leading
// part of its directory is resolved by realpath (links and dots), and the missing names and the
// last name are appended as written. If "a" exists and "a/b" does not, "a/b/c" gives missing {b},
// "a" resolves to something like "/home/u/a", and the result maps "/home/u/a/b/c".
bool MapFromNativeInput(const std::string& native, std::u16string& path) {
  if (native.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (native.find('\0') != std::string::npos) return Fail(ERROR_INVALID_NAME);
  std::string text = native;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  size_t slash = text.rfind('/');
  std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
  // A last slash at index 0, as in "/name", leaves "/" as the directory.
  std::string directory = slash == std::string::npos ? std::string(".") : text.substr(0, slash == 0 ? 1 : slash);
  if (text == "/" || IsDots(last)) {
    // The path names a directory by its dots: the file system resolves all of it.
    directory = text;
    last.clear();
  }
  // The longest leading part of the directory that exists is resolved by the file system; what
  // follows it (directories still to be made) is kept as written.
  std::vector<std::string> missing;
  std::string resolved;
  while (!RealPath(directory, resolved)) {
    // Errors other than ENOENT, such as EACCES or ELOOP, stop the walk and are reported.
    if (errno != ENOENT) return Fail(SetLastErrorFromErrno(errno));
    size_t cut = directory.rfind('/');
    std::string name = cut == std::string::npos ? directory : directory.substr(cut + 1);
    if (IsDots(name)) return Fail(ERROR_PATH_NOT_FOUND);  // ".." of a directory that is not there
    if (!name.empty()) missing.push_back(name);
    if (cut == std::string::npos) {
      directory = ".";
    } else {
      directory = directory.substr(0, cut == 0 ? 1 : cut);
    }
  }
  struct stat st;
  // The resolved part must be a directory, so "file/x" fails even when "file" exists.
  if (::stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);
  // The missing names were collected deepest first, so they are appended in reverse.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (resolved.back() != '/') resolved += '/';
    resolved += *it;
  }
  if (!last.empty()) {
    if (resolved.back() != '/') resolved += '/';
    resolved += last;
  }
  path = MapFromNative(resolved);
  return true;
}

std::u16string NativeTextFromBytes(const std::string& native) { return Posix::NativeTextFromBytes(native); }

bool NativeTextToBytes(const std::u16string& text, std::string& native) {
  return Posix::NativeTextToBytes(text, native);
}

}  // namespace Platform
