// The shared library as a client program sees it: loaded at run time, entered by its exported
// (decorated) names.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

using ObjectGet = void* (*)(const char16_t*);
constexpr const char* kObjectGet = "_Z11LmObjectGetPKDs";  // the decorated name of its signature

// The library's state folder and debugger output point into a fresh folder, so that loading can
// be seen to touch no store.
class LibraryLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "owutils-load-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    setenv("OWUTILS_STATE_DIR", m_dir.c_str(), 1);
    unsetenv("OWUTILS_DEBUG_OUTPUT");
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string m_dir;
};

}  // namespace

TEST_F(LibraryLoad, EventHandlerIsRegisteredBeforeAnyCallAndOnlyExportsAreVisible) {
  void* library = dlopen(OWUTILS_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto get = reinterpret_cast<ObjectGet>(dlsym(library, kObjectGet));
  ASSERT_NE(get, nullptr);
  // Exports are found under their decorated names only; internal units stay hidden.
  EXPECT_EQ(dlsym(library, "LmObjectGet"), nullptr);
  EXPECT_EQ(dlsym(library, "_ZN7LmUtils6detail7ObjectsEv"), nullptr);
  // The first call into the library finds the default logger; the registry itself is
  // NamedObjectsTest's.
  EXPECT_NE(get(u"LM_EVENT_HANDLER"), nullptr);
  EXPECT_EQ(dlclose(library), 0);

  // Loading and unloading touched no registry or event-log store.
  EXPECT_TRUE(std::filesystem::is_empty(m_dir));
}
