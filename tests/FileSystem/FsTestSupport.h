// Helpers for the file-system tests: folders on drive C (mapped into the sandbox by the test
// support), native file access for arranging and checking, and what a thrown exception wraps.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "owutils/CString.h"
#include "owutils/Exceptions.h"
#include "support/Expect.h"
#include "support/Helpers.h"

namespace FsTest {

using OwTest::Caught;
using OwTest::ReadFile;
using OwTest::WriteFile;

using Folder = OwTest::DriveFolder;

inline bool NativeExists(const std::string& native) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(native, ec));
}

inline std::string Text(const LumoException::Exception& e) { return OwTest::Narrow(e.GetMessage()); }

// The type name of the exception's cause ("" without one).
inline std::string CauseName(const LumoException::Exception& e) {
  return e.GetCause() != nullptr ? OwTest::Narrow(e.GetCause()->GetType().name) : "";
}

// The platform error of the exception's cause (-1 when it carries none).
inline int CauseError(const LumoException::Exception& e) {
  if (const auto* w = dynamic_cast<const LumoException::Win32Error*>(e.GetCause())) return w->m_error;
  if (const auto* w = dynamic_cast<const LumoException::Win32ErrorCode*>(e.GetCause())) return w->m_error;
  return -1;
}

}  // namespace FsTest
