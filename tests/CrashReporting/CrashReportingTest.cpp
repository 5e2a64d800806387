// The component lies beside the test program; no engine module does.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CrashTestSupport.h"
#include "owutils/LmCrashReporting.h"

namespace {

using CrashTest::ComponentLog;

TEST(CrashReportingAddProperty, BeforeInitSaysCrashReportingIsNotInitialised) {
  // The component lies beside the program, so "module not found" would mislead. First in this
  // file: when the whole program runs in one process, no Init has loaded the component yet.
  ComponentLog log;
  OwTest::OutputCapture output;
  EXPECT_FALSE(LmCrashReportingAddProperty(u"user", u"alice"));
  // The failure names the missing initialisation, and no load error code appears beside it.
  EXPECT_EQ(output.Count("assertion violation for expression 'crash reporting is initialised'"), 1u) << output.Narrow();
  EXPECT_EQ(output.Count("0x8007007E"), 0u) << output.Narrow();
  EXPECT_TRUE(log.Lines().empty());
}

// Line one records crInstallW's arguments; line two records the value the test callback returned
// when the component invoked it.
TEST(CrashReportingInit, InstallsWithDefaultVersionWithoutEngine) {
  ComponentLog log;
  ASSERT_TRUE(LmCrashReportingInit(u"Backup Agent", u"https://reports.example/receive", &CrashTest::TestCallback,
                                   1001, true));
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // Without the engine module there is no OEM name; the language file's path has the long form.
  const size_t at = lines[0].find(" lang=");
  EXPECT_EQ(lines[0].substr(0, at),
            "crInstallW cb=" + std::to_string(sizeof(LmCrashInstallInfo)) +
                " app=Backup Agent version=19.0.0.0 url=https://reports.example/receive?cn=&maj=19&min=0&bld=0"
                " callback=set prio=0,-1,-1,0,0 flags=0x5FFF dump=0 others=zero");
  EXPECT_EQ(lines[1], "callback=42");  // the caller's callback arrived unchanged
  const std::string lang = lines[0].substr(at + 6);
  // The language file path is checked only by its long-path prefix and its ending.
  EXPECT_EQ(lang.rfind("\\\\?\\", 0), 0u) << lang;
  EXPECT_TRUE(lang.ends_with("\\present\\crashrpt_lang_enu.ini")) << lang;
}

TEST(CrashReportingInit, NonInteractiveAndInTheUserInterfaceLanguage) {
  ComponentLog log;
  // LC_ALL is set only around Init, so later tests keep the default language; Japanese selects the
  // jpn language file.
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  const bool installed = LmCrashReportingInit(u"Service", u"http://r.example/x", nullptr, 7, false);
  unsetenv("LC_ALL");
  ASSERT_TRUE(installed);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  // Passing false turns the flags from 0x5FFF into 0x7FFF, and the missing callback reaches the
  // component as null.
  EXPECT_NE(lines[0].find(" callback=null prio=0,-1,-1,0,0 flags=0x7FFF "), std::string::npos) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("\\present\\crashrpt_lang_jpn.ini")) << lines[0];
}

TEST(CrashReportingInit, ComponentRefusalIsReportedWithItsText) {
  ComponentLog log;
  OwTest::OutputCapture output;
  // A nonzero install result makes the component refuse; the library then asks for the error text
  // with a 256-unit buffer and prints that text.
  setenv("OWTEST_CRASHRPT_INSTALL_RESULT", "1", 1);
  setenv("OWTEST_CRASHRPT_ERROR", "Invalid parameter: pszUrl", 1);
  EXPECT_FALSE(LmCrashReportingInit(u"App", u"bad", nullptr, 7, true));
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "crGetLastErrorMsgW size=256");
  EXPECT_EQ(output.Count("crInstall failure: Invalid parameter: pszUrl"), 1u) << output.Narrow();
}

TEST(CrashReportingAddProperty, FailureIsReportedOnceAndLaterCallsWork) {
  ComponentLog log;
  ASSERT_TRUE(LmCrashReportingInit(u"App", u"http://r.example/x", nullptr, 7, true));
  OwTest::OutputCapture output;
  setenv("OWTEST_CRASHRPT_PROPERTY_RESULT", "1", 1);
  EXPECT_FALSE(LmCrashReportingAddProperty(u"session", u"\u00e9t\u00e9 42"));
  // The failed call prints one status message; the count staying at 1 after the next call shows
  // that a success prints nothing.
  EXPECT_EQ(output.Count("status == 0"), 1u) << output.Narrow();
  unsetenv("OWTEST_CRASHRPT_PROPERTY_RESULT");
  EXPECT_TRUE(LmCrashReportingAddProperty(u"user", u"alice"));
  EXPECT_EQ(output.Count("status == 0"), 1u);
  LmCrashReportingAddFile(u"C:\\logs\\agent.log", u"agent log");
  LmCrashReportingDeinit();
  const auto lines = log.Lines();
  // The five lines are install, two property calls, the file and uninstall; there is no callback
  // line, since the callback was null.
  ASSERT_EQ(lines.size(), 5u);
  // The library passes UTF-16, so é appears here as its two UTF-8 bytes, converted by the
  // component's logging.
  EXPECT_EQ(lines[1], "crAddPropertyW name=session value=\xC3\xA9t\xC3\xA9 42");
  EXPECT_EQ(lines[2], "crAddPropertyW name=user value=alice");
  // The destination name reaches the component as null and the flags as 0.
  EXPECT_EQ(lines[3], "crAddFile2W file=C:\\logs\\agent.log dest=(null) desc=agent log flags=0");
  EXPECT_EQ(lines[4], "crUninstall");
}

}  // namespace
