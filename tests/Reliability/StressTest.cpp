// Threads sharing the event log, the registry, the named objects and in-place file encryption for
// a bounded time (OWUTILS_STRESS_SECONDS, default 2); afterwards every record, value and object
// is there exactly as written. "Concurrency" in the name makes it run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "ReliabilitySupport.h"
#include "StoreSupport.h"
#include "owutils/CEncrypt.h"
#include "owutils/NamedObjects.h"

namespace {

// Four threads race until the deadline or their first problem. Each round logs a record tagged
// "t<thread>-<round>", stores the round number under that tag in the thread's own key, reads the
// next thread's key, and adds, gets and deletes a named object under the tag. Every 16th round
// also encrypts and decrypts the thread's file. After the join, each tag must occur once in the
// log and read back its round number.
TEST(StressConcurrency, ThreadsShareEventsRegistryNamesAndFiles) {
  const char* configured = std::getenv("OWUTILS_STRESS_SECONDS");
  // atof gives 0 for text that is not a number, so "abc", "0" and "-1" all fall back to 2 seconds.
  const double seconds = configured != nullptr && std::atof(configured) > 0 ? std::atof(configured) : 2.0;
  constexpr int kThreads = 4;
  const std::string dir = OwTest::MakeTempDirectory("stress");
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Each thread writes only under its own key, so after the join every value can be checked
  // against the round that wrote it.
  auto keyOf = [](int t) { return u"Software\\OwReliability\\Threads\\t" + OwTest::Widen(std::to_string(t)); };
  std::vector<long> rounds(kThreads, 0);
  // One slot per thread, written only by that thread and read only after the join. The first
  // non-empty text also ends that thread's loop.
  std::vector<std::string> problems(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string file = dir + "/" + std::to_string(t) + ".bin";
      // Three whole buffers plus 5 bytes, so each pass covers several full buffers and a short
      // tail. The thread's seed makes the four files differ.
      const OwTest::Bytes plain = OwTest::Pattern(3 * CEncrypt::FILE_BUFFER_SIZE + 5, static_cast<unsigned>(t));
      OwTest::WriteNative(file, plain);
      // Even threads use AES-128 and odd ones Blowfish, so both ciphers run at once.
      CEncrypt cipher(t % 2 == 0 ? ENC_AES_128 : ENC_BLOWFISH, TRUE, CString(u"stress key"));
      long n = 0;
      // n is incremented before the problem check, so rounds[t] counts every round begun,
      // including one that set a problem.
      for (; std::chrono::steady_clock::now() < end && problems[t].empty(); ++n) {
        const std::u16string tag = OwTest::Widen("t" + std::to_string(t) + "-" + std::to_string(n));
        // The object stored is this variable's address, so LmObjectGet must return exactly
        // &marker.
        int marker = 0;
        if (!OwTest::ReportEvent(u"OwStress", {tag}, 9)) problems[t] = "ReportEvent failed";
        if (OwTest::WriteDword(keyOf(t), tag, static_cast<DWORD>(n)) != ERROR_SUCCESS) {
          problems[t] = "RegSetValueEx failed";
        }
        (void)OwTest::ReadDword(keyOf((t + 1) % kThreads), u"t0-0");
        // Short-circuiting means a failed add skips the get and the delete.
        if (!LmObjectAdd(tag.c_str(), &marker) || LmObjectGet(tag.c_str()) != &marker || !LmObjectDel(tag.c_str())) {
          problems[t] = "named object lost";
        }
        // Round 0 always takes this branch, then rounds 16, 32 and so on. The ciphertext must
        // differ from the plain bytes, and decryption must restore them exactly.
        if (n % 16 == 0 && !(cipher.EncryptFile(OwTest::LibraryPath(file)) && OwTest::ReadNative(file) != plain &&
                             cipher.DecryptFile(OwTest::LibraryPath(file)) && OwTest::ReadNative(file) == plain)) {
          problems[t] = "file did not survive encryption";
        }
      }
      rounds[t] = n;
    });
  }
  for (auto& thread : threads) thread.join();

  bool ok = false;
  std::map<std::u16string, int> seen;
  // Counting per first string catches duplicated records as well as lost ones.
  for (const auto& record : OwTest::ReadApplicationLog(ok)) ++seen[record.firstString];
  ASSERT_TRUE(ok);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(problems[t], "") << "thread " << t;
    EXPECT_GT(rounds[t], 0) << t;
    for (long n = 0; n < rounds[t]; ++n) {
      const std::u16string tag = OwTest::Widen("t" + std::to_string(t) + "-" + std::to_string(n));
      // ASSERT stops at the first bad tag instead of reporting thousands.
      ASSERT_EQ(seen[tag], 1) << OwTest::Narrow(tag);
      ASSERT_EQ(OwTest::ReadDword(keyOf(t), tag), n) << OwTest::Narrow(tag);
    }
  }
}

}  // namespace
