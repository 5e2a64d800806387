// Win32 backend: the last error is the system's own; system texts come from FormatMessageW.
#include "platform/Errors.h"

#include <cerrno>
#include <cwchar>

#include "platform/win32/Wide.h"

namespace Platform {
namespace {

// Pairs one errno value with the Win32 code it is reported as. Several errno values share one code
// (EPERM, EACCES and EISDIR all become ERROR_ACCESS_DENIED), so the mapping cannot be reversed.
struct ErrnoMapping {
  int error;
  DWORD win32;
};

// The C runtime's errno values for the calls of the runtime the library makes.
constexpr ErrnoMapping kErrnoTable[] = {
    {0, ERROR_SUCCESS},
    {EPERM, ERROR_ACCESS_DENIED},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {EINTR, ERROR_OPERATION_ABORTED},
    {EIO, ERROR_IO_DEVICE},
    {E2BIG, ERROR_INVALID_PARAMETER},
    {ENOEXEC, ERROR_BAD_EXE_FORMAT},
    {EBADF, ERROR_INVALID_HANDLE},
    {EAGAIN, ERROR_SHARING_VIOLATION},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EACCES, ERROR_ACCESS_DENIED},
    {EFAULT, ERROR_NOACCESS},
    {EBUSY, ERROR_BUSY},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EFBIG, ERROR_DISK_FULL},
    {ENOSPC, ERROR_DISK_FULL},
    {ESPIPE, ERROR_SEEK},
    {EROFS, ERROR_WRITE_PROTECT},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ERANGE, ERROR_INSUFFICIENT_BUFFER},
    {EDEADLK, ERROR_LOCK_VIOLATION},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EILSEQ, ERROR_NO_UNICODE_TRANSLATION},
};

}  // namespace

DWORD GetLastError() noexcept { return ::GetLastError(); }
void SetLastError(DWORD error) noexcept { ::SetLastError(error); }

// Linear search of kErrnoTable in which the first match wins. 0 maps to ERROR_SUCCESS, and any
// errno not listed, such as a negative value, becomes ERROR_GEN_FAILURE.
DWORD Win32ErrorFromErrno(int error) noexcept {
  for (const auto& m : kErrnoTable) {
    if (m.error == error) return m.win32;
  }
  return ERROR_GEN_FAILURE;
}

// Returns the code it stored, so a caller can set and test it in one step.
DWORD SetLastErrorFromErrno(int error) noexcept {
  const DWORD code = Win32ErrorFromErrno(error);
  ::SetLastError(code);
  return code;
}

bool GetSystemMessage(DWORD code, std::u16string& text) {
  DWORD lookup = code;
  // An HRESULT of the form 0x8007xxxx wraps a Win32 code in its low 16 bits, so 0x80070005 is
  // looked up as 5. Other HRESULTs are looked up unchanged.
  if ((code & 0xFFFF0000u) == 0x80070000u) lookup = code & 0xFFFFu;
  wchar_t* buffer = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, hence the
  // pointer-to-pointer cast and the LocalFree below. IGNORE_INSERTS leaves %1-style inserts as
  // text because no arguments are passed, and language 0 lets the system choose.
  DWORD length = ::FormatMessageW(flags, nullptr, lookup, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 && lookup >= 12000 && lookup < 12200) {
    // The WinINet codes have their texts in wininet.dll.
    if (HMODULE wininet = ::GetModuleHandleW(L"wininet.dll")) {
      length = ::FormatMessageW(flags | FORMAT_MESSAGE_FROM_HMODULE, wininet, lookup, 0,
                                reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    }
  }
  // On failure text is left untouched and the last error becomes ERROR_MR_MID_NOT_FOUND.
  if (length == 0) {
    if (buffer != nullptr) ::LocalFree(buffer);
    ::SetLastError(ERROR_MR_MID_NOT_FOUND);
    return false;
  }
  text.assign(Win32::U(buffer), length);
  ::LocalFree(buffer);
  // The system's texts end in "\r\n" already; keep exactly one.
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ')) text.pop_back();
  // Trailing spaces, CR and LF are all stripped before one "\r\n" is added, so "Access is denied.
  // \r\n" ends as "Access is denied.\r\n". A text made only of whitespace becomes just "\r\n".
  text += u"\r\n";
  return true;
}

// Only a failure of _wcserror_s itself yields "Unknown error". The runtime's own text for an
// unrecognised number is returned as given, cut to 255 characters plus the terminator.
std::u16string ErrnoText(int error) {
  wchar_t buffer[256] = {};
  if (::_wcserror_s(buffer, 256, error) != 0) return u"Unknown error";
  return Win32::U(buffer);
}

}  // namespace Platform
