// Helpers of the resource tests: module folders on the test drive, the registry language, and a
// fixture that resets the library's resource state around each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LmUtils/ResourceState.h"
#include "owutils/CString.h"
#include "owutils/Paths.h"
#include "owutils/Registry.h"
#include "support/Helpers.h"
#include "support/OutputCapture.h"

namespace ResTest {

// The named module files (from the test modules, or from `from`) copied into a fresh folder on
// drive C of the test environment, in native and Windows syntax (\\?\C:\... through the sandbox's
// drive map; the folder's own path where there is none, on Windows).
struct ModuleFolder {
  std::string native;
  CString windows;
};
inline ModuleFolder MakeModuleFolder(const std::vector<std::string>& files,
                                     const std::string& from = OWTEST_MODULE_DIR) {
  OwTest::DriveFolder folder;
  for (const std::string& file : files) {
    std::filesystem::copy_file(from + "/" + file, folder.Native(std::filesystem::path(file).filename().string()));
  }
  return {folder.native, CString(u"\\\\?\\") + Paths::FromNativePath(folder.native)};
}

// Writes (or with a null value removes) the registry value "LanguageId" of the product key.
inline void SetRegistryLanguage(const DWORD* value) {
  HKEY key = nullptr;
  ASSERT_EQ(Platform::RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Orbis Works\\Orbis Works Orbis Agent", 0, nullptr,
                                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (value != nullptr) {
    EXPECT_EQ(
        Platform::RegSetValueExW(key, u"LanguageId", 0, REG_DWORD, reinterpret_cast<const BYTE*>(value), sizeof *value),
        ERROR_SUCCESS);
  } else {
    Platform::RegDeleteValueW(key, u"LanguageId");
  }
  Platform::RegCloseKey(key);
}
inline void SetRegistryLanguage(DWORD value) { SetRegistryLanguage(&value); }

// Base fixture: fresh resource state, no registry language, English user interface, debugger
// output captured.
class ResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResourceTest::TearDown();
    m_environment.ClearLocale();
    m_environment.Set("LANG", "en_US.UTF-8");
    m_output = std::make_unique<OwTest::OutputCapture>();
  }
  void TearDown() override {
    m_output.reset();
    SetRegistryLanguage(nullptr);
    LmUtils::detail::ResetResourceStateForTesting();
    LmUtils::detail::SetResourceDirectoryForTesting(CString());
  }
  // Points the loaders at `folder`.
  void UseModules(const ModuleFolder& folder) { LmUtils::detail::SetResourceDirectoryForTesting(folder.windows); }

  OwTest::ScopedEnvironment m_environment;
  std::unique_ptr<OwTest::OutputCapture> m_output;
};

}  // namespace ResTest
