// The platform module loader: loading, exports, string and message tables, data-file handles.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ResourceTestSupport.h"
#include "owutils/EventLogger.h"
#include "owutils/LmOem.h"
#include "owutils/Registry.h"
#include "owutils/ResourceModule.h"
#include "platform/Errors.h"
#include "platform/Modules.h"
#include "platform/Process.h"
#include "support/Stores.h"
#include "support/TestEnvironment.h"
#include "support/Wine.h"

namespace {

using ResTest::MakeModuleFolder;

std::u16string PathOf(const ResTest::ModuleFolder& folder, const char* file) {
  return (folder.windows + u"\\" + CString(OwTest::Widen(file))).str();
}

class ModulesTest : public ResTest::ResourceTest {};

TEST_F(ModulesTest, LoadsStringsInBothForms) {
  auto folder = MakeModuleFolder({"OWAppRes409" OWTEST_MODULE_SUFFIX});
  HMODULE module = Platform::LoadLibraryW(PathOf(folder, "OWAppRes409" OWTEST_MODULE_SUFFIX).c_str());
  ASSERT_NE(module, nullptr);

  // Zero size: a read-only pointer to the text and its length, not terminated.
  const char16_t* text = nullptr;
  int length = Platform::LoadStringW(module, 10, reinterpret_cast<char16_t*>(&text), 0);
  EXPECT_EQ(std::u16string(text, length), u"Application English");

  // A buffer: at most size-1 units and a terminator (a longer text cut: the engine strings' test).
  char16_t buffer[8];
  EXPECT_EQ(Platform::LoadStringW(module, 10, buffer, 1), 0);
  EXPECT_EQ(buffer[0], 0);

  // A missing id: 0, 1814 and an empty buffer.
  buffer[0] = u'x';
  EXPECT_EQ(Platform::LoadStringW(module, 12, buffer, 8), 0);
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(Platform::LoadStringW(module, 10, nullptr, 8), 0);
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  EXPECT_TRUE(Platform::FreeLibrary(module));
}

TEST_F(ModulesTest, ReportsMissingAndInvalidModules) {
  auto folder = MakeModuleFolder({});
  std::ofstream(folder.native + "/OWBroken409" OWTEST_MODULE_SUFFIX) << "not a shared object";
  std::filesystem::create_directory(folder.native + "/OWFolder409" OWTEST_MODULE_SUFFIX);
  // Both ways of loading refuse alike.
  for (DWORD flags : {DWORD{0}, Platform::kLoadLibraryAsDatafile}) {
    SCOPED_TRACE(flags);
    const struct {
      const char* file;
      DWORD error;
    } cases[] = {{"OWNothing409" OWTEST_MODULE_SUFFIX, ERROR_MOD_NOT_FOUND},
                 {"OWBroken409" OWTEST_MODULE_SUFFIX, ERROR_BAD_EXE_FORMAT},
                 {"OWFolder409" OWTEST_MODULE_SUFFIX, ERROR_ACCESS_DENIED}};
    for (const auto& c : cases) {
      EXPECT_EQ(Platform::LoadLibraryExW(PathOf(folder, c.file).c_str(), nullptr, flags), nullptr) << c.file;
      EXPECT_EQ(Platform::GetLastError(), c.error) << c.file;
    }
    EXPECT_EQ(Platform::LoadLibraryExW(nullptr, nullptr, flags), nullptr);
    EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // A bare name of a data file is looked for beside the program only.
  EXPECT_EQ(Platform::LoadLibraryExW(u"OWNothing409" OWTEST_MODULE_SUFFIX, nullptr, Platform::kLoadLibraryAsDatafile), nullptr);
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  int notAModule = 0;
  for (std::uintptr_t tag : {0, 1}) {
    auto stray = reinterpret_cast<HMODULE>(reinterpret_cast<std::uintptr_t>(&notAModule) | tag);
    EXPECT_FALSE(Platform::FreeLibrary(stray));
    EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
}

TEST_F(ModulesTest, DatafileHandlesServeResourcesOnly) {
  // A file name no other test loads.
  auto folder = MakeModuleFolder({});
  std::filesystem::copy_file(std::string(OWTEST_MODULE_DIR) + "/OWEngineRes409" OWTEST_MODULE_SUFFIX, folder.native + "/OWDataOnly409" OWTEST_MODULE_SUFFIX);
  const std::u16string path = PathOf(folder, "OWDataOnly409" OWTEST_MODULE_SUFFIX);
  HMODULE module = Platform::LoadLibraryExW(path.c_str(), nullptr, Platform::kLoadLibraryAsDatafile);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Platform::GetModuleHandleW(u"OWDataOnly409" OWTEST_MODULE_SUFFIX), nullptr);  // the loader has not seen it
  EXPECT_EQ(Platform::GetProcAddress(module, "__OEMData"), nullptr);
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // Loaded both ways, each handle lives until its own FreeLibrary.
  HMODULE normal = Platform::LoadLibraryW(path.c_str());
  ASSERT_NE(normal, nullptr);
  EXPECT_NE(Platform::GetProcAddress(normal, "__OEMData"), nullptr);
  EXPECT_TRUE(Platform::FreeLibrary(normal));
  EXPECT_FALSE(Platform::FreeLibrary(normal));  // no reference left to drop

  // The module was read: shrinking the file now changes nothing for the handle (Windows refuses
  // to shrink a mapped file at all).
  std::error_code refused;
  std::filesystem::resize_file(folder.native + "/OWDataOnly409" OWTEST_MODULE_SUFFIX, 0, refused);
  const char16_t* text = nullptr;
  int length = Platform::LoadStringW(module, 2, reinterpret_cast<char16_t*>(&text), 0);
  EXPECT_EQ(std::u16string(text, length), u"A longer engine string");
  EXPECT_TRUE(Platform::FreeLibrary(module));
  char16_t buffer[64];
  EXPECT_EQ(Platform::LoadStringW(module, 1, buffer, 64), 0);  // a released data file is no module
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(Platform::FreeLibrary(module));

  // A shared object without a resource table loads as a data file and has no resources.
  auto shipped = MakeModuleFolder({OWTEST_LIBRARY_NAME}, OWTEST_SHIPPED_DIR);
  HMODULE library =
      Platform::LoadLibraryExW(PathOf(shipped, OWTEST_LIBRARY_NAME).c_str(), nullptr, Platform::kLoadLibraryAsDatafile);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(Platform::LoadStringW(library, 1, buffer, 64), 0);
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  EXPECT_TRUE(Platform::FreeLibrary(library));
}

// A module loaded as a data file, also by the event log for a source's messages, runs none of
// its code; the same module loaded as a program module does.
TEST_F(ModulesTest, DatafileLoadsRunNoCode) {
  if (OwTest::RunningOnWindows()) GTEST_SKIP() << "the marker module's code is built for POSIX only";
  auto folder = MakeModuleFolder({"marker/OWMarkerMsg409" OWTEST_MODULE_SUFFIX});
  const std::string marker = folder.native + "/ran";
  m_environment.Set("OWTEST_MODULE_MARKER", marker.c_str());
  const std::u16string path = PathOf(folder, "OWMarkerMsg409" OWTEST_MODULE_SUFFIX);

  HMODULE data = Platform::LoadLibraryExW(path.c_str(), nullptr, Platform::kLoadLibraryAsDatafile);
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(Platform::FreeLibrary(data));

  HKEY key = nullptr;
  ASSERT_EQ(Platform::RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\OWMarker",
                                      0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(Platform::RegSetValueExW(key, u"EventMessageFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                     static_cast<DWORD>((path.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  Platform::RegCloseKey(key);
  ASSERT_TRUE(OwTest::ReportEvent(u"OWMarker", {u"marked"}, 0x20000001));
  LumoException::EventLogger reader;
  Lumo::StringList records;
  DWORD next = 0;
  reader.ReadEventLog(1, 1, false, records, next);  // the newest record
  ASSERT_FALSE(records.empty());
  EXPECT_NE(records[0].find(u"One line with an insert marked."), std::u16string::npos) << OwTest::Narrow(records[0]);
  EXPECT_FALSE(std::filesystem::exists(marker));

  HMODULE program = Platform::LoadLibraryW(path.c_str());
  ASSERT_NE(program, nullptr);
  EXPECT_TRUE(std::filesystem::exists(marker));
  Platform::FreeLibrary(program);
}

// Every module reads the same through a data-file handle as through a program-module handle,
// however it was linked.
TEST_F(ModulesTest, DatafileAndProgramHandlesReadTheSame) {
  if (OwTest::RunningOnWindows()) GTEST_SKIP() << "resource DLLs hold the system's resource tables, not an exported one";
  std::vector<std::filesystem::path> files;
  for (const std::string& dir : {std::string(OWTEST_SHIPPED_DIR), std::string(OWTEST_MODULE_DIR)}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name.rfind("OW", 0) == 0 && entry.path().extension() == OWTEST_MODULE_SUFFIX) {
        files.push_back(entry.path());
      }
    }
  }
  EXPECT_GE(files.size(), 8u + 2u);  // the shipped modules, the test modules and their link variants
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    auto folder = MakeModuleFolder({file.filename().string()}, file.parent_path().string());
    const std::u16string path = PathOf(folder, file.filename().string().c_str());
    HMODULE program = Platform::LoadLibraryW(path.c_str());
    HMODULE data = Platform::LoadLibraryExW(path.c_str(), nullptr, Platform::kLoadLibraryAsDatafile);
    ASSERT_NE(program, nullptr);
    ASSERT_NE(data, nullptr);
    auto* table = static_cast<const OwResourceTable*>(Platform::GetProcAddress(program, "OWResourceTable"));
    ASSERT_NE(table, nullptr);
    EXPECT_GT(table->stringCount + table->messageCount, 0u);
    EXPECT_EQ(Platform::GetModuleResourceLanguage(data), table->language);
    for (std::uint32_t i = 0; i < table->stringCount; ++i) {
      const OwResourceString& entry = table->strings[i];
      const char16_t* text = nullptr;
      int length = Platform::LoadStringW(data, entry.id, reinterpret_cast<char16_t*>(&text), 0);
      EXPECT_EQ(std::u16string(text, length), std::u16string(entry.text, entry.length)) << "string " << entry.id;
    }
    for (std::uint32_t i = 0; i < table->messageCount; ++i) {
      const OwResourceMessage& entry = table->messages[i];
      std::u16string text;
      EXPECT_TRUE(Platform::FindMessageTemplate(data, entry.id, 0, text));
      EXPECT_EQ(text, std::u16string(entry.text, entry.length)) << "message " << entry.id;
    }
    Platform::FreeLibrary(data);
    Platform::FreeLibrary(program);
  }
}

TEST_F(ModulesTest, ExportsAndHandlesByNameAndAddress) {
  // A file name no other test loads.
  auto folder = MakeModuleFolder({"OWAppRes409" OWTEST_MODULE_SUFFIX});
  std::filesystem::copy_file(std::string(OWTEST_MODULE_DIR) + "/OWEngineRes409" OWTEST_MODULE_SUFFIX, folder.native + "/OWByName409" OWTEST_MODULE_SUFFIX);
  HMODULE module = Platform::LoadLibraryW(PathOf(folder, "OWByName409" OWTEST_MODULE_SUFFIX).c_str());
  HMODULE app = Platform::LoadLibraryW(PathOf(folder, "OWAppRes409" OWTEST_MODULE_SUFFIX).c_str());
  ASSERT_NE(module, nullptr);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(Platform::GetModuleHandleW(u"OWByName409" OWTEST_MODULE_SUFFIX), module);

  // Exports are the module's own: not those of the modules it depends on (the C library).
  auto* oem = static_cast<const _tagSYSOEM*>(Platform::GetProcAddress(module, "__OEMData"));
  ASSERT_NE(oem, nullptr);
  EXPECT_EQ(oem->dwMajorVersion, 5u);
  EXPECT_EQ(Platform::GetProcAddress(app, "__OEMData"), nullptr);
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(Platform::GetProcAddress(app, "malloc"), nullptr);

  // The module holding an address, and its file name mapped back onto drive C.
  const void* table = Platform::GetProcAddress(module, "OWResourceTable");
  // A resource DLL exports no table; its handle is its base address.
  if (table == nullptr && OwTest::RunningOnWindows()) table = reinterpret_cast<const char*>(module) + 16;
  EXPECT_EQ(Platform::GetModuleHandleFromAddress(table, false), module);
  char16_t path[1024];
  DWORD length = Platform::GetModuleFileNameW(module, path, 1024);
  EXPECT_EQ(std::u16string(path, length), PathOf(folder, "OWByName409" OWTEST_MODULE_SUFFIX).substr(4));

  Platform::FreeLibrary(app);
  EXPECT_TRUE(Platform::FreeLibrary(module));
  EXPECT_EQ(Platform::GetModuleHandleW(u"OWByName409" OWTEST_MODULE_SUFFIX), nullptr);
}

TEST_F(ModulesTest, MessageTemplates) {
  auto folder = MakeModuleFolder({"OWAppMsg409" OWTEST_MODULE_SUFFIX});
  HMODULE messages = Platform::LoadLibraryW(PathOf(folder, "OWAppMsg409" OWTEST_MODULE_SUFFIX).c_str());
  ASSERT_NE(messages, nullptr);
  // Each module's texts are read the same either way (above); here the language and the failures.
  std::u16string text;
  EXPECT_TRUE(Platform::FindMessageTemplate(messages, 0x20000002, 0x409, text));
  EXPECT_FALSE(Platform::FindMessageTemplate(messages, 0x20000003, 0, text));
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  EXPECT_FALSE(Platform::FindMessageTemplate(messages, 0x20000001, 0x407, text));
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
  EXPECT_FALSE(Platform::FindMessageTemplate(nullptr, 0x20000001, 0, text));
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  Platform::FreeLibrary(messages);
}

TEST_F(ModulesTest, CurrentResourceModuleFollowsTheLastSetAndDiesWithItsModule) {
  HINSTANCE main = Platform::GetModuleHandleW(nullptr);
  EXPECT_EQ(Platform::GetResourceHandle(), main);
  auto folder = MakeModuleFolder({"OWAppRes409" OWTEST_MODULE_SUFFIX});
  HMODULE module = Platform::LoadLibraryW(PathOf(folder, "OWAppRes409" OWTEST_MODULE_SUFFIX).c_str());
  Platform::SetResourceHandle(module);
  EXPECT_EQ(Platform::GetResourceHandle(), module);
  Platform::FreeLibrary(module);
  EXPECT_EQ(Platform::GetResourceHandle(), main);
}

}  // namespace
