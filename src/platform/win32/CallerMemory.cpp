// Win32 backend: the caller's memory is read through ReadProcessMemory on our own process, which
// reports an unreadable address as a failure instead of raising an access violation.
#include "platform/CallerMemory.h"

namespace Platform {

size_t CallerMemoryPageSize() noexcept {
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  return system.dwPageSize != 0 ? system.dwPageSize : 4096;
}

bool ReadCallerMemory(void* to, const void* from, size_t size) noexcept {
  SIZE_T read = 0;
  return ::ReadProcessMemory(::GetCurrentProcess(), from, to, size, &read) && read == size;
}

}  // namespace Platform
