// POSIX backend: the caller's memory is read by the kernel on our behalf (process_vm_readv on our
// own process, or a pipe's write where that call is not permitted), which reports an unreadable
// address with EFAULT instead of raising SIGSEGV.
#include "platform/CallerMemory.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

size_t CallerMemoryPageSize() noexcept { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

bool ReadCallerMemory(void* to, const void* from, size_t size) noexcept {
  iovec local{to, size};
  iovec remote{const_cast<void*>(from), size};
  const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
  if (n == static_cast<ssize_t>(size)) return true;
  if (n >= 0 || errno == EFAULT) return false;
  // Not available here (ENOSYS), or refused by a seccomp filter (EPERM).
  return ReadThroughPipe(to, from, size);
}

}  // namespace Platform
