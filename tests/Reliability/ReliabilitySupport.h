// Helpers of the file tests: files in the sandbox seen both natively and as library paths, byte
// patterns, and a capture of what the library reports.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "owutils/CString.h"
#include "owutils/Paths.h"
#include "support/OutputCapture.h"
#include "support/TestEnvironment.h"

namespace OwTest {

using Bytes = std::vector<unsigned char>;

inline Bytes Pattern(size_t size, unsigned seed = 1) {
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(i * 131 + i / 251 + seed * 17);
  return data;
}

inline void WriteNative(const std::string& native, const Bytes& data) {
  std::filesystem::create_directories(std::filesystem::path(native).parent_path());
  std::ofstream(native, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// The whole file at once (empty when it cannot be read).
inline Bytes ReadNative(const std::string& native) {
  std::error_code error;
  const auto size = std::filesystem::file_size(native, error);
  Bytes data(error ? 0 : static_cast<size_t>(size));
  std::ifstream(native, std::ios::binary).read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return data;
}

// The library's form of a native path.
inline CString LibraryPath(const std::string& native) { return Paths::FromNativePath(CString(Widen(native))); }

}  // namespace OwTest
