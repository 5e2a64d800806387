// The fault-injection switch: skip counts, repeat counts, short transfers, several faults.
#include <gtest/gtest.h>

#include "platform/Errors.h"
#include "platform/FaultInjection.h"

namespace FI = Platform::FaultInjection;

TEST(FaultInjection, SkipsRepeatsShortTransfersAndABoundedTable) {
  FI::Disarm();
  EXPECT_FALSE(FI::Check("WriteFile"));  // disarmed: everything goes through
  EXPECT_EQ(FI::LimitTransfer("WriteFile", 100u), 100u);
  // Two calls skipped, then one failure with the armed error; other operations are not counted.
  ASSERT_TRUE(FI::Arm("WriteFile", ERROR_DISK_FULL, 2));
  Platform::SetLastError(0);
  EXPECT_FALSE(FI::Check("ReadFile"));
  EXPECT_FALSE(FI::Check("WriteFile"));
  EXPECT_FALSE(FI::Check("WriteFile"));
  EXPECT_TRUE(FI::Check("WriteFile"));
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_FALSE(FI::Check("WriteFile"));
  EXPECT_EQ(FI::Hits(), 1u);
  // Forever until disarmed, a number of times, and short transfers apart from failures, at once.
  FI::Arm("ReadFile", ERROR_IO_DEVICE, 0, FI::kForever);
  FI::Arm("DeleteFile", ERROR_ACCESS_DENIED, 0, 2);
  FI::ArmShort("ReadFile", 3, 1);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(FI::Check("ReadFile"));
  EXPECT_TRUE(FI::Check("DeleteFile"));
  EXPECT_TRUE(FI::Check("DeleteFile"));
  EXPECT_FALSE(FI::Check("DeleteFile"));
  EXPECT_EQ(FI::LimitTransfer("ReadFile", 10u), 10u);  // skipped
  EXPECT_EQ(FI::LimitTransfer("ReadFile", 10u), 3u);
  EXPECT_EQ(FI::LimitTransfer("ReadFile", 10u), 10u);  // used up
  FI::Disarm();
  EXPECT_FALSE(FI::Check("ReadFile"));
  for (size_t i = 0; i < FI::kMaxFaults; ++i) EXPECT_TRUE(FI::Arm("X", 1));
  EXPECT_FALSE(FI::Arm("X", 1));
  FI::Disarm();
}

// Run under the thread sanitizer in CI: the switch and the path mapping are used from several
// threads at once while faults are armed and disarmed.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/PathMap.h"

TEST(FaultInjectionConcurrency, ChecksRaceWithArmingWithoutLosingCounts) {
  FI::Disarm();
  std::atomic<bool> done{false};
  std::atomic<unsigned> hits{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      std::string native;
      while (!done.load()) {
        if (FI::Check("ReadFile")) hits.fetch_add(1);
        Platform::MapToNative(u"C:\\a\\..\\b\\c", native);
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    FI::Arm("ReadFile", ERROR_IO_DEVICE, 0, 5);
    std::this_thread::yield();
    FI::Disarm();
  }
  done = true;
  for (auto& thread : threads) thread.join();
  EXPECT_LE(hits.load(), 200u * 5u);
  EXPECT_FALSE(FI::Check("ReadFile"));
}
