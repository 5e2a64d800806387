// The stores on disk as programs that end, read, may not write, clear or fork leave them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "StoreSupport.h"
#include "owutils/EventLogger.h"
#include "owutils/LmFormat.h"
#include "owutils/LmResources.h"

namespace {

namespace fs = std::filesystem;

// Each test has a state folder of its own, not yet created.
class StoreFiles : public ::testing::Test {
 protected:
  OwTest::ScopedStateDirectory m_state;
  const std::string& m_dir = m_state.Path();
};

// Runs `body(i)` for i in [0, count) in child processes, `parallel` at a time (see
// OwTest::EndChild for `normal`); `afterWave` runs between the waves. Returns the number of
// children that failed.
int RunChildren(int count, int parallel, const std::function<bool(int)>& body,
                const std::function<void()>& afterWave = {}, bool normal = true) {
  int failures = 0;
  for (int first = 0; first < count; first += parallel) {
    std::vector<OwTest::Child> wave;
    for (int i = first; i < std::min(count, first + parallel); ++i) {
      wave.push_back(OwTest::StartChild([&body, i](int) { return body(i); }, normal));
    }
    for (OwTest::Child& child : wave) failures += OwTest::Wait(child) != 0 ? 1 : 0;
    if (afterWave) afterWave();
  }
  return failures;
}

std::uintmax_t SizeOf(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

unsigned ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

// Closes this process's connections to the stores of the current state folder (they move to a
// scratch folder), as the end of the process would.
void ReleaseStores() {
  const std::string current = OwTest::ScopedStateDirectory::Current();
  OwTest::ScopedStateDirectory::Use(OwTest::MakeTempDirectory("scratch"));
  (void)OwTest::ReadDword(u"Software", u"x");
  HANDLE log = Platform::OpenEventLogW(nullptr, u"Application");
  if (log != nullptr) Platform::CloseEventLog(log);
  OwTest::ScopedStateDirectory::Use(current);
}

bool WriteEvent(const std::u16string& first, const std::u16string& second = u"") {
  return OwTest::ReportEvent(u"OWStoreFiles", {first, second});
}

}  // namespace

// 1,000 programs that each write one record and one value and end: the write-ahead log never
// grows past 4 MiB, nothing but the main files stays, they hold every record and value on their
// own, and the folder stays within a small multiple of what was written.
TEST_F(StoreFiles, ShortLivedWritersLeaveSmallStoresWholeInTheirMainFiles) {
  constexpr int kWriters = 1000;
  const std::u16string payload(600, u'p');
  std::uintmax_t walPeak = 0;
  const int failures = RunChildren(
      kWriters, 8,
      [&](int i) {
        const std::u16string tag = u"w" + OwTest::Widen(std::to_string(i));
        return WriteEvent(tag, payload) &&
               OwTest::WriteDword(u"Software\\OwShortLived", tag, static_cast<DWORD>(i)) == ERROR_SUCCESS;
      },
      [&] {
        walPeak = std::max({walPeak, SizeOf(m_dir + "/eventlog.db-wal"), SizeOf(m_dir + "/registry.db-wal")});
      });
  ASSERT_EQ(failures, 0);
  EXPECT_LE(walPeak, 4u << 20);

  std::vector<std::string> left;
  std::uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator(m_dir)) {
    left.push_back(entry.path().filename().string());
    total += entry.file_size();
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"eventlog.db", "registry.db"}));
  // What was written: per record its fields as ReadEventLogW delivers them (about 1.3 KB), per
  // value its names and data (under 64 bytes). B-tree pages may be half empty: twice that, plus
  // the stores' fixed pages.
  EXPECT_LE(total, 2 * kWriters * (1400u + 64u) + (64u << 10)) << "state folder of " << total << " bytes";

  // The main files alone, copied elsewhere, hold everything.
  const std::string copy = OwTest::MakeTempDirectory("copy");
  for (const char* name : {"eventlog.db", "registry.db"}) fs::copy_file(m_dir + "/" + name, copy + "/" + name);
  OwTest::ScopedStateDirectory::Use(copy);
  bool ok = false;
  const auto records = OwTest::ReadApplicationLog(ok);
  ASSERT_TRUE(ok);
  std::set<std::u16string> seen;
  for (const auto& record : records) seen.insert(record.firstString);
  EXPECT_EQ(records.size(), static_cast<size_t>(kWriters));
  EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters));
  for (int i = 0; i < kWriters; i += 97) {
    EXPECT_EQ(OwTest::ReadDword(u"Software\\OwShortLived", u"w" + OwTest::Widen(std::to_string(i))), i);
  }
}

// A store written by the first release (fixtures/*-v1.db: five records of "FixtureSource", the
// values below; made with that release's owutil, files 0644) opens, reads and takes writes; its
// files become private.
TEST_F(StoreFiles, StoresOfTheFirstLayoutOpenReadAndTakeWrites) {
  const fs::path fixtures = fs::path(OWTEST_SOURCE_DIR) / "Reliability" / "fixtures";
  fs::create_directories(m_dir);
  for (const char* name : {"eventlog", "registry"}) {
    const std::string target = m_dir + "/" + name + ".db";
    fs::copy_file(fixtures / (std::string(name) + "-v1.db"), target);
    ::chmod(target.c_str(), 0644);
  }
  const auto before = fs::last_write_time(m_dir + "/eventlog.db");

  bool ok = false;
  auto records = OwTest::ReadApplicationLog(ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(records.size(), 5u);
  for (DWORD i = 0; i < 5; ++i) {
    EXPECT_EQ(records[i].number, i + 1);
    EXPECT_EQ(records[i].firstString, u"fixture record " + OwTest::Widen(std::to_string(i + 1)));
  }
  EXPECT_EQ(OwTest::ReadDword(u"Software\\Fixture\\Sub", u"Count"), 7);
  EXPECT_EQ(OwTest::ReadDword(u"Software\\Orbis Works\\Orbis Works Orbis Agent", u"LanguageId", HKEY_LOCAL_MACHINE),
            0x407);
  // Reading changed nothing.
  EXPECT_EQ(fs::last_write_time(m_dir + "/eventlog.db"), before);
  EXPECT_EQ(ModeOf(m_dir + "/eventlog.db"), 0644u);

  ASSERT_TRUE(WriteEvent(u"after the upgrade"));
  EXPECT_EQ(OwTest::WriteDword(u"Software\\Fixture", u"New", 1), ERROR_SUCCESS);
  records = OwTest::ReadApplicationLog(ok);
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[5].number, 6u);
  EXPECT_EQ(records[5].firstString, u"after the upgrade");
  for (const char* name : {"eventlog.db", "registry.db"}) EXPECT_EQ(ModeOf(m_dir + "/" + name), 0600u) << name;

}

// Reading a store that does not exist creates nothing: no folder, no file, through the platform
// calls and through the library's own lookups.
TEST_F(StoreFiles, ReadsCreateNothing) {
  HKEY key = nullptr;
  EXPECT_EQ(Platform::RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  DWORD size = 0;
  EXPECT_EQ(Platform::RegQueryValueExW(HKEY_LOCAL_MACHINE, u"LanguageId", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  char16_t name[32];
  DWORD length = 32;
  EXPECT_EQ(Platform::RegEnumKeyExW(HKEY_CURRENT_USER, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  HANDLE log = Platform::OpenEventLogW(nullptr, u"Security");
  ASSERT_NE(log, nullptr);
  DWORD count = 1;
  EXPECT_TRUE(Platform::GetNumberOfEventLogRecords(log, &count));
  EXPECT_EQ(count, 0u);
  BYTE buffer[256];
  DWORD read = 0, needed = 0;
  EXPECT_FALSE(Platform::ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ, 0, buffer, sizeof buffer,
                                       &read, &needed));
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
  Platform::CloseEventLog(log);
  CString text;
  GetErrorMessage(5, text);
  (void)GetLanguageId();
  Lumo::StringList records;
  DWORD next = 0;
  LumoException::EventLogger().ReadEventLog(1, 10, true, records, next);
  EXPECT_FALSE(fs::exists(m_dir));
}

// The folder is 0700 and every file 0600 while a writer works; a user who may only read (another
// user granted read access, or the owner of a store made read-only) reads it all, and a write
// fails with access denied without harming the store.
TEST_F(StoreFiles, PrivateFilesAndReadersThatMayNotWrite) {
  ASSERT_TRUE(WriteEvent(u"first"));
  ASSERT_EQ(OwTest::WriteDword(u"Software\\OwPrivate", u"V", 42), ERROR_SUCCESS);
  EXPECT_EQ(ModeOf(m_dir), 0700u);
  for (const char* name : {"eventlog.db", "eventlog.db-wal", "eventlog.db-shm", "registry.db", "registry.db-wal"}) {
    EXPECT_EQ(ModeOf(m_dir + "/" + name), 0600u) << name;
  }
  ReleaseStores();

  // A reader in a process of its own; as root, as the user "nobody" after root granted read.
  const bool root = ::geteuid() == 0;
  std::string dir = m_dir;
  struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() {
      std::error_code ignored;
      if (!path.empty()) fs::remove_all(path, ignored);
    }
  } grant;
  if (root) {
    // A folder "nobody" can reach (the sandbox is private), granted read like an operator would.
    std::string pattern = (fs::temp_directory_path() / "owutils-grant-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    grant.path = pattern;
    dir = pattern + "/state";
    fs::create_directories(dir);
    for (const char* name : {"eventlog.db", "registry.db"}) fs::copy_file(m_dir + "/" + name, dir + "/" + name);
    // The grant, then a writer that ends: it leaves the store readable without write access.
    ::chmod(pattern.c_str(), 0755);
    ::chmod(dir.c_str(), 0755);
    for (const char* name : {"eventlog.db", "registry.db"}) ::chmod((dir + "/" + name).c_str(), 0644);
  } else {
    for (const char* name : {"eventlog.db", "registry.db"}) ::chmod((m_dir + "/" + name).c_str(), 0644);
  }
  ASSERT_EQ(RunChildren(1, 1,
                        [&](int) {
                          OwTest::ScopedStateDirectory::Use(dir);
                          return WriteEvent(u"second");
                        }),
            0);
  if (!root) {
    ::chmod(m_dir.c_str(), 0500);
    for (const char* name : {"eventlog.db", "registry.db"}) ::chmod((m_dir + "/" + name).c_str(), 0400);
  }
  const int failures = RunChildren(1, 1, [&](int) {
    OwTest::ScopedStateDirectory::Use(dir);
    auto fail = [](const char* what) {
      std::fprintf(stderr, "reader: %s (last error %u)\n", what, static_cast<unsigned>(Platform::GetLastError()));
      return false;
    };
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return fail("cannot become nobody");
    bool ok = false;
    const auto records = OwTest::ReadApplicationLog(ok);
    if (!ok || records.size() != 2 || records[1].firstString != u"second") return fail("records");
    if (OwTest::ReadDword(u"Software\\OwPrivate", u"V") != 42) return fail("value");
    HANDLE source = Platform::RegisterEventSourceW(nullptr, u"OWStoreFiles");
    const char16_t* strings[] = {u"refused"};
    if (Platform::ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr)) {
      return fail("a record was written");
    }
    if (Platform::GetLastError() != ERROR_ACCESS_DENIED) return fail("record refused with another code");
    const LONG rc = OwTest::WriteDword(u"Software\\OwPrivate", u"W", 1);
    Platform::SetLastError(static_cast<DWORD>(rc));
    return rc == ERROR_ACCESS_DENIED || fail("value refused with another code");
  });
  EXPECT_EQ(failures, 0);
  // Nothing was created by the reader, and the store is whole.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"eventlog.db", "registry.db"}));
  if (!root) ::chmod(m_dir.c_str(), 0700);
  for (const char* name : {"eventlog.db", "registry.db"}) ::chmod((dir + "/" + name).c_str(), 0600);
  OwTest::ScopedStateDirectory::Use(dir);
  bool ok = false;
  EXPECT_EQ(OwTest::ReadApplicationLog(ok).size(), 2u);
  EXPECT_TRUE(ok);
}

// Clearing a log gives its space back to the file system.
TEST_F(StoreFiles, ClearGivesTheSpaceBack) {
  const std::u16string payload(2000, u'c');
  HANDLE source = Platform::RegisterEventSourceW(nullptr, u"OWStoreFiles");
  const char16_t* strings[] = {payload.c_str()};
  for (int i = 0; i < 1500; ++i) {
    ASSERT_TRUE(Platform::ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr));
  }
  Platform::DeregisterEventSource(source);
  const std::string db = m_dir + "/eventlog.db";
  EXPECT_GT(SizeOf(db) + SizeOf(db + "-wal"), 6u << 20);
  HANDLE log = Platform::OpenEventLogW(nullptr, u"Application");
  ASSERT_TRUE(Platform::ClearEventLogW(log, nullptr));
  Platform::CloseEventLog(log);
  EXPECT_LT(SizeOf(db) + SizeOf(db + "-wal"), 64u << 10);
  ASSERT_TRUE(WriteEvent(u"after the clear"));
}

// Four threads log and read settings while the process forks again and again: every child logs
// and reads settings at once and exits, nothing hangs, nothing is lost.
TEST_F(StoreFiles, ThreadsUseTheStoresWhileTheProcessForks) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's own allocator is not made fork-safe: a child may hang in it.
  GTEST_SKIP() << "fork with running threads is not supported by the address sanitizer's allocator";
#endif
  ASSERT_EQ(OwTest::WriteDword(u"Software\\OwFork", u"Setting", 7), ERROR_SUCCESS);
  std::atomic<bool> stop{false};
  std::atomic<long> written{0}, problems{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      LumoException::EventLogger logger;
      for (long n = 0; !stop; ++n) {
        if (!WriteEvent(u"t" + OwTest::Widen(std::to_string(t) + "-" + std::to_string(n)))) ++problems;
        ++written;
        if (OwTest::ReadDword(u"Software\\OwFork", u"Setting") != 7) ++problems;
        logger.ReportMessage(EVENTLOG_WARNING_TYPE, u"thread message");
      }
    });
  }
  constexpr int kForks = 20;
  int failures = 0;
  for (int f = 0; f < kForks; ++f) {
    while (written < (f + 1) * 4) std::this_thread::yield();
    failures += RunChildren(1, 1, [&](int) {
      // Two threads of the child use both stores at once.
      std::atomic<int> ok{0};
      std::thread other([&] { ok += WriteEvent(u"child-" + OwTest::Widen(std::to_string(f)) + u"-a") ? 1 : 0; });
      ok += OwTest::ReadDword(u"Software\\OwFork", u"Setting") == 7 ? 1 : 0;
      ok += WriteEvent(u"child-" + OwTest::Widen(std::to_string(f)) + u"-b") ? 1 : 0;
      other.join();
      return ok == 3;
    }, {}, false);
  }
  stop = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(problems, 0);
  bool ok = false;
  const auto records = OwTest::ReadApplicationLog(ok);
  ASSERT_TRUE(ok);
  long children = 0, parents = 0;
  for (const auto& record : records) {
    children += record.firstString.rfind(u"child-", 0) == 0 ? 1 : 0;
    parents += record.firstString.rfind(u"t", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(children, 2 * kForks);
  EXPECT_EQ(parents, written.load());
}
