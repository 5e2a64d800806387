// Platform service: the path mapping between the library's Windows-form paths and native ones.
//
// Every path above the platform layer keeps Windows syntax (drive letters, backslashes, the
// "\\?\" and "\\?\UNC\" long-path prefixes). The backend turns such a path into a native one
// at the last moment, in one place, here:
//
//   - a long-path prefix ("\\?\", "\\?\UNC\", and the device form "\\.\") is stripped;
//   - "X:\rest" maps through the drive map, the environment variable OWUTILS_DRIVES
//     ("C=/;D=/mnt/data"; letters in any case; "C=/" when unset or empty). A letter the map does
//     not name fails with ERROR_PATH_NOT_FOUND (3), like a drive that does not exist;
//   - "\\server\share\rest" maps to OWUTILS_UNC_ROOT/server/share/rest; without OWUTILS_UNC_ROOT,
//     or without a server name, it fails with ERROR_BAD_NETPATH (53), without a share name with
//     ERROR_BAD_NET_NAME (67);
//   - "\rest" is taken on the drive of the current directory; a relative path stays relative to
//     the process's current directory;
//   - backslashes and slashes both separate; "." and ".." are resolved on the text, as Windows
//     does, and never climb above a drive root or a UNC share, so a path cannot leave its drive;
//   - each name maps to exactly one native name (platform/posix/NativeText.h has the rules):
//     U+F000 plus a character Windows forbids in names (\ : * ? " < > |, U+0001-U+001F) is that
//     character, U+DC80-U+DCFF is the byte 0x80-0xFF that is not UTF-8 there, the rest is UTF-8;
//     a name holding a forbidden character itself (unless the caller allows the wildcards * and ?
//     in the last name), or one that is no native name's form, fails with ERROR_INVALID_NAME (123).
//
// The native file system stays what it is (case-sensitive on Linux): identity questions are
// answered by the file system, never by comparing mapped names.
//
// The inverse, for paths the library hands out (its module file, the current directory,
// temporary names, found entries), picks the longest drive root or UNC root that contains the
// native path and maps each name below it back, so every name comes back exactly. The
// native root "/" is always reachable: through the drive that maps it, or else through the last
// letter from Z down that the map leaves free, which then also maps forward to "/".
#pragma once

#include <string>

#include "owutils/WinTypes.h"

namespace Platform {

// Maps the library path `path` to the native path `native` (UTF-8 on POSIX). Returns false with
// the last error set as described above. With `allowWildcards`, the last name may hold * and ?.
bool MapToNative(const char16_t* path, std::string& native, bool allowWildcards = false);

// Maps the native path `native` to the library's form (drive or UNC form, backslashes, no
// long-path prefix). A relative native path only has its separators turned and names mapped.
std::u16string MapFromNative(const std::string& native);

// Maps a native path a user or a client typed (bytes, as the system takes them) to the library's
// form of the file it names for the system: relative to the current directory, with "." and ".."
// and symbolic links in its directory part resolved by the file system (".." after a link is the
// link target's parent, as for any program), then mapped as MapFromNative maps it, with no
// clamping at a drive's folder. The last name is kept as it is (a link there stays the link).
// Missing directories at the end are kept as written; "." or ".." after a missing one, or a NUL,
// fail with ERROR_PATH_NOT_FOUND / ERROR_INVALID_NAME; other failures of the file system give its
// error.
bool MapFromNativeInput(const std::string& native, std::u16string& path);

// A native path as "native text", the UTF-16 form clients hold native paths in: UTF-8 decoded,
// each byte that is not UTF-8 there carried as U+DC00 + the byte (Python's surrogateescape),
// separators and every other character as they are. And back; false for text that is no native
// path's form (an unpaired surrogate outside U+DC80-U+DCFF, escapes spelling UTF-8, a NUL).
std::u16string NativeTextFromBytes(const std::string& native);
bool NativeTextToBytes(const std::u16string& text, std::string& native);

}  // namespace Platform
