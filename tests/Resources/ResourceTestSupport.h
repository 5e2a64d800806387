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
#include "support/Stores.h"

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

// The registry value "LanguageId" of the product key, written or removed.
inline constexpr const char16_t* kProductKey = u"Software\\Orbis Works\\Orbis Works Orbis Agent";
inline void SetRegistryLanguage(DWORD value) {
  ASSERT_EQ(OwTest::WriteDword(kProductKey, u"LanguageId", value, HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}
inline void ClearRegistryLanguage() {
  OwTest::RegKey key;
  if (Platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_ALL_ACCESS, &key.h) == ERROR_SUCCESS) {
    Platform::RegDeleteValueW(key.h, u"LanguageId");
  }
}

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
    ClearRegistryLanguage();
    LmUtils::detail::ResetResourceStateForTesting();
    LmUtils::detail::SetResourceDirectoryForTesting(CString());
  }
  void UseModules(const ModuleFolder& folder) { LmUtils::detail::SetResourceDirectoryForTesting(folder.windows); }

  OwTest::ScopedEnvironment m_environment;
  std::unique_ptr<OwTest::OutputCapture> m_output;
};

}  // namespace ResTest
