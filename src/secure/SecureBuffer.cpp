/*
 * Scratch buffers are zero-filled on allocation and wiped by the destructor through Wipe.
 * StrictUtf8 and LenientUtf8 share one helper that differs only in its flags: it queries the
 * output size, converts into a string of that size, and wipes any partial output before throwing.
 */
#include "secure/SecureBuffer.h"

#include <crypto++/misc.h>

#include "owutils/Exceptions.h"
#include "platform/Errors.h"
#include "platform/Text.h"

namespace secure {

// A size of 0 still allocates one byte, so get() is never null; m_size stays 0, so the
// destructor's Wipe skips it.
SecureBuffer::SecureBuffer(size_t size) : m_pData(new BYTE[size == 0 ? 1 : size]()), m_size(size) {}

SecureBuffer::~SecureBuffer() { Wipe(m_pData.get(), m_size); }

void Wipe(void* data, size_t size) noexcept {
  if (data != nullptr && size != 0) CryptoPP::SecureWipeBuffer(static_cast<BYTE*>(data), size);
}

namespace {

std::string Utf8(const char16_t* text, size_t length, DWORD flags) {
  std::string out;
  if (length == 0) return out;
  const int units = static_cast<int>(length);
  int needed = Platform::WideCharToMultiByte(Platform::kCodePageUtf8, flags, text, units, nullptr, 0, nullptr, nullptr);
  if (needed > 0) {
    out.resize(static_cast<size_t>(needed));
    needed = Platform::WideCharToMultiByte(Platform::kCodePageUtf8, flags, text, units, out.data(), needed, nullptr,
                                           nullptr);
  }
  // This covers both a failed size query and a failed fill; the error code is read first, so no
  // later call replaces it.
  if (needed <= 0) {
    const DWORD error = Platform::GetLastError();
    Wipe(out.data(), out.size());
    THROW_AT(LumoException::Win32ErrorCode(u"WideCharToMultiByte", static_cast<int>(error)));
  }
  return out;
}

}  // namespace

std::string StrictUtf8(const char16_t* text, size_t length) { return Utf8(text, length, Platform::kWcErrInvalidChars); }

std::string LenientUtf8(const char16_t* text, size_t length) { return Utf8(text, length, 0); }

CString WideFromUtf8(const char* text) {
  const int needed = Platform::MultiByteToWideChar(Platform::kCodePageUtf8, 0, text, -1, nullptr, 0);
  // needed counts the terminator, so empty input gives 1 and a failure gives 0, and both return an
  // empty CString.
  if (needed <= 1) return CString();
  std::u16string wide(static_cast<size_t>(needed), u'\0');
  Platform::MultiByteToWideChar(Platform::kCodePageUtf8, 0, text, -1, wide.data(), needed);
  wide.resize(static_cast<size_t>(needed - 1));
  return CString(std::move(wide));
}

}  // namespace secure
