// Size and time texts, days in a month, message texts.
#include <gtest/gtest.h>

#include "LmUtils/ResourceState.h"
#include "ResourceTestSupport.h"
#include "owutils/LmFormat.h"
#include "owutils/LmResources.h"
#include "support/TestEnvironment.h"
#include "support/Wine.h"

namespace {

TEST(FormatSizeTest, AroundEachThreshold) {
  const std::pair<std::int64_t, const char16_t*> cases[] = {
      {0, u"0 KB"},
      {1023, u"1 KB"},
      {1024, u"2 KB"},
      {996147, u"973 KB"},          // the last size in KB
      {996148, u"0.95 MB"},         // the first in MB
      {1020054732, u"972.80 MB"},   // the last in MB
      {1020054733, u"0.95 GB"},     // the first in GB
      {1099511627776, u"1024.00 GB"},
      {-5000, u"-4 KB"},            // no increment for negative sizes
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(FormatSize(bytes), CString(text)) << bytes;
}

TEST(GetLastDayOfMonthTest, GregorianCalendar) {
  // {month, year, days}: February by the Gregorian rule; months outside 1-12 keep their old answer.
  const int cases[][3] = {{1, 2023, 31}, {4, 2023, 30},  {2, 2023, 28},  {2, 2024, 29}, {2, 2000, 29},
                          {2, 1900, 28}, {2, -4, 29}, {0, 2024, 30}, {13, 2024, 30}};
  for (const auto& c : cases) EXPECT_EQ(GetLastDayOfMonth(c[0], c[1]), c[2]) << c[0] << "/" << c[1];
}

class FormatTimeTest : public ResTest::ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    m_environment.Set("TZ", "UTC0");
  }
};

TEST_F(FormatTimeTest, ShortDateSpaceTimeInTheUsersLocaleOrNothing) {
  if (OwTest::RunningOnWindows()) GTEST_SKIP() << "the locale and time zone are the system's settings on Windows";
  m_environment.Set("LANG", "en_US.UTF-8");
  EXPECT_EQ(FormatTime(1700000000), CString(u"11/14/2023 10:13:20 PM"));
  m_environment.Set("LANG", "de_DE.UTF-8");
  EXPECT_EQ(FormatTime(1700000000), CString(u"14.11.2023 22:13:20"));
  m_environment.Set("TZ", "CET-1");
  EXPECT_EQ(FormatTime(1700000000), CString(u"14.11.2023 23:13:20"));
  // No time, and one the runtime cannot convert (its range is the locale service's test), give nothing.
  EXPECT_TRUE(FormatTime(0).IsEmpty());
  EXPECT_TRUE(FormatTime(-86400).IsEmpty());
}

class GetErrorMessageTest : public ResTest::ResourceTest {};

// Lines are joined, inserts stay as written; without a message module the text is empty.
TEST_F(GetErrorMessageTest, JoinsTheLinesOfTheMessageInTheUsersLanguage) {
  const std::vector<std::string> ours = {"OWAppMsg409" OWTEST_MODULE_SUFFIX}, shipped = {"OWAppMsg409" OWTEST_MODULE_SUFFIX, "OWAppMsg407" OWTEST_MODULE_SUFFIX};
  const struct {
    std::vector<std::string> files;
    const char* from;
    DWORD language;  // through the registry, which both platforms read
    DWORD id;
    const char16_t* text;
  } cases[] = {
      {ours, OWTEST_MODULE_DIR, 0x409, 0x20000002, u"First line.Second line.Third line."},
      {ours, OWTEST_MODULE_DIR, 0x409, 0x20000001, u"One line with an insert %1."},
      {{}, OWTEST_MODULE_DIR, 0x409, 0x20000002, u""},
      {shipped, OWTEST_SHIPPED_DIR, 0x407, 0xE0001002, u"Auf %1 ist nicht genügend freier Speicherplatz vorhanden."},
  };
  for (const auto& c : cases) {
    LmUtils::detail::ResetResourceStateForTesting();
    ResTest::SetRegistryLanguage(c.language);
    UseModules(ResTest::MakeModuleFolder(c.files, c.from));
    CString text(u"old");
    GetErrorMessage(c.id, text);
    EXPECT_EQ(text, CString(c.text)) << std::hex << c.id;
  }
}

TEST_F(GetErrorMessageTest, FallsBackToSystemTextsThenToNothing) {
  UseModules(ResTest::MakeModuleFolder({"OWAppMsg409" OWTEST_MODULE_SUFFIX}));
  CString text;
  GetErrorMessage(ERROR_FILE_NOT_FOUND, text);
  EXPECT_FALSE(text.IsEmpty());
  EXPECT_EQ(text.FindOneOf(u"\r\n"), -1);
  text = u"old";
  GetErrorMessage(0x2000FFFF, text);
  EXPECT_TRUE(text.IsEmpty());
}

}  // namespace
