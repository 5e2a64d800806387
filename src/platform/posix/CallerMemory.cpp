// POSIX backend: the caller's memory is read by the kernel on our behalf (process_vm_readv on our
// own process, or a pipe's write where that call is not permitted), which reports an unreadable
// address with EFAULT instead of raising SIGSEGV. Reads never cross a page boundary, so the
// first chunk that fails starts at the first unreadable address.
#include "platform/CallerMemory.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Platform {
namespace {

// Reads `size` bytes at `from` through a pipe: write() copies them in the kernel.
bool ReadThroughPipe(void* to, const void* from, size_t size) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  bool ok = ::write(fds[1], from, size) == static_cast<ssize_t>(size) &&
            ::read(fds[0], to, size) == static_cast<ssize_t>(size);
  ::close(fds[0]);
  ::close(fds[1]);
  return ok;
}

// Reads `size` bytes (at most a page, not crossing one) at `from` without faulting.
bool ReadOwnMemory(void* to, const void* from, size_t size) {
  iovec local{to, size};
  iovec remote{const_cast<void*>(from), size};
  const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
  if (n == static_cast<ssize_t>(size)) return true;
  if (n >= 0 || errno == EFAULT) return false;
  // Not available here (ENOSYS), or refused by a seccomp filter (EPERM).
  return ReadThroughPipe(to, from, size);
}

}  // namespace

bool CopyCallerText(const char16_t* text, std::u16string& out, EXCEPTION_RECORD& fault) noexcept {
  out.clear();
  fault = EXCEPTION_RECORD{};
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  try {
    std::vector<unsigned char> chunk(page);
    auto address = reinterpret_cast<std::uintptr_t>(text);
    unsigned char unit[sizeof(char16_t)];
    size_t held = 0;  // bytes of a unit split between two chunks
    for (;;) {
      const size_t size = page - address % page;
      if (!ReadOwnMemory(chunk.data(), reinterpret_cast<const void*>(address), size)) {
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
