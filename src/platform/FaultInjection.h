// Platform service: fault injection, a process-wide test switch.
//
// Tests use it to make a platform call fail the way the operating system would let it fail (disk
// full, I/O error, access denied, an interrupted call...), or to make a read or write transfer
// fewer bytes than asked, without needing a full disk or a broken device. A backend function
// asks the switch at its entry, by the Win32 name of the operation it implements:
//
//   // in a backend (src/platform/<backend>/...):
//   BOOL WriteFile(HANDLE h, const void* data, DWORD size, DWORD* written, void*) {
//     if (FaultInjection::Check("WriteFile")) return FALSE;   // last error already set
//     size = FaultInjection::LimitTransfer("WriteFile", size); // a short write when armed
//     ...
//
//   // in a test:
//   Platform::FaultInjection::ScopedFault full("WriteFile", ERROR_DISK_FULL, /*skip*/ 2);
//   ...  // the third WriteFile of the process fails with 112, later ones succeed again
//
// Names are the Win32 function names without the W/A suffix ("CreateFile", "ReadFile",
// "WriteFile", "SetEndOfFile", "FlushFileBuffers", "MoveFile", "CopyFile", "DeleteFile",
// "CreateDirectory", "RemoveDirectory", "FindFirstFile", "FindNextFile", "GetFileAttributes",
// "SetFileAttributes", "GetDiskFreeSpaceEx", "GetTempFileName", "RegSetValueEx"...); each backend
// function's comment says which name it checks. Several faults may be armed at once (up to
// kMaxFaults); each counts its own matching calls.
//
// A simulated power cut (ArmPowerCut) throws away, at a chosen call, every write that no
// FlushFileBuffers has made durable yet, as a crash-test file system does: the backend's write
// function remembers what each write replaces (RecordWrite), its sync function forgets it again
// (FileSynced), and the cut puts the old bytes back.
//
// Disarmed, Check and LimitTransfer cost one relaxed atomic load. Armed, they take a lock. The
// switch is process-wide: tests that arm it must not run platform calls on other threads that
// they do not expect to fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "owutils/WinTypes.h"

namespace Platform::FaultInjection {

constexpr unsigned kForever = 0;   // `times` value: every matching call fails until disarmed
constexpr size_t kMaxFaults = 8;   // faults armed at the same time

// Arms a failure: after `skip` matching calls have been let through, the next `times` calls of
// `operation` fail with `error` as their last error (kForever: all of them). Returns false when
// kMaxFaults faults are already armed. `operation` must outlive the fault (use a literal).
bool Arm(const char* operation, DWORD error, unsigned skip = 0, unsigned times = 1);

// Arms a short transfer: after `skip` matching calls, the next `times` calls of `operation`
// (a read or a write) transfer at most `maxBytes` bytes and report success, as a read at the end
// of a file or a write to an almost full device does.
bool ArmShort(const char* operation, DWORD maxBytes, unsigned skip = 0, unsigned times = 1);

// Arms a power cut. From now on the writes of every file are remembered with the bytes they
// replace until a sync of that file makes them durable. Just before the (skip+1)-th call of
// `operation` ("WriteFile" or "FlushFileBuffers") does anything, the power goes: the writes not
// yet durable are undone (old bytes put back, files cut to their durable length). With
// `tornSeed` other than 0 each 512-byte sector of them is instead kept or lost at random (seeded,
// so a test can repeat it), as a device that got some sectors of a write onto the platter: a
// torn write. After the cut every call that asks the switch fails with ERROR_NOT_READY (the
// machine is off), CloseHandle excepted, until Disarm. One power cut at a time.
bool ArmPowerCut(const char* operation, unsigned skip = 0, unsigned tornSeed = 0);

// True once an armed power cut has happened (until Disarm).
bool PowerIsOff() noexcept;

// Removes every armed fault and resets the hit counter.
void Disarm();

// For a backend: true when this call of `operation` must fail. The last error is then set to
// the armed error; the backend returns its failure value without doing anything else.
bool Check(const char* operation) noexcept;

// For a backend's read and write functions: `requested`, or less when a short transfer is armed
// for this call of `operation`.
DWORD LimitTransfer(const char* operation, DWORD requested) noexcept;

// For a backend: true when anything is armed (one relaxed atomic load); the calls below are only
// worth making then.
bool Armed() noexcept;

// How a backend lets the power-cut simulation put bytes back into a file later, even after the
// handle that wrote them was closed.
class UndoableFile {
 public:
  virtual ~UndoableFile() = default;
  // Writes `size` bytes at `offset`.
  virtual void Put(std::uint64_t offset, const void* data, size_t size) noexcept = 0;
  // Cuts the file to `size` bytes.
  virtual void Cut(std::uint64_t size) noexcept = 0;
};

// For a backend's write function, when a power cut is armed and has not happened yet
// (RecordingWrites): the write about to replace bytes [offset, offset + size) of the file known
// as `fileKey` (the same for every handle of the file), whose length is `fileSize` and whose
// bytes there are `previous` (shorter when the write goes past the end).
bool RecordingWrites() noexcept;
void RecordWrite(std::uint64_t fileKey, std::shared_ptr<UndoableFile> file, std::uint64_t offset, size_t size,
                 std::uint64_t fileSize, std::vector<std::uint8_t> previous);
// For a backend's sync function, after a successful sync: the file's writes are durable.
void FileSynced(std::uint64_t fileKey) noexcept;

// How many calls were failed or shortened since the last Arm/Disarm: lets a test tell that the
// fault it armed was really reached.
unsigned Hits() noexcept;

// Arms one failure for its lifetime and disarms everything when it ends.
class ScopedFault {
 public:
  ScopedFault(const char* operation, DWORD error, unsigned skip = 0, unsigned times = 1) {
    Arm(operation, error, skip, times);
  }
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;
  ~ScopedFault() { Disarm(); }
};

}  // namespace Platform::FaultInjection
