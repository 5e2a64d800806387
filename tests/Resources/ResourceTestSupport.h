// Helpers of the resource tests: module folders on the test drive, the registry language, and a
// fixture that resets the library's resource state around each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "owutils/CString.h"
#include "owutils/WinTypes.h"
#include "support/Helpers.h"
#include "support/OutputCapture.h"

namespace ResTest {

// Copies the named module files (from the test modules, or from `from`) into a fresh folder on
// drive C of the test environment and returns that folder in native and Windows syntax.
struct ModuleFolder {
  std::string native;
  CString windows;  // \\?\C:\...
};
ModuleFolder MakeModuleFolder(const std::vector<std::string>& files,
                              const std::string& from = OWTEST_MODULE_DIR);

// Writes (or with a null value removes) the registry value "LanguageId" of the product key.
void SetRegistryLanguage(const DWORD* value);
inline void SetRegistryLanguage(DWORD value) { SetRegistryLanguage(&value); }

// Base fixture: fresh resource state, no registry language, English user interface, debugger
// output captured.
class ResourceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Points the loaders at `folder`.
  void UseModules(const ModuleFolder& folder);

  OwTest::ScopedEnvironment m_environment;
  std::unique_ptr<OwTest::OutputCapture> m_output;
};

}  // namespace ResTest
