// The registry store: Win32 result codes, case rules, typed values, several processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "owutils/Registry.h"
#include "platform/StateDirectory.h"
#include "support/TestEnvironment.h"

using namespace Platform;

namespace {

// Each test works below a key of its own.
std::u16string TestKey(const char* name) { return u"Software\\OWUtilsTests\\" + OwTest::Widen(name); }

// Owns one open key handle and closes it when the test scope ends; a failed open or create leaves
// h as nullptr, so the destructor skips the close.
struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h != nullptr) RegCloseKey(h);
  }
};

// Opens the path under HKEY_CURRENT_USER, making it and any missing parent keys when needed, with
// full rights unless access says otherwise; disposition may be null when the caller does not care
// whether the key was new.
LONG Create(const std::u16string& path, Key& key, DWORD* disposition = nullptr, REGSAM access = KEY_ALL_ACCESS) {
  return RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, access, nullptr, &key.h, disposition);
}

// Passes the address of the by-value parameter, so the store copies exactly the four bytes of the
// local DWORD.
LONG SetDword(HKEY key, const char16_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// Points the state folder elsewhere for the life of the object.
class StateDirOverride {
 public:
  // Keeps the previous value of the variable so the destructor can put it back, and later tests in
  // the same process use their usual state folder again.
  explicit StateDirOverride(const std::string& dir) : m_old(std::getenv("OWUTILS_STATE_DIR")) {
    setenv("OWUTILS_STATE_DIR", dir.c_str(), 1);
  }
  ~StateDirOverride() { setenv("OWUTILS_STATE_DIR", m_old.c_str(), 1); }

 private:
  std::string m_old;
};

}  // namespace

// Key and value names match without regard to case, and one create call builds a whole chain of
// missing keys.
TEST(Registry, CreateOpenAndCaseOfKeyAndValueNames) {
  Key created;
  DWORD disposition = 0;
  ASSERT_EQ(Create(TestKey("Case\\Deep\\Path"), created, &disposition), ERROR_SUCCESS);
  // The first create makes Case, Deep and Path together and reports a new key.
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  Key again;
  // Same path in other case, with a trailing separator: the store accepts it and reports the
  // existing key.
  ASSERT_EQ(Create(TestKey("CASE\\deep\\PATH\\"), again, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

  ASSERT_EQ(SetDword(created.h, u"LanguageId", 0x407), ERROR_SUCCESS);
  Key opened;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TestKey("case\\DEEP\\path").c_str(), 0, KEY_READ, &opened.h), ERROR_SUCCESS);
  DWORD type = 0, value = 0, size = sizeof value;
  // The value name is queried in upper case although it was stored as "LanguageId".
  ASSERT_EQ(RegQueryValueExW(opened.h, u"LANGUAGEID", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(value, 0x407u);
  // A DWORD always reports four bytes.
  EXPECT_EQ(size, 4u);

  // Hives are separate trees.
  Key other;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TestKey("Case").c_str(), 0, KEY_READ, &other.h), ERROR_FILE_NOT_FOUND);
  // On failure the output handle is left null, which the Key destructor relies on.
  EXPECT_EQ(other.h, nullptr);
  // An empty sub-key opens the key itself.
  Key self;
  EXPECT_EQ(RegOpenKeyExW(opened.h, u"", 0, KEY_READ, &self.h), ERROR_SUCCESS);
}

// Every value type must come back with its type and byte count unchanged, and the store must not
// add terminators to string types on plain reads.
TEST(Registry, TypedValuesKeepTypeAndExactBytes) {
  Key key;
  ASSERT_EQ(Create(TestKey("Typed"), key), ERROR_SUCCESS);
  const char16_t sz[] = u"C:\\Program Files\\x";
  // The literal holds "one", NUL, "two", NUL plus the implicit NUL, which is 9 char16_t or 18
  // bytes.
  const char16_t multi[] = u"one\0two\0";  // with the final terminator: 9 units
  const BYTE binary[] = {0, 1, 2, 0xFF, 0, 0x80};
  const char16_t noTerminator[] = {u'a', u'b'};
  struct Case {
    const char16_t* name;
    DWORD type;
    const void* data;
    DWORD size;
  } cases[] = {
      {u"sz", REG_SZ, sz, sizeof sz},
      {u"expand", REG_EXPAND_SZ, u"%HOME%\\x", 18},
      {u"multi", REG_MULTI_SZ, multi, sizeof multi},
      {u"binary", REG_BINARY, binary, sizeof binary},
      {u"unterminated", REG_SZ, noTerminator, sizeof noTerminator},
      {u"empty", REG_BINARY, nullptr, 0},
      {nullptr, REG_SZ, u"default", 16},
  };
  // All values are written first and read back afterwards, so each write must leave the values
  // already stored intact.
  for (const Case& c : cases) {
    // The table also covers an unterminated REG_SZ of 4 bytes, a zero-length value with null data,
    // and the default value written through a null name; "%HOME%\\x" is 8 units plus a terminator,
    // giving 18 bytes, and "default" gives 16.
    ASSERT_EQ(RegSetValueExW(key.h, c.name, 0, c.type, static_cast<const BYTE*>(c.data), c.size), ERROR_SUCCESS);
  }
  for (const Case& c : cases) {
    // Labels any failure with the value name, or with "(default)" for the null name.
    SCOPED_TRACE(c.name == nullptr ? "(default)" : OwTest::Narrow(c.name));
    DWORD type = 0, size = 0;
    // A null data pointer asks only for the type and size.
    ASSERT_EQ(RegQueryValueExW(key.h, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    ASSERT_EQ(size, c.size);
    // Four guard bytes of 0xCC past the value's end show whether the read writes beyond the
    // reported size.
    std::vector<BYTE> buffer(size + 4, 0xCC);
    DWORD got = static_cast<DWORD>(buffer.size());
    ASSERT_EQ(RegQueryValueExW(key.h, c.name, nullptr, nullptr, buffer.data(), &got), ERROR_SUCCESS);
    EXPECT_EQ(got, c.size);
    // The empty case has null data, so memcmp is skipped for it.
    if (c.size != 0) {
      EXPECT_EQ(std::memcmp(buffer.data(), c.data, c.size), 0);
    }
    EXPECT_EQ(buffer[c.size], 0xCC);  // nothing written past the value
  }
  // The empty name and the null name are both the default value.
  DWORD size = 0;
  // The empty name finds the same 16-byte "default" string written under the null name.
  EXPECT_EQ(RegQueryValueExW(key.h, u"", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 16u);
}

TEST(Registry, ResultCodes) {
  Key key;
  ASSERT_EQ(Create(TestKey("Codes"), key), ERROR_SUCCESS);
  // "hello" with its terminator is 6 units, or 12 bytes.
  ASSERT_EQ(RegSetValueExW(key.h, u"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"hello"), 12), ERROR_SUCCESS);

  BYTE small[4];
  DWORD size = sizeof small, type = 0;
  // A 4-byte buffer for a 12-byte value gives ERROR_MORE_DATA (234), and size is set to the 12
  // bytes needed.
  EXPECT_EQ(RegQueryValueExW(key.h, u"v", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(RegQueryValueExW(key.h, u"missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A data buffer without a size pointer is rejected as an invalid parameter.
  EXPECT_EQ(RegQueryValueExW(key.h, u"v", nullptr, &type, small, nullptr), ERROR_INVALID_PARAMETER);
  Key none;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TestKey("NoSuchKey").c_str(), 0, KEY_READ, &none.h), ERROR_FILE_NOT_FOUND);
  // Two separators in a row and a leading separator are both bad paths, while a trailing one was
  // accepted in the case test.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\\\Double", 0, KEY_READ, &none.h), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"\\Leading", 0, KEY_READ, &none.h), ERROR_BAD_PATHNAME);

  // Rights of the handle.
  Key readOnly;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TestKey("Codes").c_str(), 0, KEY_READ, &readOnly.h), ERROR_SUCCESS);
  // A KEY_READ handle can read but cannot set, delete or create subkeys.
  EXPECT_EQ(SetDword(readOnly.h, u"x", 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(readOnly.h, u"v"), ERROR_ACCESS_DENIED);
  Key created;
  EXPECT_EQ(RegCreateKeyExW(readOnly.h, u"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created.h, nullptr),
            ERROR_ACCESS_DENIED);
  Key writeOnly;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TestKey("Codes").c_str(), 0, KEY_SET_VALUE, &writeOnly.h), ERROR_SUCCESS);
  // A handle opened with only KEY_SET_VALUE cannot query a value, even for its size alone.
  EXPECT_EQ(RegQueryValueExW(writeOnly.h, u"v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);

  // Handles that are not open keys.
  int notAKey = 0;
  // The address of a local int is not a handle the store issued, so both the query and the close
  // report ERROR_INVALID_HANDLE.
  EXPECT_EQ(RegQueryValueExW(reinterpret_cast<HKEY>(&notAKey), u"v", nullptr, nullptr, nullptr, &size),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(&notAKey)), ERROR_INVALID_HANDLE);
  // Among the roots, the test expects HKEY_USERS to be rejected as a handle.
  EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, u"x", 0, KEY_READ, &none.h), ERROR_INVALID_HANDLE);
  // Closing a predefined root is expected to succeed.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST(Registry, DeleteValuesAndKeys) {
  Key parent, child;
  ASSERT_EQ(Create(TestKey("Delete"), parent), ERROR_SUCCESS);
  ASSERT_EQ(Create(TestKey("Delete\\Child"), child), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(child.h, u"Value", 7), ERROR_SUCCESS);

  // Deleting a value by a name in another case removes it, and a second delete then finds nothing.
  EXPECT_EQ(RegDeleteValueW(child.h, u"VALUE"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(child.h, u"Value"), ERROR_FILE_NOT_FOUND);
  // The value is stored again so the later checks can show that a handle on a deleted key fails,
  // and that a recreated key starts empty.
  ASSERT_EQ(SetDword(child.h, u"Value", 7), ERROR_SUCCESS);

  // A key with subkeys stays.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, TestKey("Delete").c_str()), ERROR_ACCESS_DENIED);
  // Once it has no subkeys, the child can be deleted through its parent handle under a name in
  // lower case.
  EXPECT_EQ(RegDeleteKeyW(parent.h, u"child"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(parent.h, u"child"), ERROR_FILE_NOT_FOUND);
  // The handle still open on the deleted key reports so.
  DWORD size = 0;
  // The handle opened before the delete now fails every access with ERROR_KEY_DELETED rather than
  // reaching a new key.
  EXPECT_EQ(RegQueryValueExW(child.h, u"Value", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(SetDword(child.h, u"Value", 1), ERROR_KEY_DELETED);
  // Recreated, it starts without the old values.
  Key fresh;
  ASSERT_EQ(Create(TestKey("Delete\\Child"), fresh), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(fresh.h, u"Value", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

// Enumeration orders names case-insensitively, not by creation order, and reports lengths without
// the terminator.
TEST(Registry, EnumerationListsSubkeysAndValuesInStableOrder) {
  Key root;
  ASSERT_EQ(Create(TestKey("Enum"), root), ERROR_SUCCESS);
  // Creating "gamma\\deeper" makes gamma a direct child of Enum as well.
  for (const char* sub : {"beta", "Alpha", "gamma\\deeper"}) {
    Key k;
    ASSERT_EQ(Create(TestKey("Enum\\") + OwTest::Widen(sub), k), ERROR_SUCCESS);
  }
  ASSERT_EQ(SetDword(root.h, u"Zeta", 1), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(root.h, u"alpha", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"text"), 10), ERROR_SUCCESS);

  std::vector<std::u16string> keys;
  char16_t name[64];
  // Runs until ERROR_NO_MORE_ITEMS; length must be reset before each call because the call
  // overwrites it with the name length.
  for (DWORD i = 0;; ++i) {
    DWORD length = 64;
    const LONG rc = RegEnumKeyExW(root.h, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(length, std::char_traits<char16_t>::length(name));
    keys.emplace_back(name);
  }
  // Sorted without regard to case, Alpha, beta and gamma come out in that order, and deeper is not
  // listed because it sits one level down.
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}));
  // A buffer with no room for the terminator: 234 and the length left as it was.
  DWORD length = 5;
  // "Alpha" needs 6 units with its terminator, so a room of 5 gives ERROR_MORE_DATA.
  EXPECT_EQ(RegEnumKeyExW(root.h, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(length, 5u);

  DWORD type = 0, size = 0;
  length = 64;
  BYTE data[16];
  // Value index 0 is "alpha" even though Zeta was written first; null data with a size pointer
  // reports the 10 bytes of "text".
  ASSERT_EQ(RegEnumValueW(root.h, 0, name, &length, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"alpha");
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 10u);
  length = 64;
  size = 2;
  // A 2-byte data room gives ERROR_MORE_DATA and sets size to the 10 bytes needed.
  EXPECT_EQ(RegEnumValueW(root.h, 0, name, &length, nullptr, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 10u);
  length = 64;
  size = sizeof data;
  ASSERT_EQ(RegEnumValueW(root.h, 1, name, &length, nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Zeta");
  EXPECT_EQ(size, 4u);
  length = 64;
  EXPECT_EQ(RegEnumValueW(root.h, 2, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
  // The maximums count characters without terminators: subkey names "Alpha" and "gamma" give 5,
  // value name "alpha" gives 5, and the largest data is the 10-byte string.
  ASSERT_EQ(RegQueryInfoKeyW(root.h, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, &maxName,
                             &maxData, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 3u);
  EXPECT_EQ(maxSub, 5u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 5u);
  EXPECT_EQ(maxData, 10u);

  // Rights: listing subkeys needs KEY_ENUMERATE_SUB_KEYS, values KEY_QUERY_VALUE.
  Key valuesOnly;
  // A handle with only KEY_QUERY_VALUE may list values but not subkeys.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TestKey("Enum").c_str(), 0, KEY_QUERY_VALUE, &valuesOnly.h), ERROR_SUCCESS);
  length = 64;
  EXPECT_EQ(RegEnumKeyExW(valuesOnly.h, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
  length = 64;
  EXPECT_EQ(RegEnumValueW(valuesOnly.h, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
}

// RegGetValueW filters by RRF_RT_* flags, adds a terminator to unterminated strings and expands
// REG_EXPAND_SZ unless RRF_NOEXPAND is set.
TEST(Registry, GetValueRestrictsTypesTerminatesAndExpands) {
  Key key;
  ASSERT_EQ(Create(TestKey("Get"), key), ERROR_SUCCESS);
  // The expand case reads this variable, so it must be set before the reads.
  setenv("OWTEST_EXPAND", "xyz", 1);
  const char16_t unterminated[] = {u'a', u'b'};
  const BYTE four[] = {1, 2, 3, 4};
  const BYTE three[] = {1, 2, 3};
  const std::uint64_t eight = 0x1122334455667788ull;
  ASSERT_EQ(RegSetValueExW(key.h, u"sz", 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated), 4), ERROR_SUCCESS);
  // "<%OWTEST_EXPAND%>" is 17 units plus a terminator, giving 36 bytes; expanded it becomes
  // "<xyz>" plus a terminator, giving 12.
  ASSERT_EQ(RegSetValueExW(key.h, u"expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(u"<%OWTEST_EXPAND%>"), 36),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key.h, u"bin4", 0, REG_BINARY, four, 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key.h, u"bin3", 0, REG_BINARY, three, 3), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key.h, u"q", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&eight), 8), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key.h, u"d", 42), ERROR_SUCCESS);

  // In the rows, a REG_BINARY of exactly 4 bytes passes RRF_RT_DWORD and keeps its REG_BINARY
  // type, 3 bytes give ERROR_DATATYPE_MISMATCH, and 4 bytes fail RRF_RT_QWORD; asking for
  // REG_EXPAND_SZ without RRF_NOEXPAND, or passing no type flags, is an invalid parameter.
  struct Case {
    const char16_t* name;
    DWORD flags;
    LONG result;
    DWORD type;
    std::u16string text;  // expected string data, with its terminator
  } cases[] = {
      {u"sz", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ, std::u16string(u"ab\0", 3)},
      {u"sz", RRF_RT_DWORD, ERROR_UNSUPPORTED_TYPE, 0, {}},
      {u"expand", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ, std::u16string(u"<xyz>\0", 6)},
      {u"expand", RRF_RT_ANY, ERROR_SUCCESS, REG_SZ, std::u16string(u"<xyz>\0", 6)},
      {u"expand", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, ERROR_SUCCESS, REG_EXPAND_SZ,
       std::u16string(u"<%OWTEST_EXPAND%>\0", 18)},
      {u"expand", RRF_RT_REG_SZ | RRF_NOEXPAND, ERROR_UNSUPPORTED_TYPE, 0, {}},
      {u"expand", RRF_RT_REG_EXPAND_SZ, ERROR_INVALID_PARAMETER, 0, {}},
      {u"bin4", RRF_RT_DWORD, ERROR_SUCCESS, REG_BINARY, {}},
      {u"bin3", RRF_RT_DWORD, ERROR_DATATYPE_MISMATCH, 0, {}},
      {u"bin3", RRF_RT_REG_BINARY, ERROR_SUCCESS, REG_BINARY, {}},
      {u"bin4", RRF_RT_QWORD, ERROR_DATATYPE_MISMATCH, 0, {}},
      {u"q", RRF_RT_QWORD, ERROR_SUCCESS, REG_QWORD, {}},
      {u"d", RRF_RT_DWORD, ERROR_SUCCESS, REG_DWORD, {}},
      {u"d", 0, ERROR_INVALID_PARAMETER, 0, {}},
      {u"missing", RRF_RT_ANY, ERROR_FILE_NOT_FOUND, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(OwTest::Narrow(c.name) + " flags " + std::to_string(c.flags));
    DWORD type = 0, size = 0;
    // The first call passes no buffer and learns the size, which for "sz" already counts the added
    // terminator: 4 stored bytes become 6.
    EXPECT_EQ(RegGetValueW(key.h, nullptr, c.name, c.flags, &type, nullptr, &size), c.result);
    // Failing rows only check the code; the read-back below is for successes.
    if (c.result != ERROR_SUCCESS) continue;
    EXPECT_EQ(type, c.type);
    // The buffer has two spare 0xCC bytes, and got is exactly size, so the guard byte shows
    // whether the read stays inside the reported size.
    std::vector<BYTE> buffer(size + 2, 0xCC);
    DWORD got = size;
    // The second read goes through the root and a sub-key path instead of the open handle, so both
    // ways of naming the key are used.
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, TestKey("Get").c_str(), c.name, c.flags, &type, buffer.data(), &got),
              ERROR_SUCCESS);
    EXPECT_EQ(buffer[size], 0xCC);
    if (!c.text.empty()) {
      ASSERT_EQ(got, c.text.size() * sizeof(char16_t));
      EXPECT_EQ(std::memcmp(buffer.data(), c.text.data(), got), 0);
    }
  }
  // Too small: 234 and the size; RRF_ZEROONFAILURE clears the buffer.
  DWORD value = 0xFFFFFFFF, size = 2;
  // With room for only 2 of the 4 bytes, RRF_ZEROONFAILURE clears just those 2 bytes; on a
  // little-endian layout they are the low half, so 0xFFFFFFFF becomes 0xFFFF0000.
  EXPECT_EQ(RegGetValueW(key.h, nullptr, u"d", RRF_RT_DWORD | RRF_ZEROONFAILURE, nullptr, &value, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(value, 0xFFFF0000u);
  // A missing sub-key fails with ERROR_FILE_NOT_FOUND before any output pointer is used, so all
  // three may be null.
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, TestKey("Get\\Nope").c_str(), u"d", RRF_RT_ANY, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  // Removes the variable so it does not reach later tests in this process.
  unsetenv("OWTEST_EXPAND");
}

// RegDeleteTreeW with a sub-key removes that key and everything below it; with null it empties the
// key but keeps the key itself.
TEST(Registry, DeleteTreeRemovesAKeyOrOnlyItsContents) {
  Key top;
  ASSERT_EQ(Create(TestKey("Tree"), top), ERROR_SUCCESS);
  for (const char* sub : {"Tree\\a\\b\\c", "Tree\\a\\d", "Tree\\e"}) {
    Key k;
    ASSERT_EQ(Create(TestKey(sub), k), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(k.h, u"v", 1), ERROR_SUCCESS);
  }
  ASSERT_EQ(SetDword(top.h, u"top", 1), ERROR_SUCCESS);

  // "A" matches "a" regardless of case; a, b, c and d go, leaving Tree with e and its own "top"
  // value, hence 1 and 1 below.
  EXPECT_EQ(RegDeleteTreeW(top.h, u"A"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(top.h, u"A"), ERROR_FILE_NOT_FOUND);
  Key gone;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TestKey("Tree\\a\\b\\c").c_str(), 0, KEY_READ, &gone.h), ERROR_FILE_NOT_FOUND);
  DWORD subKeys = 0, values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(top.h, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 1u);
  EXPECT_EQ(values, 1u);

  // Only the contents, through a handle that may list and change the key.
  Key readOnly;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TestKey("Tree").c_str(), 0, KEY_READ, &readOnly.h), ERROR_SUCCESS);
  // Emptying through a KEY_READ handle is refused, while the full-access handle succeeds and can
  // still write to the now empty key.
  EXPECT_EQ(RegDeleteTreeW(readOnly.h, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeW(top.h, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegQueryInfoKeyW(top.h, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys + values, 0u);
  EXPECT_EQ(SetDword(top.h, u"again", 2), ERROR_SUCCESS);
}

// Forked children write through the same store as the parent, so values must be shared across
// processes and none lost when four children write at once.
TEST(Registry, ProcessesSeeEachOthersWritesAndLoseNothing) {
  Key key;
  ASSERT_EQ(Create(TestKey("Processes"), key), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key.h, u"FromParent", 1), ERROR_SUCCESS);
  // Four children write 40 values each, 160 in all, under names that never clash.
  constexpr int kChildren = 4;
  constexpr int kValues = 40;
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    ASSERT_NE(pid, -1);
    // The child leaves with _exit so it does not run gtest's or static cleanup; code 2 means the
    // open failed, 3 means the parent's value was not seen, and 1 means some write failed.
    if (pid == 0) {
      // The child opens the key the parent created and adds values of its own.
      HKEY h = nullptr;
      int failures = 0;
      // The key is opened as "processes" in lower case, which still finds "Processes".
      if (RegOpenKeyExW(HKEY_CURRENT_USER, TestKey("processes").c_str(), 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS) _exit(2);
      DWORD type = 0, v = 0, size = sizeof v;
      if (RegQueryValueExW(h, u"FromParent", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != 0 || v != 1) {
        _exit(3);
      }
      for (int i = 0; i < kValues; ++i) {
        // Value c2_5, for instance, holds 2005, so any value read back shows which child and which
        // step wrote it.
        std::u16string name = u"c" + OwTest::Widen(std::to_string(c)) + u"_" + OwTest::Widen(std::to_string(i));
        if (SetDword(h, name.c_str(), static_cast<DWORD>(c * 1000 + i)) != ERROR_SUCCESS) ++failures;
      }
      RegCloseKey(h);
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  // Every child is waited for before reading, so all writes are finished when the parent checks.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  for (int c = 0; c < kChildren; ++c) {
    for (int i = 0; i < kValues; ++i) {
      // The parent looks up "C" names while the children wrote "c", which also checks
      // case-insensitive value names across processes.
      std::u16string name = u"C" + OwTest::Widen(std::to_string(c)) + u"_" + OwTest::Widen(std::to_string(i));
      DWORD v = 0, size = sizeof v;
      ASSERT_EQ(RegQueryValueExW(key.h, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
                ERROR_SUCCESS);
      EXPECT_EQ(v, static_cast<DWORD>(c * 1000 + i));
    }
  }
}

// Threads repeatedly create-or-open the same key and write distinct values, so racing creates must
// all succeed and no write may be lost.
TEST(Registry, ConcurrencyThreadsCreateAndWrite) {
  constexpr int kThreads = 4;
  constexpr int kValues = 25;
  std::vector<std::thread> threads;
  // Each thread counts into its own slot, so the counters are not shared between threads.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kValues; ++i) {
        HKEY h = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, TestKey("Threads\\Shared").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &h, nullptr) != ERROR_SUCCESS) {
          ++failures[t];
          continue;
        }
        std::u16string name = OwTest::Widen("t" + std::to_string(t) + "_" + std::to_string(i));
        if (SetDword(h, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) ++failures[t];
        RegCloseKey(h);
      }
    });
  }
  // Joining first makes the failure counts and all writes final before they are checked.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0);
  Key key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TestKey("Threads\\Shared").c_str(), 0, KEY_READ, &key.h), ERROR_SUCCESS);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kValues; ++i) {
      std::u16string name = OwTest::Widen("t" + std::to_string(t) + "_" + std::to_string(i));
      DWORD size = 0;
      EXPECT_EQ(RegQueryValueExW(key.h, name.c_str(), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    }
  }
}

// A registry.db holding unparseable bytes makes the calls fail with ERROR_REGISTRY_CORRUPT, and
// deleting that file lets the store start again.
TEST(Registry, DamagedStoreFailsWithCodeAndRecovers) {
  const std::string dir = OwTest::MakeTempDirectory("corrupt");
  {
    std::ofstream garbage(dir + "/registry.db", std::ios::binary);
    std::string junk(8192, '\0');
    // Fills 8192 bytes with a fixed pattern, so the file exists but does not hold a valid store.
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    garbage << junk;
  }
  // From here the calls use the temporary folder, until the override is destroyed when the test
  // ends.
  StateDirOverride state(dir);
  Key key;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key.h), ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.h, nullptr),
            ERROR_REGISTRY_CORRUPT);
  // Neither failing call may hand out a handle.
  EXPECT_EQ(key.h, nullptr);
  // Once the file is replaced, the store works again.
  std::remove((dir + "/registry.db").c_str());
  // With the file gone, the create succeeds on a fresh store in the same folder.
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.h, nullptr),
            ERROR_SUCCESS);
}

// The state folder comes from OWUTILS_STATE_DIR first, then XDG_STATE_HOME/owutils, then
// HOME/.local/state/owutils.
TEST(StateDirectory, VariableThenXdgThenHomeAndFailure) {
  const std::string old = std::getenv("OWUTILS_STATE_DIR");
  const char* oldXdg = std::getenv("XDG_STATE_HOME");
  const std::string savedXdg = oldXdg == nullptr ? "" : oldXdg;
  const std::string oldHome = std::getenv("HOME") == nullptr ? "" : std::getenv("HOME");
  const std::string base = OwTest::MakeTempDirectory("statedir");
  std::u16string path;

  setenv("OWUTILS_STATE_DIR", (base + "/explicit/deeper").c_str(), 1);
  // The missing nested folders are created, and the last one has mode 0700.
  ASSERT_TRUE(GetStateDirectory(path));
  EXPECT_EQ(OwTest::Narrow(path), base + "/explicit/deeper");
  struct stat st;
  ASSERT_EQ(stat((base + "/explicit/deeper").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The defaults of other users (root's, /var/lib/owutils, is not touched here).
  if (geteuid() != 0) {
    // These defaults are only checked for a user other than root, whose default folder is
    // elsewhere.
    unsetenv("OWUTILS_STATE_DIR");
    setenv("XDG_STATE_HOME", (base + "/xdg").c_str(), 1);
    ASSERT_TRUE(GetStateDirectory(path));
    EXPECT_EQ(OwTest::Narrow(path), base + "/xdg/owutils");

    unsetenv("XDG_STATE_HOME");
    setenv("HOME", (base + "/home").c_str(), 1);
    ASSERT_TRUE(GetStateDirectory(path));
    EXPECT_EQ(OwTest::Narrow(path), base + "/home/.local/state/owutils");
  }

  // A state folder that cannot be made: the stores fail with the system's code.
  { std::ofstream file(base + "/file"); }
  // A path below an ordinary file can never be created, so GetStateDirectory fails.
  setenv("OWUTILS_STATE_DIR", (base + "/file/sub").c_str(), 1);
  EXPECT_FALSE(GetStateDirectory(path));
  HKEY key = nullptr;
  // Once the state folder fails, the registry calls report ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key), ERROR_PATH_NOT_FOUND);

  // Puts back the variables this test changed so later tests use their usual state folder.
  setenv("HOME", oldHome.c_str(), 1);
  if (oldXdg != nullptr) setenv("XDG_STATE_HOME", savedXdg.c_str(), 1);
  setenv("OWUTILS_STATE_DIR", old.c_str(), 1);
}
