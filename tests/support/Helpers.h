// Test support shared by the test folders: native files for arranging and checking, environment
// variables held for one scope (thrown exceptions: Expect.h; debugger output: OutputCapture.h).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "owutils/CString.h"
#include "support/Expect.h"
#include "support/TestEnvironment.h"

namespace OwTest {

// A fresh folder on drive C of the test environment, by native path and by drive path.
struct DriveFolder {
  DriveFolder() {
    static std::atomic<int> counter{0};
    name = "folder" + std::to_string(counter++);
    native = SandboxDirectory() + "/drive-c/" + name;
    std::filesystem::create_directories(native);
    path = CString(u"C:\\") + CString(Widen(name));
  }
  CString operator/(const char16_t* child) const { return path + u"\\" + child; }
  std::string Native(const std::string& child) const { return native + "/" + child; }
  std::string name, native;
  CString path;
};

// Writes a native file, making its folders as needed, and returns its path.
inline std::string WriteFile(const std::string& path, const std::string& content) {
  const auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream(path, std::ios::binary) << content;
  return path;
}
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets or removes environment variables for the life of the object, then restores them.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const char* name, const std::string& value) { Set(name, value.c_str()); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (const auto& [name, value] : m_saved) Put(name.c_str(), value ? value->c_str() : nullptr);
  }
  void Set(const char* name, const char* value) {  // null value: unset
    if (m_saved.find(name) == m_saved.end()) {
      const char* old = std::getenv(name);
      m_saved[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    Put(name, value);
  }
  // Clears the locale variables, so that only what a test sets counts.
  void ClearLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_TIME", "LANG", "LANGUAGE"}) Set(name, nullptr);
  }

 private:
  static void Put(const char* name, const char* value) {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  std::map<std::string, std::optional<std::string>> m_saved;
};

}  // namespace OwTest
