// The named-object registry and the lock of the library's tables. Threads sharing the registry
// are Reliability's StressConcurrency test.
#include <gtest/gtest.h>

#include <thread>

#include "owutils/EventLogger.h"
#include "owutils/NamedObjects.h"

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
  std::thread([&] { lock.Unlock(); }).join();  // not the holder: does nothing
  EXPECT_EQ(lock.GetDepth(), 2);
  lock.Unlock();
  lock.Unlock();
  lock.Unlock();  // with the count at 0: nothing
  EXPECT_EQ(lock.GetDepth(), 0);
}
