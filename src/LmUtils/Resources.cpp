// Resource modules and language selection.
#include "owutils/LmResources.h"

#include "ErrorHandler/Reporting.h"
#include "LmUtils/ResourceState.h"
#include "owutils/Application.h"
#include "owutils/Exceptions.h"
#include "owutils/Paths.h"
#include "platform/Locale.h"
#include "platform/Modules.h"
#include "owutils/Registry.h"

namespace LmUtils {

// Handles of the loaded resource modules; each stays null until its Load function succeeds, and
// the Load functions only load a module whose handle is still null.
HINSTANCE g_hAppResources = nullptr;
HINSTANCE g_hEngineResources = nullptr;
HINSTANCE g_hLFResources = nullptr;
HINSTANCE g_hMessageResources = nullptr;
// The file name (without directory) of the module LoadMessageResources loaded.
CString g_strMessageModuleName;
// Addresses of data exported by the engine module; set only together with g_hEngineResources, and
// both null whenever the engine module is not loaded.
_tagSYSOEM* g_pOEMData = nullptr;
_tagOEMEmailInfo* g_pOEMEmailInfo = nullptr;
// Set after the first fallback to English is reported, so the warning appears once until
// ResetResourceStateForTesting clears it.
bool g_bResourceFallbackReported = false;

namespace {

// When not empty, replaces the module's own directory as the place resource modules are loaded
// from.
CString g_strResourceDirectoryOverride;

// The parts of the product's registry key, as the build defines them (possibly quoted).
constexpr const char16_t* kCompanyName = u"Orbis Works";
constexpr const char16_t* kProductName = u"Orbis Agent";
constexpr const char16_t* kLanguageValue = u"LanguageId";
constexpr LANGID kEnglish = 0x409;

struct SupportedLanguage {
  LANGID id;
  const char16_t* code;
};

// The languages a module may be chosen for; kEnglish must stay in this table, since
// GetLanguageIdString relies on finding whatever GetLanguageId returns.
constexpr SupportedLanguage kSupportedLanguages[] = {
    {0x404, u"cht"}, {0x407, u"deu"}, {0x409, u"enu"}, {0x40A, u"esp"},
    {0x40C, u"fra"}, {0x410, u"ita"}, {0x411, u"jpn"}, {0x412, u"kor"},
    {0x416, u"por"}, {0x419, u"rus"}, {0x41F, u"tur"}, {0x804, u"chs"},
};

const SupportedLanguage* FindSupported(LANGID id) {
  for (const SupportedLanguage& language : kSupportedLanguages) {
    if (language.id == id) return &language;
  }
  return nullptr;
}

// Quotes are trimmed from both names; the company name appears twice, giving
// "Software\<company>\<company> <product>".
CString ProductKeyPath() {
  CString company(kCompanyName);
  CString product(kProductName);
  company.Trim(u'"');
  product.Trim(u'"');
  CString path(u"Software\\");
  path += company;
  path += u"\\";
  path += company;
  path += u" ";
  path += product;
  return path;
}

// The directory the modules lie in: the directory of this library's own file.
CString ResourceDirectory() {
  if (!g_strResourceDirectoryOverride.IsEmpty()) return g_strResourceDirectoryOverride;
  return Application::GetModuleLongDirectory(nullptr);
}

// "OW", the base name, the language in lower-case hex without leading zeros, then the platform's
// suffix: "EngineRes" with 0x409 gives "OWEngineRes409" and the suffix.
CString ModuleFileName(const CString& baseName, LANGID language) {
  CString name;
  name.Format(u"OW%s%x%s", baseName.GetString(), static_cast<unsigned>(language),
              Platform::ModuleFileSuffix());
  return name;
}

void MakeCurrent(HINSTANCE module) { Platform::SetResourceHandle(module); }

}  // namespace

namespace detail {

void SetResourceDirectoryForTesting(const CString& directory) {
  g_strResourceDirectoryOverride = directory;
}

// Handles are only forgotten, not freed; the current resource handle is cleared too, so the next
// Load starts from nothing.
void ResetResourceStateForTesting() {
  g_hAppResources = nullptr;
  g_hEngineResources = nullptr;
  g_hLFResources = nullptr;
  g_hMessageResources = nullptr;
  g_strMessageModuleName.Empty();
  g_pOEMData = nullptr;
  g_pOEMEmailInfo = nullptr;
  g_bResourceFallbackReported = false;
  Platform::SetResourceHandle(nullptr);
}

}  // namespace detail
}  // namespace LmUtils

using namespace LmUtils;

// Returns 0 when the key cannot be opened, which GetLanguageId takes as no language set.
unsigned short GetAppLangFromRegistry() {
  HKEY key = nullptr;
  DWORD value = 0;
  if (Platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, ProductKeyPath().GetString(), 0, KEY_QUERY_VALUE,
                              &key) == ERROR_SUCCESS) {
    DWORD size = sizeof(value);
    // The type is neither asked for nor checked: the low 16 bits of whatever the value holds.
    Platform::RegQueryValueExW(key, kLanguageValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                               &size);
    Platform::RegCloseKey(key);
  }
  return static_cast<unsigned short>(value & 0xFFFF);
}

// A stored language wins; otherwise the user's UI language, or English if that locale is not
// installed. Any result not in kSupportedLanguages becomes English, so a stored 0x40C stays 0x40C.
unsigned short GetLanguageId() {
  LANGID language = GetAppLangFromRegistry();
  if (language == 0) {
    language = Platform::GetUserDefaultUILanguage();
    if (!Platform::IsValidLocale(language, Platform::kLcidInstalled)) language = kEnglish;
  }
  return FindSupported(language) != nullptr ? language : kEnglish;
}

// Never null: GetLanguageId only returns ids found in the table.
const char16_t* GetLanguageIdString() { return FindSupported(GetLanguageId())->code; }

// Tries the selected language, then English; on failure of both the error is reported under this
// function's name and false returned, leaving *module and fileName untouched.
bool LoadResourceModule(const CString& baseName, HINSTANCE* module, CString& fileName) {
  try {
    PRECONDITION(module != NULL);
    CString directory = ResourceDirectory();
    CString name = ModuleFileName(baseName, GetLanguageId());
    CString path = Paths::Combine(directory, name);
    HINSTANCE loaded = Platform::LoadLibraryW(path.GetString());
    if (loaded != nullptr) {
      *module = loaded;
      fileName = name;
      return true;
    }
    if (!g_bResourceFallbackReported) {
      CString text;
      text.Format(u"Unable to load resource file %s, defaulting to English", path.GetString());
      LumoException::detail::ReportWarningToEventHandler(text.GetString());
      g_bResourceFallbackReported = true;
    }
    // When the selected language already is English, the same file is tried a second time.
    name = ModuleFileName(baseName, kEnglish);
    loaded = Platform::LoadLibraryW(Paths::Combine(directory, name).GetString());
    if (loaded != nullptr) {
      *module = loaded;
      fileName = name;
      return true;
    }
    THROW_AT(LumoException::Win32Error(u"LoadLibrary"));
  } catch (LumoException::Exception& e) {
    LumoException::detail::ReportToEventHandler(e, u"LoadResourceModule");
    return false;
  }
}

// The engine module must export both data symbols; without them it is freed and its handle
// cleared, so a later call tries again. On success it becomes the current resource module.
bool LoadEngineResources() {
  if (g_hEngineResources != nullptr) {
    MakeCurrent(g_hEngineResources);
    return true;
  }
  CString name;
  if (!LoadResourceModule(u"EngineRes", &g_hEngineResources, name)) return false;
  g_pOEMData = static_cast<_tagSYSOEM*>(Platform::GetProcAddress(g_hEngineResources, "__OEMData"));
  g_pOEMEmailInfo =
      static_cast<_tagOEMEmailInfo*>(Platform::GetProcAddress(g_hEngineResources, "__OEMEmailInfo"));
  if (g_pOEMData == nullptr || g_pOEMEmailInfo == nullptr) {
    g_pOEMData = nullptr;
    g_pOEMEmailInfo = nullptr;
    Platform::FreeLibrary(g_hEngineResources);
    g_hEngineResources = nullptr;
    return false;
  }
  MakeCurrent(g_hEngineResources);
  return true;
}

// The engine module is loaded first, so the data pointers exist before any app module; baseName
// matters only for the first successful load, and null means "AppRes".
bool LoadAppResources(const char16_t* baseName) {
  if (g_hAppResources == nullptr) {
    if (!LoadEngineResources()) return false;
    CString name;
    if (!LoadResourceModule(baseName != nullptr ? CString(baseName) : CString(u"AppRes"),
                            &g_hAppResources, name)) {
      return false;
    }
  }
  MakeCurrent(g_hAppResources);
  return true;
}

bool LoadLFResources() {
  if (g_hLFResources == nullptr) {
    if (!LoadEngineResources()) return false;
    CString name;
    if (!LoadResourceModule(u"LFRes", &g_hLFResources, name)) return false;
  }
  MakeCurrent(g_hLFResources);
  return true;
}

// Unlike the other loaders, this never changes the current resource module.
bool LoadMessageResources() {
  if (g_hMessageResources != nullptr) return true;
  return LoadResourceModule(u"AppMsg", &g_hMessageResources, g_strMessageModuleName);
}

HINSTANCE GetAppResourceHandle() {
  ASSERTION(g_hAppResources != NULL);
  return g_hAppResources;
}

HINSTANCE GetEngineResourceHandle() {
  ASSERTION(g_hEngineResources != NULL);
  return g_hEngineResources;
}

namespace {

// The engine module, loading it when it is not loaded yet; null when it cannot be loaded.
HINSTANCE EngineModule() {
  // Loading here also makes the engine module the current resource module.
  if (g_hEngineResources == nullptr) LoadEngineResources();
  return g_hEngineResources;
}

// String `id` of `module` into `text`; false (text untouched) when there is none.
bool LoadModuleString(HINSTANCE module, int id, CString& text) {
  const char16_t* resource = nullptr;
  // With a size of 0 the call stores a pointer to the resource's own text, which need not end in a
  // zero, so the returned length bounds the copy.
  int length = Platform::LoadStringW(module, static_cast<UINT>(id),
                                     reinterpret_cast<char16_t*>(&resource), 0);
  if (length <= 0 || resource == nullptr) return false;
  text = CString(resource, length);
  return true;
}

}  // namespace

CString LVXSS_get(int id) {
  CString text;
  if (HINSTANCE module = EngineModule()) LoadModuleString(module, id, text);
  return text;
}

void LVXSS_get(int id, CString& text) {
  if (HINSTANCE module = EngineModule()) LoadModuleString(module, id, text);
}

// The buffer is emptied first, so it holds an empty string when the engine module or the string is
// missing.
void LVXSS_get(int id, char16_t* buffer, int size) {
  // Nothing can be written safely into a missing buffer or one without room for a terminator.
  if (buffer == nullptr || size < 1) return;
  buffer[0] = 0;
  if (HINSTANCE module = EngineModule()) Platform::LoadStringW(module, static_cast<UINT>(id), buffer, size);
}

HINSTANCE LmUtils::AfxGetResourceHandle() { return Platform::GetResourceHandle(); }

void LmUtils::AfxSetResourceHandle(HINSTANCE module) { Platform::SetResourceHandle(module); }
