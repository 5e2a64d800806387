// POSIX backend: the registry as the SQLite store "registry.db" in the state folder.
//
// Schema: a tree of keys (each row names its parent; the hives are the rows 1 and 2 with parent
// 0) and the values of each key. Names are kept twice as UTF-16 blobs: as written and upper-cased
// for lookup, so that names compare without regard to case and keep their exact units.
#include "owutils/Registry.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/Errors.h"
#include "platform/Fork.h"
#include "platform/Messages.h"
#include "platform/posix/StateStore.h"

namespace Platform {
namespace {

using posix::FoldName;
using posix::StateStore;
using posix::Statement;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS reg_keys(
  id     INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER NOT NULL,
  name   BLOB NOT NULL,
  fold   BLOB NOT NULL,
  UNIQUE(parent, fold));
CREATE TABLE IF NOT EXISTS reg_values(
  key  INTEGER NOT NULL REFERENCES reg_keys(id) ON DELETE CASCADE,
  fold BLOB NOT NULL,
  name BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, fold)) WITHOUT ROWID;
INSERT OR IGNORE INTO reg_keys(id, parent, name, fold) VALUES
  (1, 0, CAST('HKEY_LOCAL_MACHINE' AS BLOB), CAST('HKEY_LOCAL_MACHINE' AS BLOB)),
  (2, 0, CAST('HKEY_CURRENT_USER' AS BLOB), CAST('HKEY_CURRENT_USER' AS BLOB));
)sql";

constexpr std::int64_t kMachineHive = 1;
constexpr std::int64_t kUserHive = 2;
constexpr std::uint32_t kKeyMagic = 0x4F574B59;  // "OWKY"

StateStore& Store() {
  // Never destroyed: handles may be used by other static objects until the process ends.
  static StateStore* store = new StateStore("registry.db", kSchema, ERROR_REGISTRY_CORRUPT, StateStore::Sync::Full,
                                            nullptr, Fork::kRegistryStoreRank);
  return *store;
}

// An open key handle.
struct OpenKey {
  std::uint32_t magic = kKeyMagic;
  std::int64_t id = 0;
  REGSAM access = 0;
};

std::mutex g_handleLock;
[[maybe_unused]] const bool g_handleLockForkSafe = (Fork::RegisterMutex(g_handleLock, Fork::kLeafRank), true);
std::unordered_set<OpenKey*>& Handles() {
  static auto* handles = new std::unordered_set<OpenKey*>();
  return *handles;
}

struct KeyRef {
  std::int64_t id = 0;
  REGSAM access = 0;
  bool hive = false;
};

// The predefined key a handle names by its low 32 bits, as 64-bit Windows reads them; 0 for none.
std::uint32_t PredefinedKey(HKEY key) {
  const auto low = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(key));
  return low >= 0x80000000u && low <= 0x80000006u ? low : 0;
}

// What a handle stands for; false for anything that is not an emulated hive or an open key.
bool Resolve(HKEY key, KeyRef& ref) {
  {
    std::lock_guard<std::mutex> guard(g_handleLock);
    auto* open = reinterpret_cast<OpenKey*>(key);
    if (Handles().count(open) != 0) {
      ref.id = open->id;
      ref.access = open->access;
      ref.hive = false;
      return true;
    }
  }
  const std::uint32_t predefined = PredefinedKey(key);
  if (predefined != 0x80000001u && predefined != 0x80000002u) return false;
  ref.id = predefined == 0x80000002u ? kMachineHive : kUserHive;
  ref.access = KEY_ALL_ACCESS;
  ref.hive = true;
  return true;
}

HKEY NewHandle(std::int64_t id, REGSAM access) {
  auto* open = new OpenKey;
  open->id = id;
  open->access = access;
  std::lock_guard<std::mutex> guard(g_handleLock);
  Handles().insert(open);
  return reinterpret_cast<HKEY>(open);
}

// Splits a key path at its backslashes, as Windows reads one: a leading backslash makes the path
// bad; empty components elsewhere (doubled or trailing backslashes) are skipped.
bool SplitPath(const char16_t* path, std::vector<std::u16string>& parts) {
  parts.clear();
  if (path == nullptr || *path == 0) return true;
  if (*path == u'\\') return false;
  const std::u16string whole(path);
  size_t start = 0;
  while (start <= whole.size()) {
    size_t end = whole.find(u'\\', start);
    if (end == std::u16string::npos) end = whole.size();
    if (end > start) parts.push_back(whole.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

// The key a handle names must still exist (the hives always do).
DWORD CheckExists(StateStore& store, const KeyRef& ref) {
  if (ref.hive) return ERROR_SUCCESS;
  Statement q(store, "SELECT 1 FROM reg_keys WHERE id = ?1");
  if (q.Prepared() != SQLITE_OK) return store.Error(q.Prepared());
  q.Bind(1, ref.id);
  int rc = q.Step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  return store.Error(rc);
}

DWORD FindChild(StateStore& store, std::int64_t parent, const std::u16string& name, std::int64_t& id) {
  Statement q(store, "SELECT id FROM reg_keys WHERE parent = ?1 AND fold = ?2");
  if (q.Prepared() != SQLITE_OK) return store.Error(q.Prepared());
  q.Bind(1, parent);
  q.Bind(2, FoldName(name));
  int rc = q.Step();
  if (rc == SQLITE_ROW) {
    id = q.Int(0);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND) : store.Error(rc);
}

// Walks `parts` from `start`; `create` adds the missing keys. `created` tells whether any was.
DWORD Walk(StateStore& store, std::int64_t start, const std::vector<std::u16string>& parts, bool create,
           std::int64_t& id, bool& created) {
  id = start;
  created = false;
  for (const std::u16string& part : parts) {
    std::int64_t child = 0;
    DWORD error = FindChild(store, id, part, child);
    if (error == ERROR_FILE_NOT_FOUND && create) {
      Statement insert(store, "INSERT INTO reg_keys(parent, name, fold) VALUES(?1, ?2, ?3)");
      if (insert.Prepared() != SQLITE_OK) return store.Error(insert.Prepared());
      insert.Bind(1, id);
      insert.Bind(2, part);
      insert.Bind(3, FoldName(part));
      int rc = insert.Step();
      if (rc != SQLITE_DONE) return store.Error(rc);
      child = sqlite3_last_insert_rowid(store.Connection());
      created = true;
    } else if (error != ERROR_SUCCESS) {
      return error;
    }
    id = child;
  }
  return ERROR_SUCCESS;
}

std::u16string ValueName(const char16_t* name) { return name == nullptr ? std::u16string() : std::u16string(name); }

// A value as stored.
struct StoredValue {
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

DWORD ReadValue(StateStore& store, Statement& q, StoredValue& value, bool withName) {
  int rc = q.Step();
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return store.Error(rc);
  int column = 0;
  if (withName) value.name = q.Text(column++);
  value.type = static_cast<DWORD>(q.Int(column++));
  size_t length = 0;
  const BYTE* blob = static_cast<const BYTE*>(q.Blob(column, length));
  value.data.assign(blob, blob + length);
  return ERROR_SUCCESS;
}

// Reads value `name` of the key `ref` names.
DWORD QueryValue(const KeyRef& ref, const std::u16string& name, StoredValue& value) {
  const std::u16string fold = FoldName(name);
  return Store().Read([&](StateStore& store) {
    DWORD e = CheckExists(store, ref);
    if (e != ERROR_SUCCESS) return e;
    Statement q(store, "SELECT type, data FROM reg_values WHERE key = ?1 AND fold = ?2");
    if (q.Prepared() != SQLITE_OK) return store.Error(q.Prepared());
    q.Bind(1, ref.id);
    q.Bind(2, fold);
    return ReadValue(store, q, value, false);
  });
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Hands a value to a caller as RegQueryValueExW does: the type; with `data` null only the size;
// ERROR_MORE_DATA and the size needed (the buffer untouched) when it does not fit. The room is
// read before the type is written, since both may be the same DWORD.
LONG GiveValue(const StoredValue& value, DWORD* type, void* data, DWORD* size) {
  const DWORD needed = static_cast<DWORD>(value.data.size());
  const DWORD room = size != nullptr ? *size : 0;
  if (type != nullptr) *type = value.type;
  LONG result = ERROR_SUCCESS;
  if (data != nullptr && room < needed) {
    result = ERROR_MORE_DATA;
  } else if (data != nullptr && needed != 0) {
    std::memcpy(data, value.data.data(), needed);
  }
  if (size != nullptr) *size = needed;
  return result;
}


}  // namespace

namespace {

// Opens `subKey` below `key` (creating the missing parts when `create`) as a new handle.
LONG OpenOrCreateKey(HKEY key, const char16_t* subKey, REGSAM access, bool create, HKEY* result, bool& created) {
  if (result == nullptr) return create ? ERROR_BADKEY : ERROR_INVALID_PARAMETER;
  *result = nullptr;
  KeyRef ref;
  if (!Resolve(key, ref)) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string> parts;
  if (!SplitPath(subKey, parts)) return ERROR_BAD_PATHNAME;
  // Opening a predefined key itself hands back the predefined handle.
  if (!create && ref.hive && (subKey == nullptr || *subKey == 0)) {
    *result = key;
    return ERROR_SUCCESS;
  }
  std::int64_t id = 0;
  auto work = [&](StateStore& store) {
    DWORD e = CheckExists(store, ref);
    if (e != ERROR_SUCCESS) return e;
    return Walk(store, ref.id, parts, create, id, created);
  };
  DWORD error = create ? Store().Write(work) : Store().Read(work);
  if (error != ERROR_SUCCESS) return static_cast<LONG>(error);
  *result = NewHandle(id, access);
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegCreateKeyExW(HKEY key, const char16_t* subKey, DWORD, char16_t*, DWORD, REGSAM access, void*, HKEY* result,
                     DWORD* disposition) {
  bool created = false;
  LONG error = OpenOrCreateKey(key, subKey, access, true, result, created);
  if (error == ERROR_SUCCESS && disposition != nullptr) {
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  return error;
}

LONG RegOpenKeyExW(HKEY key, const char16_t* subKey, DWORD, REGSAM access, HKEY* result) {
  bool created = false;
  return OpenOrCreateKey(key, subKey, access, false, result, created);
}

LONG RegQueryValueExW(HKEY key, const char16_t* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  KeyRef ref;
  if (!Resolve(key, ref)) return ERROR_INVALID_HANDLE;
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  if ((ref.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  StoredValue value;
  const DWORD error = QueryValue(ref, ValueName(name), value);
  if (error == ERROR_FILE_NOT_FOUND && data == nullptr && size != nullptr) *size = 0;
  if (error != ERROR_SUCCESS) return static_cast<LONG>(error);
  return GiveValue(value, type, data, size);
}

LONG RegSetValueExW(HKEY key, const char16_t* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  KeyRef ref;
  if (!Resolve(key, ref)) return ERROR_INVALID_HANDLE;
  // Windows refuses data in the first 64 KiB of the address space, where nothing is mapped.
  if ((data == nullptr && size != 0) || (data != nullptr && reinterpret_cast<std::uintptr_t>(data) < 0x10000))
    return ERROR_NOACCESS;
  if ((ref.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  // A string whose size leaves out its terminator gains one. Windows reads the unit just past
  // `size` for it; here nothing past `size` is read: the terminator is added.
  std::vector<BYTE> terminated;
  if (IsStringType(type) && size >= sizeof(char16_t) && size % sizeof(char16_t) == 0 &&
      (data[size - 1] | data[size - 2]) != 0) {
    terminated.assign(data, data + size);
    terminated.resize(size + sizeof(char16_t), 0);
    data = terminated.data();
    size = static_cast<DWORD>(terminated.size());
  }
  const std::u16string valueName = ValueName(name);
  DWORD error = Store().Write([&](StateStore& store) {
    DWORD e = CheckExists(store, ref);
    if (e != ERROR_SUCCESS) return e;
    Statement q(store,
                "INSERT INTO reg_values(key, fold, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                "ON CONFLICT(key, fold) DO UPDATE SET name = excluded.name, type = excluded.type, data = excluded.data");
    if (q.Prepared() != SQLITE_OK) return store.Error(q.Prepared());
    q.Bind(1, ref.id);
    q.Bind(2, FoldName(valueName));
    q.Bind(3, valueName);
    q.Bind(4, static_cast<std::int64_t>(type));
    q.BindBlob(5, data, size);
    int rc = q.Step();
    return rc == SQLITE_DONE ? static_cast<DWORD>(ERROR_SUCCESS) : store.Error(rc);
  });
  return static_cast<LONG>(error);
}

LONG RegDeleteValueW(HKEY key, const char16_t* name) {
  KeyRef ref;
  if (!Resolve(key, ref)) return ERROR_INVALID_HANDLE;
  if ((ref.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const std::u16string fold = FoldName(ValueName(name));
  DWORD error = Store().Write([&](StateStore& store) {
    DWORD e = CheckExists(store, ref);
    if (e != ERROR_SUCCESS) return e;
    Statement q(store, "DELETE FROM reg_values WHERE key = ?1 AND fold = ?2");
    if (q.Prepared() != SQLITE_OK) return store.Error(q.Prepared());
    q.Bind(1, ref.id);
    q.Bind(2, fold);
    int rc = q.Step();
    if (rc != SQLITE_DONE) return store.Error(rc);
    return sqlite3_changes(store.Connection()) == 0 ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND)
                                                    : static_cast<DWORD>(ERROR_SUCCESS);
  });
  return static_cast<LONG>(error);
}

LONG RegDeleteKeyW(HKEY key, const char16_t* subKey) {
  KeyRef ref;
  if (!Resolve(key, ref)) return ERROR_INVALID_HANDLE;
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<std::u16string> parts;
  if (!SplitPath(subKey, parts)) return ERROR_BAD_PATHNAME;
  if (parts.empty() && ref.hive) return ERROR_ACCESS_DENIED;
  DWORD error = Store().Write([&](StateStore& store) {
    DWORD e = CheckExists(store, ref);
    if (e != ERROR_SUCCESS) return e;
    std::int64_t id = 0;
    bool created = false;
    e = Walk(store, ref.id, parts, false, id, created);
    if (e != ERROR_SUCCESS) return e;
    Statement children(store, "SELECT 1 FROM reg_keys WHERE parent = ?1 LIMIT 1");
    if (children.Prepared() != SQLITE_OK) return store.Error(children.Prepared());
    children.Bind(1, id);
    int rc = children.Step();
    if (rc == SQLITE_ROW) return static_cast<DWORD>(ERROR_ACCESS_DENIED);
    if (rc != SQLITE_DONE) return store.Error(rc);
    Statement values(store, "DELETE FROM reg_values WHERE key = ?1");
    if (values.Prepared() != SQLITE_OK) return store.Error(values.Prepared());
    values.Bind(1, id);
    rc = values.Step();
    if (rc != SQLITE_DONE) return store.Error(rc);
    Statement remove(store, "DELETE FROM reg_keys WHERE id = ?1");
    if (remove.Prepared() != SQLITE_OK) return store.Error(remove.Prepared());
    remove.Bind(1, id);
    rc = remove.Step();
    return rc == SQLITE_DONE ? static_cast<DWORD>(ERROR_SUCCESS) : store.Error(rc);
  });
  return static_cast<LONG>(error);
}

LONG RegCloseKey(HKEY key) {
  auto* open = reinterpret_cast<OpenKey*>(key);
  {
    std::lock_guard<std::mutex> guard(g_handleLock);
    if (Handles().erase(open) == 0) return PredefinedKey(key) != 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  }
  delete open;
  return ERROR_SUCCESS;
}

namespace {

// Copies `text` with its terminator into a caller's buffer of `*length` units; ERROR_MORE_DATA
// (and `*length` unchanged) when it does not fit, else `*length` becomes the text's length.
LONG CopyName(const std::u16string& text, char16_t* buffer, DWORD* length) {
  if (*length <= text.size()) return ERROR_MORE_DATA;
  if (!text.empty()) std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
  buffer[text.size()] = 0;
  *length = static_cast<DWORD>(text.size());
  return ERROR_SUCCESS;
}

// Keys have no class name here: an empty one is reported.
LONG EmptyClass(char16_t* className, DWORD* classLength) {
  if (className == nullptr) {
    if (classLength != nullptr) *classLength = 0;
    return ERROR_SUCCESS;
  }
  if (classLength == nullptr) return ERROR_INVALID_PARAMETER;
  if (*classLength == 0) return ERROR_SUCCESS;
  className[0] = 0;
  *classLength = 0;
  return ERROR_SUCCESS;
}

// The RRF_RT_* bit of a value type.
DWORD RestrictionBit(DWORD type) {
  switch (type) {
    case REG_NONE: return RRF_RT_REG_NONE;
    case REG_SZ: return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY: return RRF_RT_REG_BINARY;
    case REG_DWORD: return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ: return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD: return RRF_RT_REG_QWORD;
    default: return 0;
  }
}

// Whether a value of `type` and `size` bytes passes the restriction `rt` (the RRF_RT_* part of
// RegGetValueW's flags): a REG_BINARY value admitted only through RRF_RT_DWORD or RRF_RT_QWORD
// must have the size of that number (ERROR_DATATYPE_MISMATCH otherwise).
LONG CheckRestriction(DWORD rt, DWORD type, size_t size) {
  if (rt == RRF_RT_ANY) return ERROR_SUCCESS;
  if ((rt & RestrictionBit(type)) == 0) return ERROR_UNSUPPORTED_TYPE;
  if (type == REG_BINARY && (rt & (RRF_RT_REG_DWORD | RRF_RT_REG_QWORD)) != 0) {
    const bool fits = ((rt & RRF_RT_REG_DWORD) != 0 && size == 4) || ((rt & RRF_RT_REG_QWORD) != 0 && size == 8);
    if (!fits) return ERROR_DATATYPE_MISMATCH;
  }
  return ERROR_SUCCESS;
}

// String data as RegGetValueW hands it out: ending in a terminator (an empty list stays empty).
void TerminateStrings(DWORD type, std::vector<BYTE>& data) {
  if (data.size() % 2 != 0) data.push_back(0);
  if (data.empty() ? type == REG_MULTI_SZ : (data[data.size() - 1] == 0 && data[data.size() - 2] == 0)) return;
  data.insert(data.end(), 2, 0);
}

// REG_EXPAND_SZ data with its %NAME% references expanded.
DWORD ExpandStrings(std::vector<BYTE>& data) {
  std::u16string text(data.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(char16_t));
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed == 0) return GetLastError();
  std::u16string expanded(needed, u'\0');
  const DWORD written = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed);
  if (written == 0 || written > needed) return written == 0 ? GetLastError() : ERROR_MORE_DATA;
  expanded.resize(std::char_traits<char16_t>::length(expanded.c_str()) + 1);
  data.resize(expanded.size() * sizeof(char16_t));
  std::memcpy(data.data(), expanded.data(), data.size());
  return ERROR_SUCCESS;
}

// Subkeys of `id` in enumeration order (by name without regard to case).
constexpr const char* kEnumKeys = "SELECT name FROM reg_keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2";
constexpr const char* kEnumValues =
    "SELECT name, type, data FROM reg_values WHERE key = ?1 ORDER BY fold LIMIT 1 OFFSET ?2";

}  // namespace

LONG RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD*, char16_t* className,
                   DWORD* classLength, FILETIME* lastWriteTime) {
  KeyRef ref;
  if (!Resolve(key, ref)) return ERROR_INVALID_HANDLE;
  if (name == nullptr || nameLength == nullptr || (className != nullptr && classLength == nullptr))
    return ERROR_INVALID_PARAMETER;
  if ((ref.access & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
  std::u16string found;
  DWORD error = Store().Read([&](StateStore& store) {
    DWORD e = CheckExists(store, ref);
    if (e != ERROR_SUCCESS) return e;
    Statement q(store, kEnumKeys);
    if (q.Prepared() != SQLITE_OK) return store.Error(q.Prepared());
    q.Bind(1, ref.id);
    q.Bind(2, static_cast<std::int64_t>(index));
    int rc = q.Step();
    if (rc == SQLITE_DONE) return static_cast<DWORD>(ERROR_NO_MORE_ITEMS);
    if (rc != SQLITE_ROW) return store.Error(rc);
    found = q.Text(0);
    return static_cast<DWORD>(ERROR_SUCCESS);
  });
  if (error != ERROR_SUCCESS) return static_cast<LONG>(error);
  LONG result = CopyName(found, name, nameLength);
  if (result != ERROR_SUCCESS) return result;
  if (lastWriteTime != nullptr) *lastWriteTime = FILETIME{};
  return EmptyClass(className, classLength);
}

LONG RegEnumValueW(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD*, DWORD* type, BYTE* data,
                   DWORD* dataSize) {
  KeyRef ref;
  if (!Resolve(key, ref)) return ERROR_INVALID_HANDLE;
  if (name == nullptr || nameLength == nullptr || (data != nullptr && dataSize == nullptr))
    return ERROR_INVALID_PARAMETER;
  if ((ref.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  StoredValue value;
  DWORD error = Store().Read([&](StateStore& store) {
    DWORD e = CheckExists(store, ref);
    if (e != ERROR_SUCCESS) return e;
    Statement q(store, kEnumValues);
    if (q.Prepared() != SQLITE_OK) return store.Error(q.Prepared());
    q.Bind(1, ref.id);
    q.Bind(2, static_cast<std::int64_t>(index));
    e = ReadValue(store, q, value, true);
    return e == ERROR_FILE_NOT_FOUND ? static_cast<DWORD>(ERROR_NO_MORE_ITEMS) : e;
  });
  if (error != ERROR_SUCCESS) return static_cast<LONG>(error);
  if (*nameLength <= value.name.size()) {
    // The name does not fit: the type and the size of the data are handed out all the same.
    if (type != nullptr) *type = value.type;
    if (dataSize != nullptr) *dataSize = static_cast<DWORD>(value.data.size());
    return ERROR_MORE_DATA;
  }
  CopyName(value.name, name, nameLength);
  return GiveValue(value, type, data, dataSize);
}

LONG RegQueryInfoKeyW(HKEY key, char16_t* className, DWORD* classLength, DWORD*, DWORD* subKeys,
                      DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength,
                      DWORD* maxValueLength, DWORD* securityDescriptor, FILETIME* lastWriteTime) {
  KeyRef ref;
  if (!Resolve(key, ref)) return ERROR_INVALID_HANDLE;
  if (className != nullptr && classLength == nullptr) return ERROR_INVALID_PARAMETER;
  if ((ref.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  std::int64_t keyCount = 0, keyName = 0, valueCount = 0, valueName = 0, valueData = 0;
  DWORD error = Store().Read([&](StateStore& store) {
    DWORD e = CheckExists(store, ref);
    if (e != ERROR_SUCCESS) return e;
    Statement k(store, "SELECT count(*), coalesce(max(length(name)), 0) FROM reg_keys WHERE parent = ?1");
    if (k.Prepared() != SQLITE_OK) return store.Error(k.Prepared());
    k.Bind(1, ref.id);
    int rc = k.Step();
    if (rc != SQLITE_ROW) return store.Error(rc);
    keyCount = k.Int(0);
    keyName = k.Int(1) / 2;
    Statement v(store,
                "SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(data)), 0) "
                "FROM reg_values WHERE key = ?1");
    if (v.Prepared() != SQLITE_OK) return store.Error(v.Prepared());
    v.Bind(1, ref.id);
    rc = v.Step();
    if (rc != SQLITE_ROW) return store.Error(rc);
    valueCount = v.Int(0);
    valueName = v.Int(1) / 2;
    valueData = v.Int(2);
    return static_cast<DWORD>(ERROR_SUCCESS);
  });
  if (error != ERROR_SUCCESS) return static_cast<LONG>(error);
  LONG result = EmptyClass(className, classLength);
  if (result != ERROR_SUCCESS) return result;
  if (subKeys != nullptr) *subKeys = static_cast<DWORD>(keyCount);
  if (maxSubKeyLength != nullptr) *maxSubKeyLength = static_cast<DWORD>(keyName);
  if (maxClassLength != nullptr) *maxClassLength = 0;
  if (values != nullptr) *values = static_cast<DWORD>(valueCount);
  if (maxValueNameLength != nullptr) *maxValueNameLength = static_cast<DWORD>(valueName);
  if (maxValueLength != nullptr) *maxValueLength = static_cast<DWORD>(valueData);
  if (securityDescriptor != nullptr) *securityDescriptor = 0;
  if (lastWriteTime != nullptr) *lastWriteTime = FILETIME{};
  return ERROR_SUCCESS;
}

LONG RegGetValueW(HKEY key, const char16_t* subKey, const char16_t* name, DWORD flags, DWORD* type, void* data,
                  DWORD* dataSize) {
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  const DWORD room = dataSize != nullptr ? *dataSize : 0;
  auto fail = [&](LONG error) {
    if ((flags & RRF_ZEROONFAILURE) != 0 && data != nullptr && room != 0) std::memset(data, 0, room);
    return error;
  };
  KeyRef ref;
  if (!Resolve(key, ref)) return fail(ERROR_INVALID_HANDLE);
  HKEY opened = nullptr;
  if (subKey != nullptr && *subKey != 0) {
    LONG error = RegOpenKeyExW(key, subKey, 0, KEY_QUERY_VALUE, &opened);
    if (error != ERROR_SUCCESS) return fail(error);
    Resolve(opened, ref);
  }
  StoredValue value;
  DWORD error = (ref.access & KEY_QUERY_VALUE) == 0 ? static_cast<DWORD>(ERROR_ACCESS_DENIED)
                                                    : QueryValue(ref, ValueName(name), value);
  if (opened != nullptr) RegCloseKey(opened);
  if (error != ERROR_SUCCESS) return fail(static_cast<LONG>(error));

  // An expanded REG_EXPAND_SZ is handed out, and restricted, as the REG_SZ it becomes.
  const bool expand = value.type == REG_EXPAND_SZ && (flags & RRF_NOEXPAND) == 0;
  if (IsStringType(value.type)) TerminateStrings(value.type, value.data);
  if (expand) {
    error = ExpandStrings(value.data);
    if (error != ERROR_SUCCESS) return fail(static_cast<LONG>(error));
    value.type = REG_SZ;
  }
  // The value is handed out first; a type the flags do not allow then fails all the same.
  LONG result = GiveValue(value, type, data, dataSize);
  const LONG restriction = CheckRestriction(flags & RRF_RT_ANY, value.type, value.data.size());
  if (restriction != ERROR_SUCCESS) result = restriction;
  return result == ERROR_SUCCESS ? result : fail(result);
}

LONG RegDeleteTreeW(HKEY key, const char16_t* subKey) {
  KeyRef ref;
  if (!Resolve(key, ref)) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string> parts;
  if (!SplitPath(subKey, parts)) return ERROR_BAD_PATHNAME;
  // Emptying the key itself goes through the handle, which must allow listing and changing it.
  constexpr REGSAM kEmptyRights = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_SET_VALUE;
  if (parts.empty() && (ref.access & kEmptyRights) != kEmptyRights) return ERROR_ACCESS_DENIED;
  DWORD error = Store().Write([&](StateStore& store) {
    DWORD e = CheckExists(store, ref);
    if (e != ERROR_SUCCESS) return e;
    std::int64_t id = 0;
    bool created = false;
    e = Walk(store, ref.id, parts, false, id, created);
    if (e != ERROR_SUCCESS) return e;
    // Every key below `id`, then `id` itself unless only its contents go.
    static constexpr const char* kTree =
        "WITH RECURSIVE tree(id) AS (SELECT id FROM reg_keys WHERE parent = ?1 "
        "UNION ALL SELECT k.id FROM reg_keys k JOIN tree t ON k.parent = t.id) ";
    static const std::string deleteValues =
        std::string(kTree) + "DELETE FROM reg_values WHERE key IN (SELECT id FROM tree) OR key = ?1";
    static const std::string deleteKeys = std::string(kTree) + "DELETE FROM reg_keys WHERE id IN (SELECT id FROM tree)";
    for (const std::string* sql : {&deleteValues, &deleteKeys}) {
      Statement q(store, sql->c_str());
      if (q.Prepared() != SQLITE_OK) return store.Error(q.Prepared());
      q.Bind(1, id);
      int rc = q.Step();
      if (rc != SQLITE_DONE) return store.Error(rc);
    }
    if (parts.empty()) return static_cast<DWORD>(ERROR_SUCCESS);
    Statement remove(store, "DELETE FROM reg_keys WHERE id = ?1");
    if (remove.Prepared() != SQLITE_OK) return store.Error(remove.Prepared());
    remove.Bind(1, id);
    int rc = remove.Step();
    return rc == SQLITE_DONE ? static_cast<DWORD>(ERROR_SUCCESS) : store.Error(rc);
  });
  return static_cast<LONG>(error);
}

}  // namespace Platform
