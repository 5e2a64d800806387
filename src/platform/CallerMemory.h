// Platform service: reading memory that a caller of an export handed in.
//
// On Windows, the exports that read caller memory run inside a structured-exception guard whose
// filter is LumoException::AccessViolationFilter: a bad pointer is reported as an access
// violation and the export fails instead of the process ending. This service lets the portable
// code keep that promise on every backend without catching a fault at all: the caller's text is
// copied through a read that fails where it would have faulted, and the export works on the
// copy. A failed read comes back as the EXCEPTION_RECORD the system would have raised, for the
// filter to report.
//
// Scope: only the caller's memory is guarded this way. A fault inside the library or the system
// below it is not turned into a report on POSIX; there it ends the process, as any crash does.
#pragma once

#include <string>

#include "owutils/WinTypes.h"

namespace Platform {

// Copies the NUL-terminated UTF-16 text at `text` (not null) into `out`, without the terminator.
// True when all of it, terminator included, could be read. Otherwise false, with `fault` filled
// in as an access violation on reading: ExceptionCode 0xC0000005, ExceptionAddress the code that
// read, NumberParameters 2, ExceptionInformation[0] 0 (a read) and [1] the first address that
// could not be read; `out` then holds the units read before it. False with an empty `fault`
// (ExceptionCode 0) when there is no memory for the copy.
// The text need not be aligned. It is read once, so a caller changing it meanwhile cannot make
// the copy and what was checked differ.
bool CopyCallerText(const char16_t* text, std::u16string& out, EXCEPTION_RECORD& fault) noexcept;

// What each backend provides for it: the page size, and a read of `size` bytes at `from` (at most
// a page, never crossing one) that fails instead of faulting where the memory cannot be read.
size_t CallerMemoryPageSize() noexcept;
bool ReadCallerMemory(void* to, const void* from, size_t size) noexcept;

}  // namespace Platform
