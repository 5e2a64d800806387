// Faults of the registry and event-log stores: a writer process killed at any moment, and a
// writer whose disk fills up (file size limit). Afterwards the store must open and read, hold
// every record the writer saw committed, and take new records.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "StoreSupport.h"

namespace {

void Emit(int fd, const std::string& line) {
  const std::string text = line + "\n";
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
}

// Makes writes beyond `extra` bytes more than the store's files fail with EFBIG (a full disk as
// the store sees it) instead of killing the process.
void LimitFileSize(long long extra) {
  std::signal(SIGXFSZ, SIG_IGN);
  long long largest = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(OwTest::ScopedStateDirectory::Current(), ignored)) {
    if (entry.is_regular_file(ignored)) largest = std::max<long long>(largest, entry.file_size(ignored));
  }
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(largest + extra);
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

std::u16string KeyOf(const std::string& name) { return u"Software\\OwReliability\\" + OwTest::Widen(name); }

// The work of a writer process: registry values V0, V1... under KeyOf(name), or events with the
// strings <name>-0, <name>-1..., each confirmed on `fd` once committed. A failing write is
// reported as "fail <code>", followed for the registry by whether the store still answers. With
// `full`, the file size is limited first and each write is padded with 4 KB, so the disk fills up.
void Writer(int fd, bool registry, const std::string& name, bool full) {
  HANDLE source = registry ? nullptr : Platform::RegisterEventSourceW(nullptr, u"OwReliability");
  if (registry && full) OwTest::WriteDword(KeyOf(name), u"start", 1);
  if (full) LimitFileSize(256 * 1024);
  std::vector<BYTE> pad(full ? 4096 : 16, 0x5A);
  for (long i = 0;; ++i) {
    const std::u16string text = OwTest::Widen(registry ? "V" + std::to_string(i) : name + "-" + std::to_string(i));
    LONG rc = ERROR_SUCCESS;
    if (registry) {
      if (full) {
        OwTest::RegKey key;
        rc = Platform::RegCreateKeyExW(HKEY_CURRENT_USER, KeyOf(name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                       &key.h, nullptr);
        if (rc == ERROR_SUCCESS) {
          rc = Platform::RegSetValueExW(key.h, (text + u"pad").c_str(), 0, REG_BINARY, pad.data(), 4096);
        }
      }
      if (rc == ERROR_SUCCESS) rc = OwTest::WriteDword(KeyOf(name), text, static_cast<DWORD>(i));
    } else {
      const char16_t* strings[] = {text.c_str()};
      rc = Platform::ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 7, nullptr, 1, static_cast<DWORD>(pad.size()),
                                  strings, pad.data())
               ? ERROR_SUCCESS
               : static_cast<LONG>(Platform::GetLastError());
    }
    if (rc != ERROR_SUCCESS) {
      Emit(fd, "fail " + std::to_string(rc));
      if (registry) Emit(fd, OwTest::ReadDword(KeyOf(name), u"start") == 1 ? "readable" : "unreadable");
      return;
    }
    Emit(fd, std::to_string(i));
  }
}

// Every number the writer saw committed is in the store (once), and the store takes a new record,
// numbered after the others.
void ExpectCommittedAndWritable(bool registry, const std::string& name, const std::vector<long>& confirmed) {
  if (registry) {
    for (long i : confirmed) EXPECT_EQ(OwTest::ReadDword(KeyOf(name), u"V" + OwTest::Widen(std::to_string(i))), i) << i;
    EXPECT_EQ(OwTest::WriteDword(KeyOf(name), u"after", 1), ERROR_SUCCESS);
    EXPECT_EQ(OwTest::ReadDword(KeyOf(name), u"after"), 1);
    return;
  }
  bool ok = false;
  const std::vector<OwTest::EventRecord> records = OwTest::ReadApplicationLog(ok);
  ASSERT_TRUE(ok) << "the log cannot be read";
  std::map<std::u16string, int> seen;
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) {
      EXPECT_GT(records[i].number, records[i - 1].number);
    }
    ++seen[records[i].firstString];
  }
  for (long i : confirmed) EXPECT_EQ(seen[OwTest::Widen(name + "-" + std::to_string(i))], 1) << i;
  const std::u16string text = OwTest::Widen(name + "-after");
  EXPECT_TRUE(OwTest::ReportEvent(u"OwReliability", {text}, 7));
  const std::vector<OwTest::EventRecord> after = OwTest::ReadApplicationLog(ok);
  ASSERT_TRUE(ok && !after.empty());
  EXPECT_EQ(after.back().firstString, text);
  EXPECT_GT(after.back().number, records.empty() ? 0 : records.back().number);
}

// Killed while the store is made, at the first record, and further on.
TEST(FaultInjectionStores, WriterKilledAnywhereLosesNoCommittedRecord) {
  const struct {
    int after;  // confirmations before the kill
    int delayUs;
  } points[] = {{0, 2000}, {0, 20000}, {1, 0}, {40, 0}};
  int round = 0;
  for (bool registry : {true, false}) {
    for (const auto& point : points) {
      const std::string name = "crash" + std::to_string(round++);
      SCOPED_TRACE(name + (registry ? " registry" : " event log"));
      OwTest::Child child = OwTest::StartChild([&](int fd) {
        Writer(fd, registry, name, false);
        return true;
      });
      std::vector<long> confirmed;
      std::string line;
      bool killed = false;
      auto kill = [&] {
        std::this_thread::sleep_for(std::chrono::microseconds(point.delayUs));
        ::kill(child.pid, SIGKILL);
        killed = true;
      };
      if (point.after == 0) kill();
      while (OwTest::ReadLine(child.output, line)) {
        EXPECT_NE(line.rfind("fail", 0), 0u) << line;
        confirmed.push_back(std::atol(line.c_str()));
        if (!killed && static_cast<int>(confirmed.size()) >= point.after) kill();
      }
      EXPECT_EQ(OwTest::Wait(child), 128 + SIGKILL);
      EXPECT_GE(static_cast<int>(confirmed.size()), point.after);
      ExpectCommittedAndWritable(registry, name, confirmed);
    }
  }
}

// The writer's disk fills up: the failing write is reported as an error (not a crash, not
// success), the store still answers the writer, and afterwards holds every committed record.
TEST(FaultInjectionStores, FullDiskFailsTheWriteAndKeepsTheStore) {
  for (bool registry : {true, false}) {
    SCOPED_TRACE(registry ? "registry" : "event log");
    OwTest::Child child = OwTest::StartChild([&](int fd) {
      Writer(fd, registry, "full", true);
      return true;
    });
    std::vector<long> confirmed;
    std::vector<std::string> other;
    std::string line;
    while (OwTest::ReadLine(child.output, line)) {
      if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
        confirmed.push_back(std::atol(line.c_str()));
      } else {
        other.push_back(line);
      }
    }
    EXPECT_EQ(OwTest::Wait(child), 0);
    ASSERT_FALSE(other.empty()) << "the writes never failed";
    EXPECT_EQ(other[0].rfind("fail ", 0), 0u) << other[0];
    EXPECT_NE(other[0], "fail 0");
    EXPECT_EQ(other.size(), registry ? 2u : 1u);
    if (registry) {
      EXPECT_EQ(other.back(), "readable");
    }
    EXPECT_GT(confirmed.size(), 0u);
    ExpectCommittedAndWritable(registry, "full", confirmed);
  }
}

}  // namespace
