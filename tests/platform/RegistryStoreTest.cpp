// The POSIX registry store itself: strings stored without their terminator, a damaged file, the
// state folder (the calls' Windows behaviour, on both backends, is RegistryTest.cpp's).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "owutils/Registry.h"
#include "platform/StateDirectory.h"
#include "support/Helpers.h"
#include "support/Stores.h"

using namespace Platform;
using Key = OwTest::RegKey;

// Windows reads the caller's unit just past an unterminated string's size; here nothing past the
// size is read (the sanitizers would see it: the data ends exactly there) and a terminator is added.
TEST(RegistryStore, UnterminatedStringsGainATerminatorWithoutReadingPastTheSize) {
  const std::u16string path = u"Software\\OWUtilsTests\\Unterminated";
  Key key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.h, nullptr),
            ERROR_SUCCESS);
  const std::vector<char16_t> exact = {u'a', u'b', u'c'};  // ends exactly there
  ASSERT_EQ(RegSetValueExW(key.h, u"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(exact.data()), 6), ERROR_SUCCESS);
  char16_t stored[8] = {};
  DWORD size = sizeof stored;
  ASSERT_EQ(RegQueryValueExW(key.h, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(stored), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::u16string(stored, 4), std::u16string(u"abc\0", 4));
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str()), ERROR_SUCCESS);
}

TEST(RegistryStore, DamagedStoreFailsWithCodeAndRecovers) {
  const std::string dir = OwTest::MakeTempDirectory("corrupt");
  std::string junk(8192, '\0');
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  OwTest::WriteFile(dir + "/registry.db", junk);
  OwTest::ScopedEnvironment state("OWUTILS_STATE_DIR", dir);
  Key key;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key.h), ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.h, nullptr),
            ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(key.h, nullptr);
  // Once the file is replaced, the store works again.
  std::remove((dir + "/registry.db").c_str());
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.h, nullptr),
            ERROR_SUCCESS);
}

TEST(StateDirectory, VariableThenXdgThenHomeAndFailure) {
  OwTest::ScopedEnvironment environment;
  const std::string base = OwTest::MakeTempDirectory("statedir");
  std::u16string path;

  environment.Set("OWUTILS_STATE_DIR", (base + "/explicit/deeper").c_str());
  ASSERT_TRUE(GetStateDirectory(path));
  EXPECT_EQ(OwTest::Narrow(path), base + "/explicit/deeper");
  struct stat st;
  ASSERT_EQ(stat((base + "/explicit/deeper").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The defaults of other users (root's, /var/lib/owutils, is not touched here).
  if (geteuid() != 0) {
    environment.Set("OWUTILS_STATE_DIR", nullptr);
    environment.Set("XDG_STATE_HOME", (base + "/xdg").c_str());
    ASSERT_TRUE(GetStateDirectory(path));
    EXPECT_EQ(OwTest::Narrow(path), base + "/xdg/owutils");

    environment.Set("XDG_STATE_HOME", nullptr);
    environment.Set("HOME", (base + "/home").c_str());
    ASSERT_TRUE(GetStateDirectory(path));
    EXPECT_EQ(OwTest::Narrow(path), base + "/home/.local/state/owutils");
  }

  // A state folder that cannot be made: the stores fail with the system's code.
  OwTest::WriteFile(base + "/file", "");
  environment.Set("OWUTILS_STATE_DIR", (base + "/file/sub").c_str());
  EXPECT_FALSE(GetStateDirectory(path));
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key), ERROR_PATH_NOT_FOUND);
}
