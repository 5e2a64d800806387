/*
 * Copies test modules into fresh folders on the test drive, writes or removes the registry
 * language, and gives the resource fixture its setup and teardown. SetUp and TearDown both reset
 * the library's resource state and resource directory and remove the LanguageId value, so no test
 * sees another's modules or language. UseModules then points the resource directory at a folder
 * built by MakeModuleFolder, using the Windows form of its path.
 */
#include "ResourceTestSupport.h"

#include <filesystem>

#include "LmUtils/ResourceState.h"
#include "owutils/Paths.h"
#include "owutils/Registry.h"

namespace ResTest {

ModuleFolder MakeModuleFolder(const std::vector<std::string>& files, const std::string& from) {
  OwTest::DriveFolder folder;
  for (const std::string& file : files) {
    // Only the file's last path component is kept, so a name such as marker/OWMarkerMsg409 lands
    // flat in the new folder.
    std::filesystem::copy_file(from + "/" + file, folder.Native(std::filesystem::path(file).filename().string()));
  }
  // C:\<name> through the sandbox's drive map; the folder's own path where there is none (Windows).
  return {folder.native, CString(u"\\\\?\\") + Paths::FromNativePath(folder.native)};
}

// A null value deletes LanguageId instead of writing it, and the created key stays in place.
void SetRegistryLanguage(const DWORD* value) {
  HKEY key = nullptr;
  ASSERT_EQ(Platform::RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Orbis Works\\Orbis Works Orbis Agent",
                                      0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                      nullptr),
            ERROR_SUCCESS);
  if (value != nullptr) {
    EXPECT_EQ(Platform::RegSetValueExW(key, u"LanguageId", 0, REG_DWORD,
                                       reinterpret_cast<const BYTE*>(value), sizeof *value),
              ERROR_SUCCESS);
  } else {
    Platform::RegDeleteValueW(key, u"LanguageId");
  }
  Platform::RegCloseKey(key);
}

void ResourceTest::SetUp() {
  LmUtils::detail::ResetResourceStateForTesting();
  LmUtils::detail::SetResourceDirectoryForTesting(CString());
  SetRegistryLanguage(nullptr);
  m_environment.ClearLocale();
  m_environment.Set("LANG", "en_US.UTF-8");
  m_output = std::make_unique<OwTest::OutputCapture>();
}

void ResourceTest::TearDown() {
  m_output.reset();
  SetRegistryLanguage(nullptr);
  LmUtils::detail::ResetResourceStateForTesting();
  LmUtils::detail::SetResourceDirectoryForTesting(CString());
}

void ResourceTest::UseModules(const ModuleFolder& folder) {
  LmUtils::detail::SetResourceDirectoryForTesting(folder.windows);
}

}  // namespace ResTest
