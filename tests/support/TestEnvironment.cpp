/*
 * Gives each test process a sandbox folder under the system temp directory, made on first use. A
 * gtest global environment points the library's state folder and drive C at subfolders of it and
 * removes it at the end, only in the process that made it. Also provides uniquely named folders
 * inside the sandbox, Wine and Windows detection, system message texts, and UTF-8/UTF-16
 * conversion.
 */
#include "support/TestEnvironment.h"
#include "support/Wine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "platform/Errors.h"
#include "platform/Modules.h"
#include "platform/Text.h"

namespace OwTest {
namespace {

// The sandbox of this process. Forked children share it; only the process that made it removes it.
struct Sandbox {
  std::string root;
  int maker = 0;
};

// mkdtemp failing aborts the process, since no test can run without the sandbox; maker records
// which process created it.
const Sandbox& TheSandbox() {
  static const Sandbox sandbox = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "owutils-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return Sandbox{pattern, ::getpid()};
  }();
  return sandbox;
}

class HermeticEnvironment : public ::testing::Environment {
 public:
  // Every test starts from these variables; OWUTILS_UNC_ROOT and OWUTILS_DEBUG_OUTPUT are removed
  // so values from the outside environment cannot leak in.
  void SetUp() override {
    const std::string& root = SandboxDirectory();
    std::filesystem::create_directories(root + "/state");
    std::filesystem::create_directories(root + "/drive-c");
    setenv("OWUTILS_STATE_DIR", (root + "/state").c_str(), 1);
    setenv("OWUTILS_DRIVES", ("C=" + root + "/drive-c").c_str(), 1);
    unsetenv("OWUTILS_UNC_ROOT");
    unsetenv("OWUTILS_DEBUG_OUTPUT");
  }
  void TearDown() override {
    // A forked child that ends through here leaves its parent's folder alone.
    if (::getpid() != TheSandbox().maker) return;
    std::error_code ignored;
    std::filesystem::remove_all(TheSandbox().root, ignored);
  }
};

// Registered during static initialization, so it is in place before the tests run; gtest owns the
// object.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new HermeticEnvironment);

}  // namespace

const std::string& SandboxDirectory() { return TheSandbox().root; }

// For example, prefix "locale" in process 1234 with the counter at 0 gives sandbox/locale1234-0;
// the atomic counter keeps names apart across threads.
std::string MakeTempDirectory(const std::string& prefix) {
  // The process id keeps the names of forked children apart from their parent's.
  static std::atomic<int> counter{0};
  std::string path =
      SandboxDirectory() + "/" + prefix + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  std::filesystem::create_directories(path);
  return path;
}

// Detected through the wine_get_version export of ntdll.
bool RunningUnderWine() {
  HMODULE ntdll = Platform::GetModuleHandleW(u"ntdll.dll");
  return ntdll != nullptr && Platform::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool RunningOnWindows() { return Platform::GetModuleHandleW(u"kernel32.dll") != nullptr; }

std::string SystemText(DWORD code, const std::string& windowsText) {
  std::u16string text;
  // Outside Wine, or when no message is found, the caller's text is returned as given; otherwise
  // the system text is returned with trailing CR and LF removed.
  if (!RunningUnderWine() || !Platform::GetSystemMessage(code, text)) return windowsText;
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
  return Narrow(text);
}

std::string Narrow(const std::u16string& text) {
  // With length -1 the count includes the terminating null, which pop_back then drops: u"ab" gives
  // n 3 and "ab". If the conversion fails, a one-character buffer is popped, giving an empty
  // string.
  int n = Platform::WideCharToMultiByte(Platform::kCodePageUtf8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string result(n > 0 ? static_cast<size_t>(n) : 1, '\0');
  if (n > 0) Platform::WideCharToMultiByte(Platform::kCodePageUtf8, 0, text.c_str(), -1, result.data(), n, nullptr, nullptr);
  result.pop_back();
  return result;
}

std::u16string Widen(const std::string& text) {
  // Sized and trimmed the same way as Narrow, so a failed conversion also gives an empty string.
  int n = Platform::MultiByteToWideChar(Platform::kCodePageUtf8, 0, text.c_str(), -1, nullptr, 0);
  std::u16string result(n > 0 ? static_cast<size_t>(n) : 1, u'\0');
  if (n > 0) Platform::MultiByteToWideChar(Platform::kCodePageUtf8, 0, text.c_str(), -1, result.data(), n);
  result.pop_back();
  return result;
}

}  // namespace OwTest

