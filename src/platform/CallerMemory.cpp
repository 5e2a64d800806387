// The caller's text, copied a page at a time through the backend's read that fails where it would
// fault. Reads never cross a page boundary, so the first chunk that fails starts at the first
// unreadable address.
#include "platform/CallerMemory.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Platform {

bool CopyCallerText(const char16_t* text, std::u16string& out, EXCEPTION_RECORD& fault) noexcept {
  out.clear();
  fault = EXCEPTION_RECORD{};
  const size_t page = CallerMemoryPageSize();
  try {
    std::vector<unsigned char> chunk(page);
    auto address = reinterpret_cast<std::uintptr_t>(text);
    unsigned char unit[sizeof(char16_t)];
    size_t held = 0;  // bytes of a unit split between two chunks
    for (;;) {
      const size_t size = page - address % page;
      if (!ReadCallerMemory(chunk.data(), reinterpret_cast<const void*>(address), size)) {
        fault.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
        fault.ExceptionAddress = __builtin_return_address(0);
        fault.NumberParameters = 2;
        fault.ExceptionInformation[0] = 0;
        fault.ExceptionInformation[1] = static_cast<ULONG_PTR>(address);
        return false;
      }
      for (size_t i = 0; i < size; ++i) {
        unit[held++] = chunk[i];
        if (held < sizeof unit) continue;
        held = 0;
        char16_t c;
        std::memcpy(&c, unit, sizeof c);
        if (c == 0) return true;
        out.push_back(c);
      }
      address += size;
    }
  } catch (...) {
    return false;  // no memory for the copy; `fault` stays empty
  }
}

}  // namespace Platform
