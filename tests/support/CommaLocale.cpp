/*
 * Switches LC_NUMERIC to a locale whose decimal point is a comma, trying installed locales first
 * and then one compiled with localedef into a sandbox folder named by LOCPATH. The destructor puts
 * back the saved LC_NUMERIC name and the old LOCPATH, or unsets LOCPATH if there was none.
 */
#include "support/CommaLocale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "support/TestEnvironment.h"

namespace OwTest {
namespace {

// A successful setlocale stays in effect even when the decimal point is not a comma; a later
// attempt or the restore undoes it.
bool HasDecimalComma(const char* name) {
  return std::setlocale(LC_NUMERIC, name) != nullptr && std::strcmp(std::localeconv()->decimal_point, ",") == 0;
}

// Builds (once per program) a locale that only defines a decimal comma; returns its folder.
const std::string& BuiltLocaleFolder() {
  // The static makes the lambda run only on the first call in the process. localedef's exit status
  // is ignored, so a failed build only shows when "owtest-comma" cannot be selected.
  static const std::string folder = [] {
    const std::string root = MakeTempDirectory("locale");
    std::ofstream(root + "/comma.src") << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\n"
                                          "END LC_NUMERIC\n";
    // localedef warns about the categories left out and says so in its exit status.
    const std::string command = "localedef -c -i '" + root + "/comma.src' -f ANSI_X3.4-1968 '" + root +
                                "/owtest-comma' >/dev/null 2>&1";
    (void)std::system(command.c_str());
    return root;
  }();
  return folder;
}

}  // namespace

ScopedCommaLocale::ScopedCommaLocale() {
  // Saved before any attempt, because each HasDecimalComma call changes LC_NUMERIC; a null answer
  // falls back to "C".
  const char* current = std::setlocale(LC_NUMERIC, nullptr);
  m_saved = current != nullptr ? current : "C";
  const char* locPath = std::getenv("LOCPATH");
  m_hadLocPath = locPath != nullptr;
  if (m_hadLocPath) m_savedLocPath = locPath;

  for (const char* name : {"de_DE.UTF-8", "ru_RU.UTF-8", "fr_FR.UTF-8", "de_DE", "ru_RU", "fr_FR"}) {
    if (HasDecimalComma(name)) {
      m_active = true;
      return;
    }
  }
  // Overwrites LOCPATH; the destructor restores it.
  setenv("LOCPATH", BuiltLocaleFolder().c_str(), 1);
  if (HasDecimalComma("owtest-comma")) {
    m_active = true;
    return;
  }
  m_reason = "no locale with a decimal comma is installed, and localedef could not build one";
  // Nothing matched, so the locale in force on entry is put back.
  std::setlocale(LC_NUMERIC, m_saved.c_str());
}

ScopedCommaLocale::~ScopedCommaLocale() {
  std::setlocale(LC_NUMERIC, m_saved.c_str());
  if (m_hadLocPath) {
    setenv("LOCPATH", m_savedLocPath.c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
}

}  // namespace OwTest
