// Test support: the registry and event-log stores as a test sees them (through the platform
// calls), and a state folder of a test's own.
#pragma once

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "owutils/Registry.h"
#include "platform/Errors.h"
#include "platform/EventLog.h"
#include "support/TestEnvironment.h"

namespace OwTest {

// A registry key handle closed at the end of its scope.
struct RegKey {
  HKEY h = nullptr;
  RegKey() = default;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey() {
    if (h != nullptr) Platform::RegCloseKey(h);
  }
};

// Points the library's state folder at a fresh folder below the sandbox while it lives. The
// folder is not made: the library makes it when it first writes.
class ScopedStateDirectory {
 public:
  explicit ScopedStateDirectory(const std::string& prefix = "stores")
      : m_path(MakeTempDirectory(prefix) + "/state"), m_old(Current()) {
    Use(m_path);
  }
  ~ScopedStateDirectory() { Use(m_old); }
  ScopedStateDirectory(const ScopedStateDirectory&) = delete;
  ScopedStateDirectory& operator=(const ScopedStateDirectory&) = delete;

  const std::string& Path() const { return m_path; }
  // Points the library at another folder until this one ends.
  static void Use(const std::string& folder) { setenv("OWUTILS_STATE_DIR", folder.c_str(), 1); }
  static std::string Current() {
    const char* value = std::getenv("OWUTILS_STATE_DIR");
    return value != nullptr ? value : "";
  }

 private:
  std::string m_path, m_old;
};

// --- Registry --------------------------------------------------------------------------------

// A DWORD value under the current user's key (or `root`), its key made where missing.
inline LONG WriteDword(const std::u16string& keyPath, const std::u16string& name, DWORD value,
                       HKEY root = HKEY_CURRENT_USER) {
  HKEY key = nullptr;
  LONG rc = Platform::RegCreateKeyExW(root, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = Platform::RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  Platform::RegCloseKey(key);
  return rc;
}

// The value, or -1 when it cannot be read.
inline long long ReadDword(const std::u16string& keyPath, const std::u16string& name, HKEY root = HKEY_CURRENT_USER) {
  HKEY key = nullptr;
  if (Platform::RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
  DWORD type = 0, value = 0, size = sizeof value;
  const LONG rc =
      Platform::RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  Platform::RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return -1;
  return value;
}

// --- Event log -------------------------------------------------------------------------------

struct EventRecord {
  DWORD number;
  DWORD eventId;
  WORD eventType;
  WORD numStrings;
  std::u16string firstString;
};

// Reports one information event with these strings as `source`; false when that fails.
inline bool ReportEvent(const char16_t* source, std::initializer_list<std::u16string> strings, DWORD eventId = 1) {
  HANDLE handle = Platform::RegisterEventSourceW(nullptr, source);
  if (handle == nullptr) return false;
  std::vector<const char16_t*> pointers;
  for (const auto& text : strings) pointers.push_back(text.c_str());
  const BOOL ok = Platform::ReportEventW(handle, EVENTLOG_INFORMATION_TYPE, 0, eventId, nullptr,
                                         static_cast<WORD>(pointers.size()), 0, pointers.data(), nullptr);
  Platform::DeregisterEventSource(handle);
  return ok != FALSE;
}

// Every record of the Application log, oldest first; `ok` false when the log cannot be read
// or a record is malformed.
inline std::vector<EventRecord> ReadApplicationLog(bool& ok) {
  ok = true;
  std::vector<EventRecord> records;
  HANDLE log = Platform::OpenEventLogW(nullptr, u"Application");
  if (log == nullptr) {
    ok = false;
    return records;
  }
  std::vector<unsigned char> buffer(1 << 16);
  for (;;) {
    DWORD read = 0, needed = 0;
    if (!Platform::ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ, 0, buffer.data(),
                                 static_cast<DWORD>(buffer.size()), &read, &needed)) {
      const DWORD error = Platform::GetLastError();
      if (error == ERROR_INSUFFICIENT_BUFFER && needed > buffer.size()) {
        buffer.resize(needed);
        continue;
      }
      if (error != ERROR_HANDLE_EOF) ok = false;
      break;
    }
    for (DWORD at = 0; at < read;) {
      EVENTLOGRECORD head;
      std::memcpy(&head, buffer.data() + at, sizeof head);
      if (head.Length < sizeof head || at + head.Length > read || head.Reserved != 0x654C664C) {
        ok = false;
        break;
      }
      DWORD trailer = 0;
      std::memcpy(&trailer, buffer.data() + at + head.Length - sizeof trailer, sizeof trailer);
      if (trailer != head.Length) ok = false;
      EventRecord record{head.RecordNumber, head.EventID, head.EventType, head.NumStrings, {}};
      if (head.NumStrings > 0 && head.StringOffset < head.Length) {
        const auto* s = reinterpret_cast<const char16_t*>(buffer.data() + at + head.StringOffset);
        const size_t room = (head.Length - head.StringOffset) / sizeof(char16_t);
        size_t n = 0;
        while (n < room && s[n] != 0) ++n;
        record.firstString.assign(s, n);
      }
      records.push_back(std::move(record));
      at += head.Length;
    }
    if (!ok) break;
  }
  Platform::CloseEventLog(log);
  return records;
}

}  // namespace OwTest
