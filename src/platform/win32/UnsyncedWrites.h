// Win32 backend: the file side of the simulated power cut (platform/FaultInjection.h). The write
// and sync functions call these only while the switch is armed.
#pragma once

#include <cstddef>

#include "owutils/WinTypes.h"

namespace Platform::Win32 {

// Before a write of `size` bytes to `file`, at the offset of `overlapped` or else at the file
// position: hands the switch what the write replaces.
void RememberWrite(HANDLE file, const OVERLAPPED* overlapped, DWORD size) noexcept;

// After a successful sync of `file`: its writes are durable.
void ForgetWrites(HANDLE file) noexcept;

}  // namespace Platform::Win32
