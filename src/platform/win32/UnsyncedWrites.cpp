// Win32 backend: remembers what unsynced writes replaced, for the simulated power cut.
//
// The bytes are put back through a duplicate of the handle that wrote them: it shares that
// handle's open file (and so its access and share mode) and outlives it until the file is synced
// or the switch is disarmed. Meanwhile the file counts as open, as it would while the system
// still held its unwritten cache: an exclusive open or a deletion of a file with unsynced writes
// fails with ERROR_SHARING_VIOLATION until then.
#include "platform/win32/UnsyncedWrites.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/FaultInjection.h"

namespace Platform::Win32 {
namespace {

class HandleFile : public FaultInjection::UndoableFile {
 public:
  explicit HandleFile(HANDLE handle) noexcept : m_handle(handle) {}
  ~HandleFile() override { ::CloseHandle(m_handle); }
  void Put(std::uint64_t offset, const void* data, size_t size) noexcept override {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
      if (!::WriteFile(m_handle, bytes, chunk, &written, &at) || written == 0) return;
      bytes += written;
      offset += written;
      size -= written;
    }
  }
  void Cut(std::uint64_t size) noexcept override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    ::SetFileInformationByHandle(m_handle, FileEndOfFileInfo, &end, sizeof end);
  }

 private:
  HANDLE m_handle;
};

std::uint64_t KeyOf(const BY_HANDLE_FILE_INFORMATION& info) noexcept {
  const std::uint64_t index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return (static_cast<std::uint64_t>(info.dwVolumeSerialNumber) << 40) ^ index;
}

// Reads what lies at [offset, offset + size) before the write, leaving the file position as it
// was: through the handle itself, or through a reading handle of its own when the writer may not
// read.
bool ReadPrevious(HANDLE file, std::uint64_t offset, std::vector<std::uint8_t>& previous) {
  auto readAt = [&](HANDLE from) {
    size_t got = 0;
    while (got < previous.size()) {
      OVERLAPPED at{};
      const std::uint64_t where = offset + got;
      at.Offset = static_cast<DWORD>(where);
      at.OffsetHigh = static_cast<DWORD>(where >> 32);
      DWORD n = 0;
      if (!::ReadFile(from, previous.data() + got, static_cast<DWORD>(previous.size() - got), &n, &at) || n == 0) {
        return false;
      }
      got += n;
    }
    return true;
  };
  LARGE_INTEGER position{};
  const LARGE_INTEGER zero{};
  if (!::SetFilePointerEx(file, zero, &position, FILE_CURRENT)) return false;
  bool ok = readAt(file);
  ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
  if (ok) return true;
  HANDLE reader = ::ReOpenFile(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (reader == INVALID_HANDLE_VALUE) return false;
  ok = readAt(reader);
  ::CloseHandle(reader);
  return ok;
}

}  // namespace

void RememberWrite(HANDLE file, const OVERLAPPED* overlapped, DWORD size) noexcept {
  if (!FaultInjection::RecordingWrites() || ::GetFileType(file) != FILE_TYPE_DISK) return;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
  const std::uint64_t fileSize = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  std::uint64_t offset;
  if (overlapped != nullptr) {
    offset = (static_cast<std::uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset;
  } else {
    LARGE_INTEGER position{};
    const LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(file, zero, &position, FILE_CURRENT)) return;
    offset = static_cast<std::uint64_t>(position.QuadPart);
  }
  try {
    std::vector<std::uint8_t> previous;
    if (offset < fileSize) {
      previous.resize(static_cast<size_t>(std::min<std::uint64_t>(size, fileSize - offset)));
      if (!ReadPrevious(file, offset, previous)) return;  // not undoable: left as written
    }
    HANDLE copy = nullptr;
    const HANDLE self = ::GetCurrentProcess();
    if (!::DuplicateHandle(self, file, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return;
    FaultInjection::RecordWrite(KeyOf(info), std::make_shared<HandleFile>(copy), offset, size, fileSize,
                                std::move(previous));
  } catch (...) {
    // Out of memory in a test helper: the write is simply not undone.
  }
}

void ForgetWrites(HANDLE file) noexcept {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file, &info)) FaultInjection::FileSynced(KeyOf(info));
}

}  // namespace Platform::Win32
