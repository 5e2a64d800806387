// Win32 backend: the WOW64 functions of kernel32, looked up at run time (see platform/Wow64.h).
#include "platform/Wow64.h"

#include <map>
#include <mutex>
#include <string>

#include "owutils/WinTypes.h"

namespace Platform {
namespace {

std::mutex g_lock;
std::map<std::string, void*>& Overrides() {
  // Allocated once and never deleted, so the map can still be used by code that runs during static
  // destruction.
  static auto* overrides = new std::map<std::string, void*>();
  return *overrides;
}

}  // namespace

void* FindKernelFunction(const char* name) noexcept {
  if (name == nullptr) return nullptr;
  // An override wins over kernel32 even when it is null, which makes the function look absent. A
  // failure to take the lock or to build the key string returns null instead of throwing out of
  // this noexcept function.
  try {
    std::lock_guard<std::mutex> guard(g_lock);
    auto found = Overrides().find(name);
    if (found != Overrides().end()) return found->second;
  } catch (...) {
    return nullptr;
  }
  HMODULE kernel = ::GetModuleHandleW(L"kernel32");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(kernel, name));
}

HANDLE GetCurrentProcess() noexcept { return ::GetCurrentProcess(); }

void SetKernelFunctionOverride(const char* name, void* function) {
  std::lock_guard<std::mutex> guard(g_lock);
  // A repeated name replaces its earlier override.
  Overrides()[name] = function;
}

void ClearKernelFunctionOverrides() {
  std::lock_guard<std::mutex> guard(g_lock);
  Overrides().clear();
}

}  // namespace Platform
