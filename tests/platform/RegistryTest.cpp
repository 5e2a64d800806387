// The registry calls as Windows answers them, on both backends: on Windows against the system's
// registry, under a key of this process below HKEY_CURRENT_USER\Software that is removed at the
// end. Rows where Wine answers otherwise than Windows say so and are checked on POSIX only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "owutils/Registry.h"
#include "support/Stores.h"
#include "support/TestEnvironment.h"
#include "support/Wine.h"

using namespace Platform;

namespace {

using Key = OwTest::RegKey;

class Registry : public ::testing::Test {
 protected:
  static std::u16string Root() { return u"Software\\OWUtilsTest-" + OwTest::Widen(std::to_string(getpid())); }
  static std::u16string Path(const char16_t* sub) { return Root() + u"\\" + sub; }

  void SetUp() override {
    ASSERT_EQ(Platform::RegCreateKeyExW(HKEY_CURRENT_USER, Root().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                        &m_root.h, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    Platform::RegCloseKey(m_root.h);
    m_root.h = nullptr;
    EXPECT_EQ(Platform::RegDeleteTreeW(HKEY_CURRENT_USER, Root().c_str()), ERROR_SUCCESS);
  }

  LONG Create(const char16_t* sub, Key& key, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
    return Platform::RegCreateKeyExW(m_root.h, sub, 0, nullptr, 0, access, nullptr, &key.h, disposition);
  }
  LONG Set(HKEY key, const char16_t* name, DWORD type, const void* data, DWORD size) {
    return Platform::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
  }

  Key m_root;
};

TEST_F(Registry, KeyPathsHandlesAndRights) {
  Key created;
  DWORD disposition = 0;
  ASSERT_EQ(Create(u"Deep\\Path", created, KEY_ALL_ACCESS, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  struct Row {
    const char16_t* sub;
    LONG open;
  } rows[] = {
      {u"deep\\PATH", ERROR_SUCCESS},                               // names compare without regard to case
      {u"Deep\\Path\\\\", ERROR_SUCCESS},                           // trailing backslashes are ignored
      {u"Deep\\\\Path", ERROR_SUCCESS},                             // and so is an empty component inside
      {u"\\Deep", ERROR_BAD_PATHNAME},                              // a leading one is not
      {u"Deep\\Nope", ERROR_FILE_NOT_FOUND}, {u"", ERROR_SUCCESS},  // a new handle to the key itself
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(OwTest::Narrow(row.sub));
    Key key;
    key.h = reinterpret_cast<HKEY>(&rows);
    EXPECT_EQ(Platform::RegOpenKeyExW(m_root.h, row.sub, 0, KEY_READ, &key.h), row.open);
    EXPECT_EQ(key.h == nullptr, row.open != ERROR_SUCCESS);
    EXPECT_NE(key.h, m_root.h);
  }
  Key again;
  ASSERT_EQ(Create(u"DEEP\\path\\", again, KEY_ALL_ACCESS, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

  // A predefined key is named by its low 32 bits; opening it itself hands it back.
  Key hive;
  ASSERT_EQ(Platform::RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &hive.h), ERROR_SUCCESS);
  EXPECT_EQ(hive.h, HKEY_CURRENT_USER);
  for (std::uint64_t upper : {0ull, 1ull, 0xDEADBEEFull}) {  // 64-bit Windows ignores the upper half
    if (upper != 0 && sizeof(void*) < 8) continue;
    Key key;
    const auto handle = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(upper << 32 | 0x80000001u));
    EXPECT_EQ(Platform::RegOpenKeyExW(handle, Root().c_str(), 0, KEY_READ, &key.h), ERROR_SUCCESS);
  }
  Key none;
  none.h = reinterpret_cast<HKEY>(&rows);
  EXPECT_EQ(Platform::RegOpenKeyExW(nullptr, u"x", 0, KEY_READ, &none.h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(none.h, nullptr);
  EXPECT_EQ(Platform::RegOpenKeyExW(m_root.h, u"Deep", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  if (!OwTest::RunningUnderWine()) {  // Wine writes through the null pointer
    EXPECT_EQ(Platform::RegCreateKeyExW(m_root.h, u"x", 0, nullptr, 0, KEY_READ, nullptr, nullptr, nullptr),
              ERROR_BADKEY);
  }
  EXPECT_EQ(Platform::RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(Platform::RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);

  // The rights of a handle govern what is done through it, not the keys opened below it.
  Key notify, sub;
  ASSERT_EQ(Platform::RegOpenKeyExW(m_root.h, u"Deep", 0, KEY_NOTIFY, &notify.h), ERROR_SUCCESS);
  EXPECT_EQ(Platform::RegCreateKeyExW(notify.h, u"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub.h, nullptr),
            ERROR_SUCCESS);
  const DWORD one = 1;
  EXPECT_EQ(Set(notify.h, u"v", REG_DWORD, &one, 4), ERROR_ACCESS_DENIED);
  DWORD size = 4;
  EXPECT_EQ(Platform::RegQueryValueExW(notify.h, u"v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Platform::RegDeleteValueW(notify.h, u"v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Platform::RegDeleteKeyW(notify.h, u"Sub"), ERROR_SUCCESS);
}

TEST_F(Registry, ValuesKeepTypeAndBytesAndStringsGainTheirTerminator) {
  const char16_t text[] = u"0123456789abcde";  // 15 units and the terminator
  const BYTE binary[] = {0, 1, 2, 0xFF, 0, 0x80};
  const DWORD number = 0x407;
  struct Row {
    const char16_t* name;
    DWORD type;
    const void* data;
    DWORD size;
    DWORD stored;
  } rows[] = {
      {u"sz", REG_SZ, text, 32, 32},
      {u"unterminated", REG_SZ, text, 30, 32},  // gains its terminator
      {u"odd", REG_SZ, text, 29, 29},
      {u"expand", REG_EXPAND_SZ, text, 30, 32},
      {u"multi", REG_MULTI_SZ, text, 30, 32},
      {u"binary", REG_BINARY, binary, sizeof binary, sizeof binary},
      {u"dword", REG_DWORD, &number, 4, 4},
      {u"Gr\u00fc\u00dfe \U0001F600", REG_SZ, u"K\u00e4se \U0001F600", 16, 16},  // beyond ASCII both ways
      {u"emptySz", REG_SZ, u"", 0, 0},
      {u"none", REG_NONE, nullptr, 0, 0},
      {nullptr, REG_SZ, u"default", 16, 16},
  };
  for (const Row& row : rows) ASSERT_EQ(Set(m_root.h, row.name, row.type, row.data, row.size), ERROR_SUCCESS);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name == nullptr ? "(default)" : OwTest::Narrow(row.name));
    DWORD type = 0, size = 0;
    ASSERT_EQ(Platform::RegQueryValueExW(m_root.h, row.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, row.type);
    ASSERT_EQ(size, row.stored);
    std::vector<BYTE> buffer(size + 4, 0xCC);
    DWORD got = static_cast<DWORD>(buffer.size());
    ASSERT_EQ(Platform::RegQueryValueExW(m_root.h, row.name, nullptr, nullptr, buffer.data(), &got), ERROR_SUCCESS);
    EXPECT_EQ(got, row.stored);
    if (row.size != 0) {
      EXPECT_EQ(std::memcmp(buffer.data(), row.data, row.stored), 0);
    }
    // Nothing is written past the value (Wine terminates a string stored without its terminator
    // where there is room; Windows does not promise either).
    const BYTE* given = static_cast<const BYTE*>(row.data);
    if (row.type != REG_SZ || row.stored < 2 || (given[row.stored - 1] | given[row.stored - 2]) == 0) {
      EXPECT_EQ(buffer[row.stored], 0xCC);
    }
  }
  DWORD size = 0;
  EXPECT_EQ(Platform::RegQueryValueExW(m_root.h, u"", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 16u);  // the empty name is the default value too
  EXPECT_EQ(Platform::RegQueryValueExW(m_root.h, u"SZ", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 32u);  // and value names compare without regard to case

  // The type and the size may be the same DWORD.
  DWORD shared = 4, value = 0;
  EXPECT_EQ(Platform::RegQueryValueExW(m_root.h, u"dword", nullptr, &shared, reinterpret_cast<BYTE*>(&value), &shared),
            ERROR_SUCCESS);
  EXPECT_EQ(value, number);
  // Too small: 234, the size and the type, the buffer untouched.
  BYTE small[4] = {9, 9, 9, 9};
  DWORD type = 0;
  size = sizeof small;
  EXPECT_EQ(Platform::RegQueryValueExW(m_root.h, u"sz", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(small[0], 9);
  // A missing value: the size is cleared when only asked for, kept with a buffer.
  size = 77;
  EXPECT_EQ(Platform::RegQueryValueExW(m_root.h, u"missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(size, 0u);
  size = sizeof small;
  EXPECT_EQ(Platform::RegQueryValueExW(m_root.h, u"missing", nullptr, nullptr, small, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(size, sizeof small);
  EXPECT_EQ(Platform::RegQueryValueExW(m_root.h, u"sz", nullptr, nullptr, small, nullptr), ERROR_INVALID_PARAMETER);
  // Data that cannot be read.
  EXPECT_EQ(Set(m_root.h, u"x", REG_DWORD, nullptr, 4), ERROR_NOACCESS);
  EXPECT_EQ(Set(m_root.h, u"x", REG_SZ, reinterpret_cast<const void*>(1), 1), ERROR_NOACCESS);
}

TEST_F(Registry, DeletingKeysAndValues) {
  Key parent, child, self;
  ASSERT_EQ(Create(u"Parent\\Child", child), ERROR_SUCCESS);
  ASSERT_EQ(Platform::RegOpenKeyExW(m_root.h, u"Parent", 0, KEY_READ, &parent.h), ERROR_SUCCESS);
  const DWORD one = 1;
  ASSERT_EQ(Set(child.h, u"Value", REG_DWORD, &one, 4), ERROR_SUCCESS);
  EXPECT_EQ(Platform::RegDeleteValueW(child.h, u"VALUE"), ERROR_SUCCESS);
  EXPECT_EQ(Platform::RegDeleteValueW(child.h, u"Value"), ERROR_FILE_NOT_FOUND);

  struct Row {
    HKEY key;
    const char16_t* sub;
    LONG result;
  } rows[] = {
      {m_root.h, nullptr, ERROR_INVALID_PARAMETER},
      {m_root.h, u"Parent", ERROR_ACCESS_DENIED},  // it still has a subkey
      {m_root.h, u"Nope\\\\", ERROR_FILE_NOT_FOUND},
      {HKEY_CURRENT_USER, u"", ERROR_ACCESS_DENIED},
      {parent.h, u"child", ERROR_SUCCESS},  // a read-only handle may delete below it
      {parent.h, u"child", ERROR_FILE_NOT_FOUND},
      {parent.h, u"", ERROR_SUCCESS},  // the key itself
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sub == nullptr ? "(null)" : OwTest::Narrow(row.sub));
    EXPECT_EQ(Platform::RegDeleteKeyW(row.key, row.sub), row.result);
  }
  // Handles still open on deleted keys say so.
  DWORD size = 0;
  EXPECT_EQ(Platform::RegQueryValueExW(parent.h, u"Value", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(Set(child.h, u"Value", REG_DWORD, &one, 4), ERROR_KEY_DELETED);
  EXPECT_EQ(Platform::RegOpenKeyExW(m_root.h, u"Parent", 0, KEY_READ, &self.h), ERROR_FILE_NOT_FOUND);

  // A whole tree goes at once (the fixture's end removes one too); an empty name empties the key.
  Key tree;
  ASSERT_EQ(Create(u"Tree\\a\\b", tree), ERROR_SUCCESS);
  ASSERT_EQ(Set(m_root.h, u"top", REG_DWORD, &one, 4), ERROR_SUCCESS);
  EXPECT_EQ(Platform::RegDeleteTreeW(m_root.h, u"TREE\\A"), ERROR_SUCCESS);
  EXPECT_EQ(Platform::RegDeleteTreeW(m_root.h, u"Tree\\a"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Platform::RegDeleteTreeW(m_root.h, u""), ERROR_SUCCESS);
  DWORD subKeys = 99, values = 99;
  EXPECT_EQ(Platform::RegQueryInfoKeyW(m_root.h, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                                       nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys + values, 0u);
}

TEST_F(Registry, EnumerationAndKeyInformation) {
  for (const char16_t* sub : {u"beta", u"Alpha", u"gamma\\deeper"}) {
    Key k;
    ASSERT_EQ(Create(sub, k), ERROR_SUCCESS);
  }
  // Written in name order: Windows lists values in the order they were first written.
  const DWORD one = 1;
  ASSERT_EQ(Set(m_root.h, u"alpha", REG_SZ, u"text", 10), ERROR_SUCCESS);
  ASSERT_EQ(Set(m_root.h, u"Zeta", REG_DWORD, &one, 4), ERROR_SUCCESS);

  std::vector<std::u16string> keys;
  char16_t name[64];
  for (DWORD i = 0;; ++i) {
    DWORD length = 64;
    const LONG rc = Platform::RegEnumKeyExW(m_root.h, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(length, std::char_traits<char16_t>::length(name));
    keys.emplace_back(name);
  }
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}));

  // Names that do not fit: 234 and the length left as it was; RegEnumValueW still hands out the
  // type and the data size, and copies the name when only the data does not fit.
  struct Row {
    DWORD nameRoom;
    DWORD dataRoom;
    LONG result;
    DWORD nameLength;
    const char16_t* name;
  } rows[] = {
      {5, 64, ERROR_MORE_DATA, 5, u"#"},
      {64, 2, ERROR_MORE_DATA, 5, u"alpha"},
      {64, 64, ERROR_SUCCESS, 5, u"alpha"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.nameRoom * 1000 + row.dataRoom);
    DWORD length = row.nameRoom, size = row.dataRoom, type = 0;
    BYTE data[64] = {7};
    name[0] = u'#';
    name[1] = 0;
    EXPECT_EQ(Platform::RegEnumValueW(m_root.h, 0, name, &length, nullptr, &type, data, &size), row.result);
    EXPECT_EQ(length, row.nameLength);
    EXPECT_EQ(std::u16string(name), row.name);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(data[0], row.result == ERROR_SUCCESS ? 't' : 7);
  }
  DWORD length = 5;
  EXPECT_EQ(Platform::RegEnumKeyExW(m_root.h, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(length, 5u);
  length = 64;
  EXPECT_EQ(Platform::RegEnumValueW(m_root.h, 2, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);

  DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
  ASSERT_EQ(Platform::RegQueryInfoKeyW(m_root.h, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values,
                                       &maxName, &maxData, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 3u);
  EXPECT_EQ(maxSub, 5u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 5u);
  EXPECT_EQ(maxData, 10u);
  // No class: a buffer of size 0 is left alone, a larger one gets an empty text.
  for (DWORD room : {0u, 4u}) {
    char16_t className[4] = u"xyz";
    DWORD classLength = room;
    EXPECT_EQ(Platform::RegQueryInfoKeyW(m_root.h, className, &classLength, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(classLength, 0u);
    EXPECT_EQ(className[0], room == 0 ? u'x' : 0);
  }
  // Listing subkeys needs KEY_ENUMERATE_SUB_KEYS, values KEY_QUERY_VALUE.
  Key valuesOnly;
  ASSERT_EQ(Platform::RegOpenKeyExW(m_root.h, nullptr, 0, KEY_QUERY_VALUE, &valuesOnly.h), ERROR_SUCCESS);
  length = 64;
  EXPECT_EQ(Platform::RegEnumKeyExW(valuesOnly.h, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_ACCESS_DENIED);
  length = 64;
  EXPECT_EQ(Platform::RegEnumValueW(valuesOnly.h, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
}

TEST_F(Registry, GetValueRestrictsTypesTerminatesAndExpands) {
  setenv("OWTEST_EXPAND", "xyz", 1);
  const char16_t unterminated[] = {u'a', u'b', u'c'};
  const BYTE four[] = {1, 2, 3, 4};
  const BYTE three[] = {1, 2, 3};
  const std::uint64_t eight = 0x1122334455667788ull;
  const DWORD number = 42;
  ASSERT_EQ(Set(m_root.h, u"sz", REG_SZ, unterminated, 4), ERROR_SUCCESS);  // "ab", next unit 'c'
  ASSERT_EQ(Set(m_root.h, u"emptySz", REG_SZ, u"", 0), ERROR_SUCCESS);
  ASSERT_EQ(Set(m_root.h, u"multi", REG_MULTI_SZ, u"ab\0cd", 10), ERROR_SUCCESS);
  ASSERT_EQ(Set(m_root.h, u"emptyMulti", REG_MULTI_SZ, u"", 0), ERROR_SUCCESS);
  ASSERT_EQ(Set(m_root.h, u"expand", REG_EXPAND_SZ, u"<%OWTEST_EXPAND%>", 36), ERROR_SUCCESS);
  ASSERT_EQ(Set(m_root.h, u"bin4", REG_BINARY, four, 4), ERROR_SUCCESS);
  ASSERT_EQ(Set(m_root.h, u"bin3", REG_BINARY, three, 3), ERROR_SUCCESS);
  ASSERT_EQ(Set(m_root.h, u"q", REG_QWORD, &eight, 8), ERROR_SUCCESS);
  ASSERT_EQ(Set(m_root.h, u"d", REG_DWORD, &number, 4), ERROR_SUCCESS);

  const char* const kWineRefuses = "Wine refuses RRF_RT_REG_EXPAND_SZ without RRF_NOEXPAND, as Windows 7 did";
  const char* const kWineOpen = "Wine does not terminate the strings RegGetValueW hands out";
  struct Row {
    const char16_t* name;
    DWORD flags;
    LONG result;
    DWORD type;
    DWORD size;
    std::u16string text;  // expected string data, with its terminator
    const char* wine;     // why Wine answers otherwise, if it does
  } rows[] = {
      {u"sz", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ, 6, std::u16string(u"ab\0", 3), kWineOpen},
      {u"emptySz", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ, 2, std::u16string(u"\0", 1), kWineOpen},
      {u"multi", RRF_RT_REG_MULTI_SZ, ERROR_SUCCESS, REG_MULTI_SZ, 12, std::u16string(u"ab\0cd\0", 6), nullptr},
      {u"emptyMulti", RRF_RT_ANY, ERROR_SUCCESS, REG_MULTI_SZ, 0, {}, nullptr},
      {u"sz", RRF_RT_DWORD, ERROR_UNSUPPORTED_TYPE, REG_SZ, 6, std::u16string(u"ab\0", 3), kWineOpen},
      {u"d", 0, ERROR_UNSUPPORTED_TYPE, REG_DWORD, 4, {}, nullptr},
      {u"expand", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ, 12, std::u16string(u"<xyz>\0", 6), nullptr},
      {u"expand", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, ERROR_SUCCESS, REG_EXPAND_SZ, 36,
       std::u16string(u"<%OWTEST_EXPAND%>\0", 18), nullptr},
      {u"expand", RRF_RT_REG_SZ | RRF_NOEXPAND, ERROR_UNSUPPORTED_TYPE, REG_EXPAND_SZ, 36, {}, nullptr},
      {u"expand", RRF_RT_REG_EXPAND_SZ, ERROR_UNSUPPORTED_TYPE, REG_SZ, 12, {}, kWineRefuses},
      {u"bin4", RRF_RT_DWORD, ERROR_SUCCESS, REG_BINARY, 4, {}, nullptr},
      {u"bin3", RRF_RT_DWORD, ERROR_DATATYPE_MISMATCH, REG_BINARY, 3, {}, nullptr},
      {u"bin3", RRF_RT_REG_BINARY, ERROR_SUCCESS, REG_BINARY, 3, {}, nullptr},
      {u"bin4", RRF_RT_QWORD, ERROR_DATATYPE_MISMATCH, REG_BINARY, 4, {}, nullptr},
      {u"q", RRF_RT_QWORD, ERROR_SUCCESS, REG_QWORD, 8, {}, nullptr},
      {u"d", RRF_RT_DWORD, ERROR_SUCCESS, REG_DWORD, 4, {}, nullptr},
      {u"missing", RRF_RT_ANY, ERROR_FILE_NOT_FOUND, 0, 0, {}, nullptr},
  };
  for (const Row& row : rows) {
    if (row.wine != nullptr && OwTest::RunningUnderWine()) {
      std::printf("  [row skipped under Wine: %s]\n", row.wine);
      continue;
    }
    SCOPED_TRACE(OwTest::Narrow(row.name) + " flags " + std::to_string(row.flags));
    // The size asked for, then the value read into a buffer of that size, through the subkey's path.
    DWORD type = 0, size = 0;
    EXPECT_EQ(Platform::RegGetValueW(m_root.h, nullptr, row.name, row.flags, &type, nullptr, &size), row.result);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(size, row.size);
    std::vector<BYTE> buffer(row.size + 2, 0xCC);
    DWORD got = row.size;
    EXPECT_EQ(Platform::RegGetValueW(HKEY_CURRENT_USER, Root().c_str(), row.name, row.flags, &type,
                                     row.size == 0 ? nullptr : buffer.data(), &got),
              row.result);
    EXPECT_EQ(got, row.size);
    EXPECT_EQ(buffer[row.size], 0xCC);
    if (!row.text.empty()) {
      EXPECT_EQ(std::memcmp(buffer.data(), row.text.data(), row.size), 0);
    }
  }
  // Too small: 234 and the size, the buffer untouched; RRF_ZEROONFAILURE clears it.
  DWORD value = 0xFFFFFFFF, size = 2;
  EXPECT_EQ(Platform::RegGetValueW(m_root.h, nullptr, u"d", RRF_RT_DWORD, nullptr, &value, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(value, 0xFFFFFFFFu);
  size = 2;
  EXPECT_EQ(Platform::RegGetValueW(m_root.h, nullptr, u"d", RRF_RT_DWORD | RRF_ZEROONFAILURE, nullptr, &value, &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(value, 0xFFFF0000u);
  value = 0xFFFFFFFF;
  size = 4;
  EXPECT_EQ(Platform::RegGetValueW(m_root.h, nullptr, u"d", RRF_RT_REG_SZ | RRF_ZEROONFAILURE, nullptr, &value, &size),
            ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(Platform::RegGetValueW(m_root.h, nullptr, u"d", RRF_RT_ANY, nullptr, &value, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Platform::RegGetValueW(m_root.h, u"Nope", u"d", RRF_RT_ANY, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  unsetenv("OWTEST_EXPAND");
}

}  // namespace
