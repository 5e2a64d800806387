// Win32 backend: debugger output and message boxes are the system's, unless a test hooks them.
#include "platform/Debug.h"

#include <mutex>

#include "platform/win32/Wide.h"

namespace Platform {
namespace {

std::mutex g_outputMutex;
OutputHook& Hook() {
  static OutputHook hook;
  return hook;
}

}  // namespace

void OutputDebugStringW(const char16_t* text) noexcept {
  try {
    std::lock_guard<std::mutex> lock(g_outputMutex);
    if (Hook()) {
      Hook()("debug", text == nullptr ? std::u16string() : std::u16string(text));
      return;
    }
  } catch (...) {
    return;  // debugger output is best effort: it never fails its caller
  }
  ::OutputDebugStringW(text == nullptr ? L"" : Win32::W(text));
}

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type) noexcept {
  try {
    std::lock_guard<std::mutex> lock(g_outputMutex);
    if (Hook()) {
      std::u16string whole = caption == nullptr ? u"" : caption;
      if (!whole.empty()) whole += u": ";
      if (text != nullptr) whole += text;
      Hook()("messagebox", whole);
      return kIdOk;
    }
  } catch (...) {
    return kIdOk;
  }
  return ::MessageBoxW(owner, text == nullptr ? nullptr : Win32::W(text), caption == nullptr ? nullptr : Win32::W(caption),
                       type);
}

BOOL IsWindow(HWND window) noexcept { return ::IsWindow(window); }

void SetOutputHook(OutputHook hook) {
  std::lock_guard<std::mutex> lock(g_outputMutex);
  Hook() = std::move(hook);
}

}  // namespace Platform
