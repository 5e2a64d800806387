// The registry: the library's configuration store, also open to client programs and tools.
//
// The calls the library makes on the Windows registry, with their Win32 behaviour: two hives
// (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER), key paths separated by backslashes, key and value
// names compared without regard to case (the name as first created is kept), typed values stored
// with their type and exact bytes, and the Win32 result codes returned (not set as last error):
//   ERROR_SUCCESS (0); ERROR_FILE_NOT_FOUND (2) for a missing key or value; ERROR_ACCESS_DENIED
//   (5) for a handle opened without the right needed, or for deleting a key that has subkeys;
//   ERROR_INVALID_HANDLE (6) for a handle that is not an open key; ERROR_INVALID_PARAMETER (87);
//   ERROR_MORE_DATA (234) when a value does not fit (the size needed is returned);
//   ERROR_BAD_PATHNAME (161) for a key path that starts with a backslash; ERROR_NOACCESS (998)
//   for data that cannot be read; ERROR_KEY_DELETED (1018) for a handle whose key was deleted;
//   ERROR_REGISTRY_CORRUPT (1015) for a damaged store.
// Key paths: trailing backslashes and empty components inside a path are ignored
// (u"Software\\Orbis\\\\" names the key u"Software\\Orbis" names). Opening or creating a key
// below a handle needs no right on that handle (as on Windows, the rights of the handle only
// govern what is done through it). A predefined key is recognised by the low 32 bits of the
// handle, as 64-bit Windows does.
//
// On POSIX the registry is the SQLite database "registry.db" in the state folder
// (platform/StateDirectory.h), shared by every process of the user: a key created or a value
// written by one process is seen by the others at once, and concurrent writers lose nothing.
// HKEY_LOCAL_MACHINE is kept in the same store as HKEY_CURRENT_USER (the state folder of root is
// the machine's). Deliberately not emulated there:
//   - the other predefined keys (HKEY_CLASSES_ROOT, HKEY_USERS, HKEY_PERFORMANCE_DATA,
//     HKEY_CURRENT_CONFIG, HKEY_DYN_DATA): every call on them answers ERROR_INVALID_HANDLE
//     (closing them succeeds);
//   - security descriptors: the store is private to its owner as a whole (file permissions); a
//     descriptor passed to RegCreateKeyExW is ignored and RegQueryInfoKeyW reports size 0;
//   - class names, last write times and volatile keys: a class is not kept (reported empty), the
//     time is reported as 0, and REG_OPTION_VOLATILE creates an ordinary key;
//   - WOW64 views: KEY_WOW64_32KEY and KEY_WOW64_64KEY are accepted and name the one view;
//   - the remote registry: there is no RegConnectRegistryW.
// Where these calls differ from Windows on purpose, the function's comment says so.
//
//   HKEY key = nullptr;
//   if (Platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Orbis Works", 0, KEY_READ, &key) == ERROR_SUCCESS) {
//     DWORD type = 0, value = 0, size = sizeof value;
//     Platform::RegQueryValueExW(key, u"LanguageId", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
//     Platform::RegCloseKey(key);
//   }
#pragma once

#include "owutils/Export.h"
#include "owutils/WinTypes.h"

#if !defined(_WIN32)
using REGSAM = DWORD;

// Sign-extended from 32 bits, as the Windows headers define them.
#define OWUTILS_PREDEFINED_KEY(value) (reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(value))))
#define HKEY_CLASSES_ROOT OWUTILS_PREDEFINED_KEY(0x80000000u)
#define HKEY_CURRENT_USER OWUTILS_PREDEFINED_KEY(0x80000001u)
#define HKEY_LOCAL_MACHINE OWUTILS_PREDEFINED_KEY(0x80000002u)
#define HKEY_USERS OWUTILS_PREDEFINED_KEY(0x80000003u)
#define HKEY_PERFORMANCE_DATA OWUTILS_PREDEFINED_KEY(0x80000004u)
#define HKEY_CURRENT_CONFIG OWUTILS_PREDEFINED_KEY(0x80000005u)
#define HKEY_DYN_DATA OWUTILS_PREDEFINED_KEY(0x80000006u)

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE 0x20019
#define KEY_ALL_ACCESS 0xF003F

#define RRF_RT_REG_NONE 0x00000001
#define RRF_RT_REG_SZ 0x00000002
#define RRF_RT_REG_EXPAND_SZ 0x00000004
#define RRF_RT_REG_BINARY 0x00000008
#define RRF_RT_REG_DWORD 0x00000010
#define RRF_RT_REG_MULTI_SZ 0x00000020
#define RRF_RT_REG_QWORD 0x00000040
#define RRF_RT_DWORD (RRF_RT_REG_BINARY | RRF_RT_REG_DWORD)
#define RRF_RT_QWORD (RRF_RT_REG_BINARY | RRF_RT_REG_QWORD)
#define RRF_RT_ANY 0x0000FFFF
#define RRF_NOEXPAND 0x10000000
#define RRF_ZEROONFAILURE 0x20000000

#define REG_OPTION_NON_VOLATILE 0x0
#define REG_OPTION_VOLATILE 0x1
#define REG_CREATED_NEW_KEY 0x1
#define REG_OPENED_EXISTING_KEY 0x2
#endif

#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161
#endif
#ifndef ERROR_BADKEY
#define ERROR_BADKEY 1010
#endif
#ifndef ERROR_UNSUPPORTED_TYPE
#define ERROR_UNSUPPORTED_TYPE 1630
#endif
#ifndef ERROR_DATATYPE_MISMATCH
#define ERROR_DATATYPE_MISMATCH 1629
#endif

namespace Platform {

// Opens `subKey` below `key`, creating it and any missing parents (disposition
// REG_CREATED_NEW_KEY) or opening it as it is (REG_OPENED_EXISTING_KEY). A null or empty
// `subKey` opens a new handle to `key` itself. `access` holds the KEY_* rights the handle grants.
// A null `result` gives ERROR_BADKEY (1010).
OWUTILS_API LONG RegCreateKeyExW(HKEY key, const char16_t* subKey, DWORD reserved, char16_t* className, DWORD options,
                     REGSAM access, void* security, HKEY* result, DWORD* disposition);
// Opens an existing key; 2 when it does not exist (`*result` is then null). A null or empty
// `subKey` opens a new handle to `key`, or hands back `key` itself when it is a predefined key.
// A null `result` gives ERROR_INVALID_PARAMETER.
OWUTILS_API LONG RegOpenKeyExW(HKEY key, const char16_t* subKey, DWORD options, REGSAM access, HKEY* result);
// Reads value `name` (null or empty: the key's default value). `type` receives the REG_* type;
// with `data` null, `*size` receives the size in bytes; with a buffer too small, 234 and the size
// needed (the buffer untouched); `size` may be null only when `data` is null. `type` and `size`
// may point to the same DWORD. For a missing value, `*size` is set to 0 when `data` is null and
// left as it was otherwise. Needs KEY_QUERY_VALUE.
OWUTILS_API LONG RegQueryValueExW(HKEY key, const char16_t* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
// Writes value `name` with `type` and exactly `size` bytes of `data` (replacing any value of that
// name, whatever its case). String data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) of whole units whose
// last unit is not 0 gains a terminator, so that a string stored without one reads back as on
// Windows (30 bytes set, 32 read). Windows reads the caller's unit just past `size` for it and adds
// nothing when that unit is not 0; nothing past `size` is ever read here. Needs KEY_SET_VALUE.
OWUTILS_API LONG RegSetValueExW(HKEY key, const char16_t* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// Removes value `name`; 2 when there is none. Needs KEY_SET_VALUE.
OWUTILS_API LONG RegDeleteValueW(HKEY key, const char16_t* name);
// Removes key `subKey` below `key` with its values; an empty `subKey` removes `key` itself (a
// predefined key: ERROR_ACCESS_DENIED); a null one is ERROR_INVALID_PARAMETER. 5 when the key
// still has subkeys, 2 when missing. Needs no right on `key`.
OWUTILS_API LONG RegDeleteKeyW(HKEY key, const char16_t* subKey);
// Enumeration, as code ported from Windows expects it. Subkeys are listed in the order Windows
// lists them (by name without regard to case: the order of the upper-cased names' UTF-16LE
// bytes, alphabetical for ASCII names), and so are values here (Windows lists values in the
// order they were first written); `index` counts from 0 and ERROR_NO_MORE_ITEMS (259) ends the
// list. Each call reads the store afresh, so a key changed between calls may skip or repeat an
// entry, as on Windows. Names are copied with their terminator: `*nameLength` holds the buffer's
// size in characters on entry and the name's length without the terminator on return; a buffer
// too small gives ERROR_MORE_DATA (234) and leaves `*nameLength` as it was. RegEnumValueW hands
// out the type and data as RegQueryValueExW does, the type and the data size even when the name
// does not fit; when only the data does not fit, the name is copied. Need KEY_ENUMERATE_SUB_KEYS
// (RegEnumKeyExW) or KEY_QUERY_VALUE (RegEnumValueW, RegQueryInfoKeyW). Unused Win32 parameters
// (class, reserved, last write time, security descriptor) may be null: class names are empty,
// the last write time and the security descriptor size are 0 (not kept by this store); a class
// buffer of size 0 is left untouched.
OWUTILS_API LONG RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* reserved,
                               char16_t* className, DWORD* classLength, FILETIME* lastWriteTime);
OWUTILS_API LONG RegEnumValueW(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* reserved,
                               DWORD* type, BYTE* data, DWORD* dataSize);
// Counts and maximum sizes of a key's subkeys and values (lengths in characters without the
// terminator, data sizes in bytes); any output may be null.
OWUTILS_API LONG RegQueryInfoKeyW(HKEY key, char16_t* className, DWORD* classLength, DWORD* reserved,
                                  DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values,
                                  DWORD* maxValueNameLength, DWORD* maxValueLength, DWORD* securityDescriptor,
                                  FILETIME* lastWriteTime);
// Reads value `name` of `subKey` (null or empty: `key` itself; opened with KEY_QUERY_VALUE)
// restricted to the types `flags` allows, as Windows 8 and later do:
//   - the value is read first, as RegQueryValueExW reads it (type, size and data); a value of a
//     type the RRF_RT_* bits do not allow then fails with ERROR_UNSUPPORTED_TYPE (1630), the
//     type, size and data handed out all the same; a REG_BINARY value admitted through
//     RRF_RT_DWORD / RRF_RT_QWORD must be 4 / 8 bytes long, else ERROR_DATATYPE_MISMATCH (1629);
//   - REG_EXPAND_SZ data is expanded (ExpandEnvironmentStringsW) and handed out, and restricted,
//     as REG_SZ unless RRF_NOEXPAND is given (so RRF_RT_REG_EXPAND_SZ alone admits nothing);
//   - string data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) that does not end in a terminator gains
//     one, which the size counts (an empty REG_MULTI_SZ stays empty);
//   - with `data` null, `*dataSize` receives the size needed; a buffer too small gives
//     ERROR_MORE_DATA and the size needed; `data` without `dataSize` is ERROR_INVALID_PARAMETER;
//     RRF_ZEROONFAILURE clears the caller's buffer on any failure.
OWUTILS_API LONG RegGetValueW(HKEY key, const char16_t* subKey, const char16_t* name, DWORD flags, DWORD* type,
                              void* data, DWORD* dataSize);
// Removes `subKey` with all its subkeys and values, in one step: another process sees the whole
// tree or none of it. With `subKey` null or empty, the contents of `key` go (its subkeys and
// values) and the key stays; the handle then needs KEY_QUERY_VALUE, KEY_ENUMERATE_SUB_KEYS and
// KEY_SET_VALUE. ERROR_FILE_NOT_FOUND when `subKey` does not exist. The POSIX store removes the
// tree in one step; Windows removes it key by key.
OWUTILS_API LONG RegDeleteTreeW(HKEY key, const char16_t* subKey);

// Closes a handle from RegCreateKeyExW or RegOpenKeyExW. The predefined hive handles need no
// closing (closing them succeeds and does nothing).
OWUTILS_API LONG RegCloseKey(HKEY key);

}  // namespace Platform
