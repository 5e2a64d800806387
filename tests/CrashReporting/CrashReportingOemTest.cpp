// The component and an engine module with test OEM data (5.2 build 1234) lie beside the test
// program (without the engine module, see CrashReportingTest.cpp).
#include <gtest/gtest.h>

#include "CrashTestSupport.h"
#include "owutils/LmCrashReporting.h"

namespace {

using CrashTest::ComponentLog;

TEST(CrashReportingInit, ReportAddressCarriesOemNameAndVersion) {
  ComponentLog log;
  ASSERT_TRUE(LmCrashReportingInit(u"App", u"https://reports.example/receive", nullptr, 7, true));
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" version=5.2.1234.0 url=https://reports.example/receive?cn=M%C3%BCller%20%26%20Sons%3DOEM"
                          "&maj=5&min=2&bld=1234 "),
            std::string::npos)
      << lines[0];
}

}  // namespace
