// The simulated power cut that throws away what no sync made durable, over positioned writes (an
// OVERLAPPED offset); the journal tests rely on it to cut their writes.
#include <gtest/gtest.h>

#include <string>

#include "Reliability/ReliabilitySupport.h"
#include "platform/Errors.h"
#include "platform/FaultInjection.h"
#include "platform/Files.h"

namespace {

namespace FI = Platform::FaultInjection;
using OwTest::Bytes;

class PositionedIo : public ::testing::Test {
 protected:
  void SetUp() override {
    m_native = OwTest::MakeTempDirectory("positioned") + "/f.bin";
    OwTest::WriteNative(m_native, OwTest::Pattern(4096));
    m_file = Platform::CreateFileW(OwTest::LibraryPath(m_native).GetString(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(m_file, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    FI::Disarm();
    Platform::CloseHandle(m_file);
  }
  BOOL WriteAt(DWORD offset, const Bytes& data) {
    OVERLAPPED at{};
    at.Offset = offset;
    DWORD written = 0;
    return Platform::WriteFile(m_file, data.data(), static_cast<DWORD>(data.size()), &written, &at);
  }

  std::string m_native;
  HANDLE m_file = INVALID_HANDLE_VALUE;
};

// Synced bytes survive the cut; unsynced ones are undone (the file cut back to its synced
// length), or with a seed kept or lost sector by sector. After the cut the machine is off.
TEST_F(PositionedIo, PowerCutThrowsAwayWhatWasNotSynced) {
  const Bytes before = OwTest::Pattern(4096);
  for (const unsigned seed : {0u, 3u}) {
    SCOPED_TRACE(seed);
    OwTest::WriteNative(m_native, before);
    ASSERT_TRUE(FI::ArmPowerCut("FlushFileBuffers", 1, seed));
    ASSERT_TRUE(WriteAt(0, Bytes(512, 0x11)));
    ASSERT_TRUE(Platform::FlushFileBuffers(m_file));  // durable
    ASSERT_TRUE(WriteAt(512, Bytes(3 * 512, 0x22)));
    ASSERT_TRUE(WriteAt(4096, Bytes(1024, 0x33)));     // grows the file
    EXPECT_FALSE(Platform::FlushFileBuffers(m_file));  // the power goes here
    EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
    EXPECT_TRUE(FI::PowerIsOff());
    EXPECT_FALSE(WriteAt(0, Bytes(1, 0)));
    FI::Disarm();
    const Bytes after = OwTest::ReadNative(m_native);
    ASSERT_GE(after.size(), 512u);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 512), Bytes(512, 0x11));
    if (seed == 0) {
      Bytes expected = before;
      std::fill(expected.begin(), expected.begin() + 512, 0x11);
      EXPECT_EQ(after, expected);
    } else {
      ASSERT_EQ(after.size(), 4096u + 1024u);
      int kept = 0, lost = 0;
      for (size_t sector = 1; sector < 4; ++sector) {
        const Bytes got(after.begin() + sector * 512, after.begin() + (sector + 1) * 512);
        if (got == Bytes(512, 0x22)) ++kept;
        else if (got == Bytes(before.begin() + sector * 512, before.begin() + (sector + 1) * 512)) ++lost;
      }
      EXPECT_EQ(kept + lost, 3);  // every sector whole, old or new
    }
  }
}

}  // namespace
