// Stress: threads using the stores and encrypting files at once for a bounded time. Afterwards
// every record is present exactly once and the counts add up. (The named objects and the
// exception reports have concurrency tests of their own in LmUtils and ErrorHandler; processes
// sharing the stores are tested in platform/EventLogTest and platform/RegistryStoreTest.)
//
// The run lasts OWUTILS_STRESS_SECONDS seconds (default 2). The test has "Concurrency" in its name
// so that it also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "ReliabilitySupport.h"
#include "StoreSupport.h"
#include "owutils/CEncrypt.h"

namespace {

struct ThreadResult {
  std::vector<std::u16string> events;  // texts of the events reported
  long registryWrites = 0;
  long encryptions = 0;
  std::vector<std::string> problems;
};

// Four threads report events, write their registry values and read another's, and now and then
// encrypt and decrypt a file of their own in place.
TEST(StressConcurrency, ThreadsShareEventsRegistryAndFiles) {
  const double seconds = OwTest::StressSeconds(2);
  constexpr int kThreads = 4;
  const std::string dir = OwTest::MakeTempDirectory("stress");
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<ThreadResult> results(kThreads);
  auto keyOf = [](int t) { return u"Software\\OwReliability\\Threads\\c-t" + OwTest::Widen(std::to_string(t)); };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ThreadResult& result = results[t];
      const std::string file = dir + "/" + std::to_string(t) + ".bin";
      const CString path = OwTest::LibraryPath(file);
      const OwTest::Bytes plain = OwTest::Pattern(3 * CEncrypt::FILE_BUFFER_SIZE + 5, static_cast<unsigned>(t));
      OwTest::WriteNative(file, plain);
      CEncrypt cipher(t % 2 == 0 ? ENC_AES_128 : ENC_BLOWFISH, TRUE, CString(u"stress key"));
      HANDLE source = Platform::RegisterEventSourceW(nullptr, u"OwStress");
      if (source == nullptr) result.problems.push_back("RegisterEventSource failed");
      for (long n = 0; std::chrono::steady_clock::now() < end; ++n) {
        const std::u16string text = OwTest::Widen("c-t" + std::to_string(t) + "-" + std::to_string(n));
        const char16_t* strings[] = {text.c_str()};
        if (source != nullptr) {
          if (Platform::ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 9, nullptr, 1, 0, strings, nullptr)) {
            result.events.push_back(text);
          } else {
            result.problems.push_back("ReportEvent failed: " + std::to_string(Platform::GetLastError()));
          }
        }
        const std::u16string name = u"V" + OwTest::Widen(std::to_string(n));
        if (OwTest::WriteDword(keyOf(t), name, static_cast<DWORD>(n)) == ERROR_SUCCESS) {
          ++result.registryWrites;
        } else {
          result.problems.push_back("RegSetValueEx failed");
        }
        (void)OwTest::ReadDword(keyOf((t + 1) % kThreads), u"V0");
        if (n % 16 == 0) {
          const bool changed = cipher.EncryptFile(path) && OwTest::ReadNative(file) != plain;
          if (changed && cipher.DecryptFile(path) && OwTest::ReadNative(file) == plain) {
            ++result.encryptions;
          } else {
            result.problems.push_back("file did not survive encryption");
          }
        }
      }
      if (source != nullptr) Platform::DeregisterEventSource(source);
    });
  }
  for (auto& thread : threads) thread.join();

  bool ok = false;
  const std::vector<OwTest::EventRecord> records = OwTest::ReadApplicationLog(ok);
  ASSERT_TRUE(ok);
  std::map<std::u16string, int> seen;
  for (const auto& record : records) ++seen[record.firstString];
  size_t total = 0;
  for (int t = 0; t < kThreads; ++t) {
    const ThreadResult& result = results[t];
    EXPECT_TRUE(result.problems.empty()) << "thread " << t << ": " << result.problems.front();
    EXPECT_GT(result.events.size(), 0u) << t;
    EXPECT_GT(result.encryptions, 0) << t;
    for (const auto& text : result.events) EXPECT_EQ(seen[text], 1) << OwTest::Narrow(text);
    total += result.events.size();
    for (long n = 0; n < result.registryWrites; ++n) {
      ASSERT_EQ(OwTest::ReadDword(keyOf(t), u"V" + OwTest::Widen(std::to_string(n))), n) << "thread " << t;
    }
  }
  size_t counted = 0;
  for (const auto& [text, count] : seen) counted += text.rfind(u"c-t", 0) == 0 ? count : 0;
  EXPECT_EQ(counted, total);
  std::printf("%d threads, %.0f s: %zu events\n", kThreads, seconds, total);
}

}  // namespace
