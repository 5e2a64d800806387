// The event-log store: numbering, reading protocol, damaged stores, backups and size limits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "platform/Errors.h"
#include "platform/EventLog.h"
#include "platform/PathMap.h"
#include "owutils/Registry.h"
#include "support/Helpers.h"
#include "support/Stores.h"

using namespace Platform;

namespace {

// Each test gets a store of its own, so that numbering starts afresh.
class EventLogTest : public ::testing::Test {
 protected:
  std::string m_dir = OwTest::MakeTempDirectory("eventlog");
  OwTest::ScopedEnvironment m_state{"OWUTILS_STATE_DIR", m_dir};
};

struct Record {
  DWORD length, number, eventId, generated, written;
  WORD type, category;
  std::u16string source, computer;
  std::vector<std::u16string> strings;
  std::vector<BYTE> data;
};

Record Parse(const BYTE* at) {
  EVENTLOGRECORD head;
  std::memcpy(&head, at, sizeof head);
  Record r{head.Length,    head.RecordNumber,   head.EventID, head.TimeGenerated, head.TimeWritten,
           head.EventType, head.EventCategory, {},           {},                 {},               {}};
  const char16_t* text = reinterpret_cast<const char16_t*>(at + sizeof head);
  r.source = text;
  r.computer = text + r.source.size() + 1;
  const char16_t* s = reinterpret_cast<const char16_t*>(at + head.StringOffset);
  for (WORD i = 0; i < head.NumStrings; ++i) {
    r.strings.emplace_back(s);
    s += r.strings.back().size() + 1;
  }
  r.data.assign(at + head.DataOffset, at + head.DataOffset + head.DataLength);
  DWORD trailing = 0;
  std::memcpy(&trailing, at + head.Length - sizeof(DWORD), sizeof trailing);
  EXPECT_EQ(trailing, head.Length);
  EXPECT_EQ(head.Reserved, 0x654C664Cu);
  return r;
}

// Everything in the log, oldest first, read with a small buffer that grows on demand.
std::vector<Record> ReadAll(const char16_t* log) {
  std::vector<Record> records;
  HANDLE h = OpenEventLogW(nullptr, log);
  EXPECT_NE(h, nullptr);
  if (h == nullptr) return records;
  std::vector<BYTE> buffer(64);
  const DWORD flags = EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ;
  while (true) {
    DWORD read = 0, needed = 0;
    if (!ReadEventLogW(h, flags, 0, buffer.data(), static_cast<DWORD>(buffer.size()), &read, &needed)) {
      DWORD error = GetLastError();
      if (error == ERROR_INSUFFICIENT_BUFFER) {
        EXPECT_GT(needed, buffer.size());
        buffer.resize(needed);
        continue;
      }
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_HANDLE_EOF));
      break;
    }
    for (DWORD at = 0; at < read; at += records.back().length) records.push_back(Parse(buffer.data() + at));
  }
  CloseEventLog(h);
  return records;
}

BOOL Write(HANDLE source, DWORD eventId, std::vector<std::u16string> strings, std::vector<BYTE> data = {}) {
  std::vector<const char16_t*> pointers;
  for (auto& s : strings) pointers.push_back(s.c_str());
  return ReportEventW(source, EVENTLOG_WARNING_TYPE, 3, eventId, nullptr, static_cast<WORD>(pointers.size()),
                      static_cast<DWORD>(data.size()), pointers.data(), data.empty() ? nullptr : data.data());
}

}  // namespace

TEST_F(EventLogTest, RecordsKeepTheirFieldsAndNumbersStartAtOne) {
  HANDLE source = RegisterEventSourceW(nullptr, u"OWTest");
  ASSERT_NE(source, nullptr);
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  ASSERT_TRUE(Write(source, 0xC0000001, {u"first", u"", u"th\u00efrd \U0001F600"}, {1, 2, 0, 3}));
  ASSERT_TRUE(Write(source, 7, {}));
  ASSERT_TRUE(DeregisterEventSource(source));

  std::vector<Record> records = ReadAll(u"Application");
  ASSERT_EQ(records.size(), 2u);
  const Record& r = records[0];
  EXPECT_EQ(r.number, 1u);
  EXPECT_EQ(r.eventId, 0xC0000001u);
  EXPECT_EQ(r.type, EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(r.category, 3);
  EXPECT_EQ(r.source, u"OWTest");
  EXPECT_EQ(r.strings, (std::vector<std::u16string>{u"first", u"", u"th\u00efrd \U0001F600"}));
  EXPECT_EQ(r.data, (std::vector<BYTE>{1, 2, 0, 3}));
  EXPECT_GE(static_cast<std::int64_t>(r.generated), before);
  EXPECT_EQ(r.generated, r.written);
  EXPECT_TRUE(records[1].strings.empty());
}

// Paging through the log both ways is the event logger's test; here the protocol's edges.
TEST_F(EventLogTest, SeekReadsBadRequestsAndNumberingAfterClearing) {
  HANDLE source = RegisterEventSourceW(nullptr, u"OWTest");
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(Write(source, static_cast<DWORD>(i), {u"r" + OwTest::Widen(std::to_string(i))}));
  DeregisterEventSource(source);

  HANDLE log = OpenEventLogW(nullptr, u"Application");
  ASSERT_NE(log, nullptr);
  std::vector<BYTE> buffer(4096);
  DWORD read = 0, needed = 0;
  // Seek to 3 gives 3, 4, 5; a following sequential read is at the end.
  ASSERT_TRUE(ReadEventLogW(log, EVENTLOG_SEEK_READ | EVENTLOG_FORWARDS_READ, 3, buffer.data(), 4096, &read, &needed));
  EXPECT_EQ(Parse(buffer.data()).number, 3u);
  EXPECT_FALSE(ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ, 0, buffer.data(), 4096, &read, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
  EXPECT_FALSE(ReadEventLogW(log, EVENTLOG_SEEK_READ | EVENTLOG_FORWARDS_READ, 99, buffer.data(), 4096, &read, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ, 0, buffer.data(), 4096, &read, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // Numbering continues after clearing (counting the records is the backup's test).
  DWORD oldest = 0;
  ASSERT_TRUE(ClearEventLogW(log, nullptr));
  EXPECT_TRUE(GetOldestEventLogRecord(log, &oldest));
  EXPECT_EQ(oldest, 0u);
  CloseEventLog(log);
  source = RegisterEventSourceW(nullptr, u"OWTest");
  ASSERT_TRUE(Write(source, 1, {}));
  DeregisterEventSource(source);
  std::vector<Record> after = ReadAll(u"Application");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].number, 6u);

  EXPECT_FALSE(CloseEventLog(log));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A source registered under another log writes there (names compare without regard to case).
TEST_F(EventLogTest, SourceWritesToTheLogItIsRegisteredUnder) {
  ASSERT_EQ(OwTest::WriteDword(u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\OWSys", u"TypesSupported", 7,
                               HKEY_LOCAL_MACHINE),
            ERROR_SUCCESS);
  HANDLE source = RegisterEventSourceW(nullptr, u"owsys");
  ASSERT_TRUE(Write(source, 1, {u"to system"}));
  DeregisterEventSource(source);
  EXPECT_EQ(ReadAll(u"System").size(), 1u);
  EXPECT_TRUE(ReadAll(u"Application").empty());
}

// Writer processes at once, on both stores: every record gets the next number and each writer's
// records keep its order; every value written to the one key they share is there.
TEST_F(EventLogTest, ProcessesWritingAtOnceLoseNothingOnEitherStore) {
  constexpr int kChildren = 4, kWrites = 40;
  const std::u16string key = u"Software\\OWUtilsTests\\Processes";
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      HANDLE source = RegisterEventSourceW(nullptr, u"OWChild");
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        const std::u16string n = OwTest::Widen(std::to_string(c * 1000 + i));
        failures += Write(source, static_cast<DWORD>(c), {n}) ? 0 : 1;
        failures += OwTest::WriteDword(key, u"V" + n, static_cast<DWORD>(c * 1000 + i)) == ERROR_SUCCESS ? 0 : 1;
      }
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::vector<Record> records = ReadAll(u"Application");
  ASSERT_EQ(records.size(), static_cast<size_t>(kChildren * kWrites));
  std::vector<int> next(kChildren, 0);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].number, static_cast<DWORD>(i + 1));
    const DWORD c = records[i].eventId;
    ASSERT_LT(c, static_cast<DWORD>(kChildren));
    EXPECT_EQ(records[i].strings.at(0), OwTest::Widen(std::to_string(c * 1000 + next[c]++)));
  }
  for (int c = 0; c < kChildren; ++c) {
    for (int i = 0; i < kWrites; ++i) {
      EXPECT_EQ(OwTest::ReadDword(key, u"V" + OwTest::Widen(std::to_string(c * 1000 + i))), c * 1000 + i);
    }
  }
}

// A file that is no store fails a write with the code (reading it is the event logger's test);
// so does a read of a store whose layout another program changed.
TEST_F(EventLogTest, DamagedStoreFailsWithCode) {
  HANDLE source = RegisterEventSourceW(nullptr, u"OWTest");
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(Write(source, 1, {u"kept"}));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((m_dir + "/eventlog.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE event_records RENAME COLUMN data TO gone", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  HANDLE log = OpenEventLogW(nullptr, u"Application");
  std::vector<BYTE> buffer(4096);
  DWORD read = 0, needed = 0;
  EXPECT_FALSE(log != nullptr && ReadEventLogW(log, EVENTLOG_SEEK_READ | EVENTLOG_FORWARDS_READ, 1, buffer.data(), 4096,
                                               &read, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_EVENTLOG_FILE_CORRUPT));
  if (log != nullptr) CloseEventLog(log);

  const std::string garbage = OwTest::MakeTempDirectory("garbage");
  OwTest::WriteFile(garbage + "/eventlog.db", "SQLite format 3" + std::string(5000, '\x5A'));
  m_state.Set("OWUTILS_STATE_DIR", garbage.c_str());
  EXPECT_FALSE(Write(source, 1, {u"lost"}));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_EVENTLOG_FILE_CORRUPT));
  DeregisterEventSource(source);
}

TEST_F(EventLogTest, TamperedRecordIsReportedNotWalkedPast) {
  HANDLE source = RegisterEventSourceW(nullptr, u"OWTest");
  ASSERT_TRUE(Write(source, 1, {u"good"}));
  ASSERT_TRUE(Write(source, 2, {u"to be damaged", u"second"}));
  DeregisterEventSource(source);
  // Another program rewrites the second record's strings without their terminators.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((m_dir + "/eventlog.db").c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  EXPECT_EQ(sqlite3_exec(db, "UPDATE event_records SET strings = x'41004200' WHERE number = 2", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  HANDLE log = OpenEventLogW(nullptr, u"Application");
  ASSERT_NE(log, nullptr);
  std::vector<BYTE> buffer(4096);
  DWORD read = 0, needed = 0;
  // The sound record before the damaged one is delivered; the damaged one is an error.
  ASSERT_TRUE(ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ, 0, buffer.data(), 4096, &read, &needed));
  EXPECT_EQ(Parse(buffer.data()).strings, std::vector<std::u16string>{u"good"});
  EXPECT_EQ(read, Parse(buffer.data()).length);
  EXPECT_FALSE(ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ, 0, buffer.data(), 4096, &read, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_EVENTLOG_FILE_CORRUPT));
  CloseEventLog(log);
}

// A backup holds the log in the classic file layout: header, the records as ReadEventLogW
// delivers them, end record. It is created new and private; clearing with a backup removes the
// records only once the backup is complete.
TEST_F(EventLogTest, BackupAndClearWithBackup) {
  HANDLE source = RegisterEventSourceW(nullptr, u"OWBackup");
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(Write(source, static_cast<DWORD>(i), {u"b" + OwTest::Widen(std::to_string(i))}));
  const std::vector<Record> before = ReadAll(u"Application");
  HANDLE log = OpenEventLogW(nullptr, u"Application");
  ASSERT_NE(log, nullptr);

  const std::string native = m_dir + "/app.evt";
  const std::u16string path = MapFromNative(native);
  ASSERT_TRUE(BackupEventLogW(log, path.c_str()));
  struct stat st;
  ASSERT_EQ(stat(native.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = OwTest::ReadFile(native);
  const std::vector<BYTE> file(text.begin(), text.end());
  auto dword = [&](size_t at) {
    DWORD v = 0;
    std::memcpy(&v, file.data() + at, 4);
    return v;
  };
  ASSERT_GE(file.size(), 0x30u + 0x28u);
  const DWORD end = static_cast<DWORD>(file.size() - 0x28);
  const DWORD header[] = {0x30, 0x654C664C, 1, 1, 0x30, end, 4, 1, static_cast<DWORD>(file.size()), 0, 0, 0x30};
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(dword(i * 4), header[i]) << "header field " << i;
  const DWORD eof[] = {0x28, 0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x30, end, 4, 1, 0x28};
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(dword(end + i * 4), eof[i]) << "end record field " << i;
  size_t at = 0x30;
  for (const Record& expected : before) {
    ASSERT_LT(at, end);
    const Record got = Parse(file.data() + at);
    EXPECT_EQ(got.number, expected.number);
    EXPECT_EQ(got.strings, expected.strings);
    at += dword(at);
  }
  EXPECT_EQ(at, end);

  // The name exists (also as a link): refused, the log keeps its records, the target is untouched.
  const std::string target = m_dir + "/target";
  OwTest::WriteFile(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), (m_dir + "/link.evt").c_str()), 0);
  for (const std::string& taken : {native, m_dir + "/link.evt"}) {
    EXPECT_FALSE(ClearEventLogW(log, MapFromNative(taken).c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  }
  DWORD count = 0;
  ASSERT_TRUE(GetNumberOfEventLogRecords(log, &count));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(OwTest::ReadFile(target), "keep");
  // A folder that does not exist: the system's reason, nothing removed, no file.
  EXPECT_FALSE(ClearEventLogW(log, MapFromNative(m_dir + "/no/such.evt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  ASSERT_TRUE(ClearEventLogW(log, MapFromNative(m_dir + "/cleared.evt").c_str()));
  ASSERT_TRUE(GetNumberOfEventLogRecords(log, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(OwTest::ReadFile(m_dir + "/cleared.evt").size(), file.size());
  CloseEventLog(log);
  DeregisterEventSource(source);
}

// A log holds at most its "MaxSize" bytes (rounded up to 64 KiB): its records as ReadEventLogW
// delivers them plus the header and end record of its file form, i.e. the size of its backup.
// Once full, the oldest records make room (Retention 0, the default), or the write fails with
// ERROR_LOG_FILE_FULL while the oldest record is younger than "Retention" seconds or the log is
// never overwritten (0xFFFFFFFF). The space of overwritten records is reused.
TEST_F(EventLogTest, MaxSizeAndRetention) {
  struct Case {
    DWORD maxSize;
    DWORD retention;
    bool overwrites;
  } cases[] = {
      {1000, 0, true},  // rounded up to 64 KiB
      {0x10000, 0xFFFFFFFF, false},
      {0x10000, 3600, false},
  };
  const std::u16string text(500, u'r');
  for (const Case& c : cases) {
    SCOPED_TRACE("MaxSize " + std::to_string(c.maxSize) + ", Retention " + std::to_string(c.retention));
    const std::string dir = OwTest::MakeTempDirectory("retention");
    m_state.Set("OWUTILS_STATE_DIR", dir.c_str());
    const std::u16string key = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
    ASSERT_EQ(OwTest::WriteDword(key, u"MaxSize", c.maxSize, HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    ASSERT_EQ(OwTest::WriteDword(key, u"Retention", c.retention, HKEY_LOCAL_MACHINE), ERROR_SUCCESS);

    HANDLE source = RegisterEventSourceW(nullptr, u"OWRetention");
    DWORD written = 0, refused = 0;
    for (int i = 1; i <= 600; ++i) {
      if (Write(source, static_cast<DWORD>(i), {OwTest::Widen(std::to_string(i)), text})) {
        EXPECT_EQ(refused, 0u) << "a write succeeded after the log was full";
        ++written;
      } else {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOG_FILE_FULL));
        ++refused;
      }
    }
    DeregisterEventSource(source);

    const std::vector<Record> records = ReadAll(u"Application");
    ASSERT_FALSE(records.empty());
    size_t bytes = 0x30 + 0x28;
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].number, records[0].number + i);
      EXPECT_EQ(records[i].strings.at(0), OwTest::Widen(std::to_string(records[i].number)));
      bytes += records[i].length;
    }
    EXPECT_LE(bytes, 0x10000u);
    if (c.overwrites) {
      EXPECT_EQ(written, 600u);
      EXPECT_EQ(records.back().number, 600u);
      EXPECT_GT(records.front().number, 1u);
      EXPECT_GT(bytes, 0x10000u - 2 * 1200u);  // full, give or take a record
      struct stat st;
      ASSERT_EQ(stat((dir + "/eventlog.db").c_str(), &st), 0);
      EXPECT_LT(st.st_size, 512 << 10);
    } else {
      EXPECT_GT(refused, 0u);
      EXPECT_EQ(records.front().number, 1u);
      EXPECT_EQ(records.back().number, written);
    }
  }
}
