// Language selection and the resource module loaders.
#include <gtest/gtest.h>

#include "LmUtils/ResourceState.h"
#include "ResourceTestSupport.h"
#include "owutils/LmResources.h"
#include "platform/Modules.h"
#include "support/TestEnvironment.h"
#include "support/Wine.h"

namespace {

using ResTest::MakeModuleFolder;
using ResTest::SetRegistryLanguage;

class LanguageTest : public ResTest::ResourceTest {};

TEST_F(LanguageTest, RegistryValueDecides) {
  m_environment.Set("LC_ALL", "ja_JP.UTF-8");  // the registry wins over the environment
  // Only the low 16 bits count; an unsupported language is English, without a look at the environment.
  // Without the value the user-interface language decides: LocaleTest, and English in SharedLibraryTest.
  const struct {
    DWORD value;
    LANGID id;
    const char16_t* code;
  } cases[] = {{0x404, 0x404, u"cht"}, {0x10407, 0x407, u"deu"}, {0x804, 0x804, u"chs"}, {0x413, 0x409, u"enu"}};
  for (const auto& c : cases) {
    SetRegistryLanguage(c.value);
    EXPECT_EQ(GetAppLangFromRegistry(), c.value & 0xFFFF) << c.value;
    EXPECT_EQ(GetLanguageId(), c.id) << c.value;
    EXPECT_EQ(std::u16string(GetLanguageIdString()), c.code) << c.value;
  }
}

// The logger may break a long warning (a long folder) into lines, but never inside a word.
class LoaderTest : public ResTest::ResourceTest {
 protected:
  size_t FallbackWarnings() const { return m_output->Count("defaulting"); }
};

// The shipped German modules; English as a client of the shared library meets them is
// SharedLibraryTest's, English for an unsupported language the language choice's.
TEST_F(LoaderTest, LoadsTheChosenLanguage) {
  UseModules(MakeModuleFolder({"OWEngineRes409" OWTEST_MODULE_SUFFIX, "OWEngineRes407" OWTEST_MODULE_SUFFIX,
                               "OWAppRes409" OWTEST_MODULE_SUFFIX, "OWAppRes407" OWTEST_MODULE_SUFFIX},
                              OWTEST_SHIPPED_DIR));
  SetRegistryLanguage(0x407);
  ASSERT_TRUE(LoadAppResources(nullptr));
  EXPECT_EQ(Platform::GetModuleResourceLanguage(GetAppResourceHandle()), 0x407);
  EXPECT_EQ(Platform::GetModuleResourceLanguage(GetEngineResourceHandle()), 0x407);
  EXPECT_EQ(LVXSS_get(1002), CString(u"Wird ausgeführt"));
  EXPECT_EQ(LVXSS_get(1100), CString(u"Sicherung"));
  EXPECT_EQ(LmUtils::g_pOEMData->dwMajorVersion, 19u);
  EXPECT_EQ(FallbackWarnings(), 0u);
}

TEST_F(LoaderTest, FallbackToEnglishWarnsOncePerProcess) {
  SetRegistryLanguage(0x407);
  UseModules(MakeModuleFolder({"OWOtherRes409" OWTEST_MODULE_SUFFIX, "OWLFRes409" OWTEST_MODULE_SUFFIX}));
  HINSTANCE first = nullptr, second = nullptr;
  CString firstName, secondName;
  ASSERT_TRUE(LoadResourceModule(u"LFRes", &first, firstName));
  ASSERT_TRUE(LoadResourceModule(u"OtherRes", &second, secondName));
  EXPECT_EQ(firstName, CString(u"OWLFRes409" OWTEST_MODULE_SUFFIX));
  EXPECT_EQ(secondName, CString(u"OWOtherRes409" OWTEST_MODULE_SUFFIX));

  EXPECT_EQ(FallbackWarnings(), 1u);
  EXPECT_TRUE(LmUtils::g_bResourceFallbackReported);
}

TEST_F(LoaderTest, BothModulesMissingLeavesTheOutputsAlone) {
  UseModules(MakeModuleFolder({}));
  int marker = 0;
  HINSTANCE module = reinterpret_cast<HINSTANCE>(&marker);
  CString name(u"unchanged");
  EXPECT_FALSE(LoadResourceModule(u"AppRes", &module, name));
  EXPECT_EQ(module, reinterpret_cast<HINSTANCE>(&marker));
  EXPECT_EQ(name, CString(u"unchanged"));
  EXPECT_TRUE(m_output->Contains(u"LoadResourceModule"));  // reported to the event logger
  EXPECT_FALSE(LoadResourceModule(u"AppRes", nullptr, name));  // no crash on a null output
}

TEST_F(LoaderTest, EngineModuleWithoutOemExportsIsFreed) {
  auto folder = MakeModuleFolder({"no-oem/OWEngineRes409" OWTEST_MODULE_SUFFIX, "OWAppRes409" OWTEST_MODULE_SUFFIX, "OWLFRes409" OWTEST_MODULE_SUFFIX});
  UseModules(folder);
  EXPECT_FALSE(LoadEngineResources());
  EXPECT_EQ(LmUtils::g_hEngineResources, nullptr);
  EXPECT_EQ(LmUtils::g_pOEMData, nullptr);
  EXPECT_EQ(LmUtils::g_pOEMEmailInfo, nullptr);
  EXPECT_EQ(Platform::GetModuleHandleW(OwTest::Widen(folder.native + "/OWEngineRes409" OWTEST_MODULE_SUFFIX).c_str()), nullptr);
  // Without the engine module neither the application nor the LF module is tried.
  EXPECT_FALSE(LoadAppResources(nullptr));
  EXPECT_FALSE(LoadLFResources());
  EXPECT_EQ(LmUtils::g_hAppResources, nullptr);
  EXPECT_EQ(LmUtils::g_hLFResources, nullptr);
  EXPECT_TRUE(LVXSS_get(1).IsEmpty());
}

TEST_F(LoaderTest, EachKindLoadsOnceAndTheLastLoadIsCurrent) {
  auto folder = MakeModuleFolder({"OWEngineRes409" OWTEST_MODULE_SUFFIX, "OWAppRes409" OWTEST_MODULE_SUFFIX, "OWOtherRes409" OWTEST_MODULE_SUFFIX, "OWLFRes409" OWTEST_MODULE_SUFFIX,
                                  "OWAppMsg409" OWTEST_MODULE_SUFFIX});
  UseModules(folder);
  EXPECT_EQ(LmUtils::AfxGetResourceHandle(), Platform::GetModuleHandleW(nullptr));
  ASSERT_TRUE(LoadAppResources(nullptr));
  HINSTANCE app = GetAppResourceHandle();
  EXPECT_EQ(LmUtils::AfxGetResourceHandle(), app);
  // Another base name later: nothing more is loaded, the application module is current again.
  ASSERT_TRUE(LoadLFResources());
  EXPECT_EQ(LmUtils::AfxGetResourceHandle(), LmUtils::g_hLFResources);
  ASSERT_TRUE(LoadAppResources(u"OtherRes"));
  EXPECT_EQ(GetAppResourceHandle(), app);
  EXPECT_EQ(LmUtils::AfxGetResourceHandle(), app);
  EXPECT_EQ(Platform::GetModuleHandleW(OwTest::Widen(folder.native + "/OWOtherRes409" OWTEST_MODULE_SUFFIX).c_str()), nullptr);
  // The message module never becomes current.
  ASSERT_TRUE(LoadMessageResources());
  EXPECT_EQ(LmUtils::g_strMessageModuleName, CString(u"OWAppMsg409" OWTEST_MODULE_SUFFIX));
  EXPECT_EQ(LmUtils::AfxGetResourceHandle(), app);
  ASSERT_TRUE(LoadEngineResources());
  EXPECT_EQ(LmUtils::AfxGetResourceHandle(), GetEngineResourceHandle());
}

TEST_F(LoaderTest, EngineStringsInThreeForms) {
  UseModules(MakeModuleFolder({"OWEngineRes409" OWTEST_MODULE_SUFFIX}));
  EXPECT_EQ(LVXSS_get(1), CString(u"Engine English"));
  EXPECT_EQ(LmUtils::AfxGetResourceHandle(), LmUtils::g_hEngineResources);  // loaded on first use
  EXPECT_TRUE(LVXSS_get(3).IsEmpty());

  CString text(u"previous");
  LVXSS_get(3, text);
  EXPECT_EQ(text, CString(u"previous"));  // a missing string leaves it alone
  LVXSS_get(2, text);
  EXPECT_EQ(text, CString(u"A longer engine string"));

  char16_t buffer[9];
  LVXSS_get(2, buffer, 9);
  EXPECT_EQ(std::u16string(buffer), u"A longer");
  buffer[0] = u'x';
  LVXSS_get(2, buffer, 0);  // no room: nothing written
  EXPECT_EQ(buffer[0], u'x');
  LVXSS_get(2, nullptr, 9);  // no crash
}

}  // namespace
