// POSIX backend: the file side of the simulated power cut (platform/FaultInjection.h). The write
// and sync functions call these only while the switch is armed.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace Platform::posix {

// Before a write of `size` bytes at `offset` to `fd`: hands the switch what the write replaces.
void RememberWrite(int fd, off_t offset, size_t size) noexcept;

// After a successful sync of `fd`: its writes are durable.
void ForgetWrites(int fd) noexcept;

}  // namespace Platform::posix
