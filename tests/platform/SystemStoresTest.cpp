// The registry and the event log through the platform interface, on every backend: the same
// calls reach the SQLite stores on POSIX and the system's own on Windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "owutils/EventLog.h"
#include "owutils/Registry.h"
#include "support/Stores.h"
#include "support/TestEnvironment.h"
#include "support/Wine.h"

using namespace Platform;

namespace {

using OpenKey = OwTest::RegKey;

}  // namespace

// Values of each type come back with their type and exact bytes, under any case of their name;
// names and data beyond ASCII cross the boundary intact.
TEST(SystemStores, RegistryValuesRoundTripByType) {
  // The key name mixes a letter beyond ASCII with a character that UTF-16 stores as a surrogate
  // pair, so the path itself tests the boundary.
  const std::u16string path = u"Software\\OWUtilsTests\\Stores\\K\u00e4se \U0001F600";
  OpenKey key;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.h,
                            &disposition),
            ERROR_SUCCESS);
  const DWORD number = 0xDEADBEEF;
  // Its sizeof counts the terminator: G, r, ü, ß, e, the space and the two surrogate units give 8
  // units, plus the terminator that makes 9 units, or 18 bytes, stored as REG_SZ.
  const char16_t text[] = u"Gr\u00fc\u00dfe \U0001F600";
  const BYTE binary[] = {0, 1, 2, 0xFF, 0};
  // Each value is written under name and read back under readAs, the same name in another case, so
  // lookups must ignore case.
  struct Case {
    const char16_t* name;
    const char16_t* readAs;
    DWORD type;
    const void* data;
    DWORD size;
  } cases[] = {
      {u"Number", u"NUMBER", REG_DWORD, &number, sizeof number},
      {u"Text", u"tExT", REG_SZ, text, sizeof text},
      {u"Bytes \u00c4", u"bytes \u00c4", REG_BINARY, binary, sizeof binary},
      {u"Empty", u"empty", REG_BINARY, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(OwTest::Narrow(c.name));
    ASSERT_EQ(RegSetValueExW(key.h, c.name, 0, c.type, static_cast<const BYTE*>(c.data), c.size), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // With a null buffer the query reports only the type and the byte size.
    ASSERT_EQ(RegQueryValueExW(key.h, c.readAs, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    ASSERT_EQ(size, c.size);
    // The extra byte keeps read.data() usable when the stored size is 0.
    std::vector<BYTE> read(size + 1);
    // A buffer one byte short must fail with ERROR_MORE_DATA and report the full size; for Number,
    // 3 comes back as 4. This step is skipped at size 0, where size - 1 would wrap.
    DWORD small = size == 0 ? 0 : size - 1;
    if (size > 0) {
      EXPECT_EQ(RegQueryValueExW(key.h, c.readAs, nullptr, &type, read.data(), &small), ERROR_MORE_DATA);
      EXPECT_EQ(small, size);
    }
    ASSERT_EQ(RegQueryValueExW(key.h, c.readAs, nullptr, &type, read.data(), &size), ERROR_SUCCESS);
    // For the empty value the buffer is compared with itself, so memcmp never receives a null
    // pointer.
    EXPECT_EQ(std::memcmp(read.data(), c.data == nullptr ? read.data() : c.data, size), 0);
    EXPECT_EQ(RegDeleteValueW(key.h, c.readAs), ERROR_SUCCESS);
    // The delete went through readAs, yet the original name is gone too.
    EXPECT_EQ(RegQueryValueExW(key.h, c.name, nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(Platform::RegCloseKey(key.h), ERROR_SUCCESS);
  key.h = nullptr;
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str()), ERROR_SUCCESS);
  OpenKey gone;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &gone.h), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Platform::RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

// A report is read back whole from the newest end of the log.
TEST(SystemStores, EventLogReportIsReadBack) {
  HANDLE source = RegisterEventSourceW(nullptr, u"OWUtilsStoresTest");
  ASSERT_NE(source, nullptr);
  // A local variable's address, in decimal, makes the marker vary between runs, so an older report
  // is less likely to match.
  const std::u16string marker = u"marker \u00e4 \U0001F600 " + OwTest::Widen(std::to_string(reinterpret_cast<uintptr_t>(&source)));
  const char16_t* strings[] = {marker.c_str(), u""};
  BYTE data[] = {9, 0, 7};
  ASSERT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 2, 4711, nullptr, 2, sizeof data, strings, data));
  ASSERT_TRUE(Platform::DeregisterEventSource(source));
  // The skip comes after reporting, so the report calls still run under Wine.
  if (OwTest::RunningUnderWine()) GTEST_SKIP() << "Wine's event log accepts reports but records nothing";

  HANDLE log = OpenEventLogW(nullptr, u"Application");
  ASSERT_NE(log, nullptr);
  std::vector<BYTE> buffer(64 * 1024);
  DWORD read = 0, needed = 0;
  // A backward sequential read from offset 0 puts the newest record first, which must be this
  // report.
  ASSERT_TRUE(Platform::ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0, buffer.data(),
                            static_cast<DWORD>(buffer.size()), &read, &needed));
  EVENTLOGRECORD head;
  std::memcpy(&head, buffer.data(), sizeof head);
  // Only the low 16 bits are compared; the upper bits of an event identifier hold flags such as
  // severity.
  EXPECT_EQ(head.EventID & 0xFFFF, 4711u);
  EXPECT_EQ(head.EventType, EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(head.EventCategory, 2);
  ASSERT_EQ(head.NumStrings, 2);
  // StringOffset counts from the record's start, and the first string runs to its terminator.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data() + head.StringOffset)), marker);
  ASSERT_EQ(head.DataLength, sizeof data);
  EXPECT_EQ(std::memcmp(buffer.data() + head.DataOffset, data, sizeof data), 0);
  EXPECT_TRUE(Platform::CloseEventLog(log));
}
