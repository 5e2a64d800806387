// The path mapping between Windows-form paths and native ones.
#include <gtest/gtest.h>

#include <string>

#include "platform/Errors.h"
#include "platform/PathMap.h"
#include "support/Helpers.h"

namespace {

class PathMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_environment.Set("OWUTILS_DRIVES", "C=/srv/c/;d=/mnt/data");
    m_environment.Set("OWUTILS_UNC_ROOT", "/net");
  }
  static std::string To(const char16_t* path, bool wildcards = false) {
    std::string native;
    if (!Platform::MapToNative(path, native, wildcards)) return "error " + std::to_string(Platform::GetLastError());
    return native;
  }
  OwTest::ScopedEnvironment m_environment;
};

// Drives, prefixes and separators (plain paths on drive C and shares under the root are every file
// test's); a UNC path needs a server and a share; dots never leave the drive or the share.
TEST_F(PathMapTest, DrivesSharesAndDots) {
  EXPECT_EQ(To(u"\\\\?\\C:\\dir"), "/srv/c/dir");
  EXPECT_EQ(To(u"D:\\x\\"), "/mnt/data/x/");
  EXPECT_EQ(To(u"C:\\"), "/srv/c");
  EXPECT_EQ(To(u"E:\\x"), "error 3");  // a drive the map does not name
  EXPECT_EQ(To(u"\\\\?\\UNC\\srv\\share\\f"), "/net/srv/share/f");
  EXPECT_EQ(To(u"\\\\srv"), "error 67");
  EXPECT_EQ(To(u"C:\\a\\..\\..\\..\\etc\\passwd"), "/srv/c/etc/passwd");
  EXPECT_EQ(To(u"C:\\a\\.\\b\\..\\c"), "/srv/c/a/c");
  EXPECT_EQ(To(u"\\\\srv\\share\\..\\..\\x"), "/net/srv/share/x");
  EXPECT_EQ(To(u"\\\\..\\share\\x"), "error 53");
}

TEST_F(PathMapTest, RelativePathsStayRelativeAndNamesAreChecked) {
  EXPECT_EQ(To(u"dir\\f"), "dir/f");
  EXPECT_EQ(To(u"C:\\a\\b:c"), "error 123");
  EXPECT_EQ(To(u"C:\\a\\*.*"), "error 123");
  EXPECT_EQ(To(u"C:\\a\\*.*", true), "/srv/c/a/*.*");
  EXPECT_EQ(To(u"C:\\*\\x", true), "error 123");  // wildcards only in the last name
}

TEST_F(PathMapTest, InverseTakesTheLongestRoot) {
  EXPECT_EQ(Platform::MapFromNative("/srv/c/a/b"), u"C:\\a\\b");
  EXPECT_EQ(Platform::MapFromNative("/srv/c"), u"C:\\");
  EXPECT_EQ(Platform::MapFromNative("/mnt/data/x/"), u"D:\\x");
  EXPECT_EQ(Platform::MapFromNative("/net/srv/share/dir"), u"\\\\srv\\share\\dir");
  EXPECT_EQ(Platform::MapFromNative("/srv/cc"), u"Z:\\srv\\cc");  // not under C's root
  // The implicit letter for "/" works forward too, so the inverse always round-trips.
  EXPECT_EQ(To(u"Z:\\srv\\cc"), "/srv/cc");
  m_environment.Set("OWUTILS_DRIVES", "C=/");
  EXPECT_EQ(Platform::MapFromNative("/usr/lib"), u"C:\\usr\\lib");
  EXPECT_EQ(To(u"Z:\\x"), "error 3");
}

// Every native name has exactly one library form and back: the characters Windows forbids as
// U+F000 + the character, bytes that are not UTF-8 as U+DC00 + the byte (the names the file-system
// tests keep exactly are not repeated here).
TEST_F(PathMapTest, EveryNativeNameMapsExactlyBothWays) {
  struct Case {
    std::string native;
    std::u16string name;
  };
  const Case cases[] = {
      {"q?*\"<>|", u"q\uF03F\uF02A\uF022\uF03C\uF03E\uF07C"},
      {"tab\tnl\n", u"tab\uF009nl\uF00A"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", u"caf\u00E9 \U0001F600"},
      {"cut\xC3", u"cut\xDCC3"},                         // a sequence cut short
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                     // an overlong '/'
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},          // an encoded surrogate
      {"\xEF\x80\xBA", u"\xDCEF\xDC80\xDCBA"},          // U+F03A would read as ':'
      {"\xEF\x81\x81", u"\uF041"},                       // other private-use characters stay
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Platform::MapFromNative("/srv/c/d/" + c.native), u"C:\\d\\" + c.name) << c.native;
    EXPECT_EQ(To((u"C:\\d\\" + c.name).c_str()), "/srv/c/d/" + c.native) << c.native;
  }
  // Library names that are no native name's form reach no file.
  for (const char16_t* name : {u"\xDCC3\xDCA9", u"x\xD800", u"\xDC41", u"a\xDCEF\xDCBF\xDCBD"}) {
    EXPECT_EQ(To((u"C:\\d\\" + std::u16string(name)).c_str()), "error 123");
  }
}

}  // namespace
