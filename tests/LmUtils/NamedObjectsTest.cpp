// The named-object registry and the lock of the library's tables.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "owutils/EventLogger.h"
#include "owutils/NamedObjects.h"
#include "support/TestEnvironment.h"

// Names keep their case; a null object may be registered and reads like a missing name; empty
// and null names are refused.
TEST(NamedObjects, AddReplaceGetDeleteAndRefuseEmptyNames) {
  int a = 0, b = 0;
  EXPECT_TRUE(LmObjectAdd(u"OWTest.Object", &a));
  EXPECT_TRUE(LmObjectAdd(u"OWTest.Object", &b));
  EXPECT_EQ(LmObjectGet(u"OWTest.Object"), &b);
  EXPECT_EQ(LmObjectGet(u"owtest.object"), nullptr);
  EXPECT_FALSE(LmObjectDel(u"OWTEST.OBJECT"));
  EXPECT_TRUE(LmObjectDel(u"OWTest.Object"));
  EXPECT_FALSE(LmObjectDel(u"OWTest.Object"));
  EXPECT_TRUE(LmObjectAdd(u"OWTest.Null", nullptr));
  EXPECT_EQ(LmObjectGet(u"OWTest.Null"), nullptr);
  EXPECT_TRUE(LmObjectDel(u"OWTest.Null"));
  for (const char16_t* name : {u"", static_cast<const char16_t*>(nullptr)}) {
    EXPECT_FALSE(LmObjectAdd(name, &a));
    EXPECT_EQ(LmObjectGet(name), nullptr);
    EXPECT_FALSE(LmObjectDel(name));
  }
}

TEST(NamedObjects, CountedLockIsReentrantAndIgnoresStrayReleases) {
  LumoException::CountedLock lock;
  lock.Lock();
  lock.Lock();
  EXPECT_EQ(lock.GetDepth(), 2);
  std::thread other([&] {
    lock.Unlock();  // not the holder: does nothing
    EXPECT_EQ(lock.GetDepth(), 0);
  });
  other.join();
  EXPECT_EQ(lock.GetDepth(), 2);
  lock.Unlock();
  lock.Unlock();
  lock.Unlock();  // with the count at 0: nothing
  EXPECT_EQ(lock.GetDepth(), 0);
  std::thread taker([&] {
    lock.Lock();
    EXPECT_EQ(lock.GetDepth(), 1);
    lock.Unlock();
  });
  taker.join();
}

TEST(NamedObjects, ConcurrencyAddGetDeleteLosesNothing) {
  constexpr int kThreads = 4;
  constexpr int kNames = 200;
  auto nameOf = [](int t, int i) { return u"OWTest.T" + OwTest::Widen(std::to_string(t * kNames + i)); };
  std::vector<int> objects(kThreads * kNames);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kNames; ++i) {
          const std::u16string name = nameOf(t, i);
          if (!LmObjectAdd(name.c_str(), &objects[t * kNames + i])) ++failures;
          if (LmObjectGet(name.c_str()) != &objects[t * kNames + i]) ++failures;
          if (LmObjectGet(u"LM_EVENT_HANDLER") == nullptr) ++failures;
          if (round < 2 && !LmObjectDel(name.c_str())) ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // The last round's names are all still there.
  for (int n = 0; n < kThreads * kNames; ++n) {
    EXPECT_EQ(LmObjectGet(nameOf(0, n).c_str()), &objects[n]);
    LmObjectDel(nameOf(0, n).c_str());
  }
}
