// No component lies beside the test program, and the system loader finds none either.
#include <gtest/gtest.h>

#include "CrashTestSupport.h"
#include "owutils/LmCrashReporting.h"

namespace {

TEST(CrashReportingWithoutComponent, InitReportsWhyTheModuleCouldNotBeLoaded) {
  OwTest::OutputCapture output;
  EXPECT_FALSE(LmCrashReportingInit(u"App", u"http://r.example/x", nullptr, 7, true));
  EXPECT_EQ(output.Count("crInstall failure: unable to load module 'CrashRpt1403.so', error = 0x8007007E"), 1u)
      << output.Narrow();
}

}  // namespace
