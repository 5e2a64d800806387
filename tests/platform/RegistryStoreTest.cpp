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
#include "support/TestEnvironment.h"

using namespace Platform;

namespace {

// Each test works below a key of its own.
std::u16string TestKey(const char* name) { return u"Software\\OWUtilsTests\\" + OwTest::Widen(name); }

struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h != nullptr) RegCloseKey(h);
  }
};

LONG Create(const std::u16string& path, Key& key, DWORD* disposition = nullptr, REGSAM access = KEY_ALL_ACCESS) {
  return RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, access, nullptr, &key.h, disposition);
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

TEST(RegistryStore, ProcessesSeeEachOthersWritesAndLoseNothing) {
  Key key;
  ASSERT_EQ(Create(TestKey("Processes"), key), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key.h, u"FromParent", 1), ERROR_SUCCESS);
  constexpr int kChildren = 4;
  constexpr int kValues = 40;
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      // The child opens the key the parent created and adds values of its own.
      HKEY h = nullptr;
      int failures = 0;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, TestKey("processes").c_str(), 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS) _exit(2);
      DWORD type = 0, v = 0, size = sizeof v;
      if (RegQueryValueExW(h, u"FromParent", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != 0 || v != 1) {
        _exit(3);
      }
      for (int i = 0; i < kValues; ++i) {
        std::u16string name = u"c" + OwTest::Widen(std::to_string(c)) + u"_" + OwTest::Widen(std::to_string(i));
        if (SetDword(h, name.c_str(), static_cast<DWORD>(c * 1000 + i)) != ERROR_SUCCESS) ++failures;
      }
      RegCloseKey(h);
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  for (int c = 0; c < kChildren; ++c) {
    for (int i = 0; i < kValues; ++i) {
      std::u16string name = u"C" + OwTest::Widen(std::to_string(c)) + u"_" + OwTest::Widen(std::to_string(i));
      DWORD v = 0, size = sizeof v;
      ASSERT_EQ(RegQueryValueExW(key.h, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
                ERROR_SUCCESS);
      EXPECT_EQ(v, static_cast<DWORD>(c * 1000 + i));
    }
  }
}

TEST(RegistryStore, ConcurrencyThreadsCreateAndWrite) {
  constexpr int kThreads = 4;
  constexpr int kValues = 25;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kValues; ++i) {
        HKEY h = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, TestKey("Threads\\Shared").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &h, nullptr) != ERROR_SUCCESS) {
          ++failures[t];
          continue;
        }
        std::u16string name = OwTest::Widen("t" + std::to_string(t) + "_" + std::to_string(i));
        if (SetDword(h, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) ++failures[t];
        RegCloseKey(h);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0);
  Key key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TestKey("Threads\\Shared").c_str(), 0, KEY_READ, &key.h), ERROR_SUCCESS);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kValues; ++i) {
      std::u16string name = OwTest::Widen("t" + std::to_string(t) + "_" + std::to_string(i));
      DWORD size = 0;
      EXPECT_EQ(RegQueryValueExW(key.h, name.c_str(), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    }
  }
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
