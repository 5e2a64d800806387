// POSIX backend: debugger output and message boxes go to standard error, a file, or nowhere.
#include "platform/Debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/Fork.h"
#include "platform/posix/NativeText.h"

namespace Platform {
namespace {

// Serializes hook calls, hook replacement and output writes, so text from concurrent threads is
// never interleaved and a hook is never swapped while it runs.
std::mutex g_outputMutex;
// The comma expression gives the registration a bool to initialize, so Fork::RegisterMutex runs at
// static initialization with the leaf rank.
[[maybe_unused]] const bool g_outputForkSafe = (Fork::RegisterMutex(g_outputMutex, Fork::kLeafRank), true);
OutputHook& Hook() {
  // A function-local static is built on first use, so output during static initialization of other
  // files still finds a constructed hook.
  static OutputHook hook;
  return hook;
}

void WriteTo(const char* destination, const std::string& text) {
  if (std::strcmp(destination, "stderr") == 0) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return;
  }
  // The "e" mode flag asks glibc for close-on-exec. The file is reopened and closed for each
  // message, and a file that cannot be opened drops the text silently.
  if (FILE* f = std::fopen(destination, "ae")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

}  // namespace

void OutputDebugStringW(const char16_t* text) noexcept {
  try {
    std::lock_guard<std::mutex> lock(g_outputMutex);
    if (Hook()) {
      Hook()("debug", text == nullptr ? std::u16string() : std::u16string(text));
      return;
    }
    // The variable is read on every call, so changing it at run time takes effect at once; unset
    // or empty means no output.
    const char* destination = std::getenv("OWUTILS_DEBUG_OUTPUT");
    if (destination == nullptr || *destination == 0) return;
    WriteTo(destination, Posix::ToUtf8(text));
  } catch (...) {
    // Debugger output is best effort: it never fails its caller.
  }
}

int MessageBoxW(HWND, const char16_t* text, const char16_t* caption, UINT) noexcept {
  try {
    std::lock_guard<std::mutex> lock(g_outputMutex);
    // Caption u"Error" with text u"disk full" gives "Error: disk full"; with no caption only "disk
    // full" remains.
    std::u16string whole = caption == nullptr ? u"" : caption;
    if (!whole.empty()) whole += u": ";
    if (text != nullptr) whole += text;
    if (Hook()) {
      Hook()("messagebox", whole);
      return kIdOk;
    }
    std::string line = Posix::ToUtf8(whole);
    line.push_back('\n');
    WriteTo("stderr", line);
  } catch (...) {
  }
  // There is no user to answer, so every path reports the OK button, even a caught failure.
  return kIdOk;
}

BOOL IsWindow(HWND) noexcept { return FALSE; }

void SetOutputHook(OutputHook hook) {
  std::lock_guard<std::mutex> lock(g_outputMutex);
  // An empty hook sends output back to the environment variable and standard error.
  Hook() = std::move(hook);
}

}  // namespace Platform
