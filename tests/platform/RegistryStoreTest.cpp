// The POSIX registry store itself: several processes and threads, a damaged file, the state folder.
// The calls' Windows behaviour is tested on both backends in RegistryTest.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "owutils/Registry.h"
#include "platform/StateDirectory.h"
#include "support/Stores.h"
#include "support/TestEnvironment.h"

using namespace Platform;

namespace {

// Each test works below a key of its own.
std::u16string TestKey(const char* name) { return u"Software\\OWUtilsTests\\" + OwTest::Widen(name); }

using Key = OwTest::RegKey;

LONG Create(const std::u16string& path, Key& key) {
  return RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.h, nullptr);
}

LONG SetDword(HKEY key, const char16_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// Points the state folder elsewhere for the life of the object.
class StateDirOverride {
 public:
  explicit StateDirOverride(const std::string& dir) : m_old(std::getenv("OWUTILS_STATE_DIR")) {
    setenv("OWUTILS_STATE_DIR", dir.c_str(), 1);
  }
  ~StateDirOverride() { setenv("OWUTILS_STATE_DIR", m_old.c_str(), 1); }

 private:
  std::string m_old;
};

}  // namespace

TEST(RegistryStore, PredefinedKeysOtherThanTheTwoHivesAreNotEmulated) {
  for (HKEY predefined : {HKEY_CLASSES_ROOT, HKEY_USERS, HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG, HKEY_DYN_DATA}) {
    Key key;
    EXPECT_EQ(RegOpenKeyExW(predefined, u"Software", 0, KEY_READ, &key.h), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCreateKeyExW(predefined, u"x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.h, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(predefined), ERROR_SUCCESS);
  }
  int notAKey = 0;
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(&notAKey)), ERROR_INVALID_HANDLE);
}

// Worker `w` writes `count` values "w<w>_<i>" = w * 1000 + i below `path`, through a handle of its
// own opened after the key's value "FromParent" is seen; returns the number of failures.
int WriteValues(const std::u16string& path, int worker, int count) {
  Key key;
  DWORD seen = 0, size = sizeof seen;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.h, nullptr) != 0 ||
      RegQueryValueExW(key.h, u"FromParent", nullptr, nullptr, reinterpret_cast<BYTE*>(&seen), &size) != 0 || seen != 1)
    return count;
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    const std::u16string name = OwTest::Widen("w" + std::to_string(worker) + "_" + std::to_string(i));
    if (SetDword(key.h, name.c_str(), static_cast<DWORD>(worker * 1000 + i)) != ERROR_SUCCESS) ++failures;
  }
  return failures;
}

void ExpectAllValues(const std::u16string& path, int workers, int count) {
  Key key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key.h), ERROR_SUCCESS);
  for (int w = 0; w < workers; ++w) {
    for (int i = 0; i < count; ++i) {
      const std::u16string name = OwTest::Widen("W" + std::to_string(w) + "_" + std::to_string(i));
      DWORD value = 0, size = sizeof value;
      ASSERT_EQ(RegQueryValueExW(key.h, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), 0);
      EXPECT_EQ(value, static_cast<DWORD>(w * 1000 + i));
    }
  }
}

// Windows reads the caller's unit just past an unterminated string's size; here nothing past the
// size is read (the sanitizers would see it: the data ends exactly there) and a terminator is added.
TEST(RegistryStore, UnterminatedStringsGainATerminatorWithoutReadingPastTheSize) {
  Key key;
  ASSERT_EQ(Create(TestKey("Unterminated"), key), ERROR_SUCCESS);
  const std::u16string text = u"abcd";
  std::vector<BYTE> exact(reinterpret_cast<const BYTE*>(text.data()), reinterpret_cast<const BYTE*>(text.data()) + 6);
  ASSERT_EQ(RegSetValueExW(key.h, u"v", 0, REG_SZ, exact.data(), 6), ERROR_SUCCESS);  // "abc"
  char16_t stored[8] = {};
  DWORD size = sizeof stored;
  ASSERT_EQ(RegQueryValueExW(key.h, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(stored), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::u16string(stored, 4), std::u16string(u"abc\0", 4));
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, TestKey("Unterminated").c_str()), ERROR_SUCCESS);
}

TEST(RegistryStore, ProcessesSeeEachOthersWritesAndLoseNothing) {
  Key key;
  ASSERT_EQ(Create(TestKey("Processes"), key), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key.h, u"FromParent", 1), ERROR_SUCCESS);
  std::vector<pid_t> children;
  for (int c = 0; c < 4; ++c) {
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) _exit(WriteValues(TestKey("PROCESSES"), c, 40) == 0 ? 0 : 1);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ExpectAllValues(TestKey("Processes"), 4, 40);
}

TEST(RegistryStore, ConcurrencyThreadsCreateAndWrite) {
  Key key;
  ASSERT_EQ(Create(TestKey("Threads"), key), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key.h, u"FromParent", 1), ERROR_SUCCESS);
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &failures] { failures[t] = WriteValues(TestKey("threads"), t, 25); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
  ExpectAllValues(TestKey("Threads"), 4, 25);
}

TEST(RegistryStore, DamagedStoreFailsWithCodeAndRecovers) {
  const std::string dir = OwTest::MakeTempDirectory("corrupt");
  {
    std::ofstream garbage(dir + "/registry.db", std::ios::binary);
    std::string junk(8192, '\0');
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    garbage << junk;
  }
  StateDirOverride state(dir);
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
  const std::string old = std::getenv("OWUTILS_STATE_DIR");
  const char* oldXdg = std::getenv("XDG_STATE_HOME");
  const std::string savedXdg = oldXdg == nullptr ? "" : oldXdg;
  const std::string oldHome = std::getenv("HOME") == nullptr ? "" : std::getenv("HOME");
  const std::string base = OwTest::MakeTempDirectory("statedir");
  std::u16string path;

  setenv("OWUTILS_STATE_DIR", (base + "/explicit/deeper").c_str(), 1);
  ASSERT_TRUE(GetStateDirectory(path));
  EXPECT_EQ(OwTest::Narrow(path), base + "/explicit/deeper");
  struct stat st;
  ASSERT_EQ(stat((base + "/explicit/deeper").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The defaults of other users (root's, /var/lib/owutils, is not touched here).
  if (geteuid() != 0) {
    unsetenv("OWUTILS_STATE_DIR");
    setenv("XDG_STATE_HOME", (base + "/xdg").c_str(), 1);
    ASSERT_TRUE(GetStateDirectory(path));
    EXPECT_EQ(OwTest::Narrow(path), base + "/xdg/owutils");

    unsetenv("XDG_STATE_HOME");
    setenv("HOME", (base + "/home").c_str(), 1);
    ASSERT_TRUE(GetStateDirectory(path));
    EXPECT_EQ(OwTest::Narrow(path), base + "/home/.local/state/owutils");
  }

  // A state folder that cannot be made: the stores fail with the system's code.
  { std::ofstream file(base + "/file"); }
  setenv("OWUTILS_STATE_DIR", (base + "/file/sub").c_str(), 1);
  EXPECT_FALSE(GetStateDirectory(path));
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key), ERROR_PATH_NOT_FOUND);

  setenv("HOME", oldHome.c_str(), 1);
  if (oldXdg != nullptr) setenv("XDG_STATE_HOME", savedXdg.c_str(), 1);
  setenv("OWUTILS_STATE_DIR", old.c_str(), 1);
}
