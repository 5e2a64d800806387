// Test support for the Windows build: the few C-library calls of POSIX that the tests use to
// arrange their environment, over the Microsoft C runtime. Included in every test source of the
// Windows build (tests/CMakeLists.txt); the library itself never uses them.
#pragma once

#include <direct.h>
#include <stdlib.h>
#include <string.h>

#include <random>

// setenv/unsetenv: _putenv_s changes the runtime's copy and the process environment both, so
// the library (which reads the process environment) sees the change.
inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name) != nullptr) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}
inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

// mkdtemp: replaces the trailing XXXXXX with random characters and creates the folder.
inline char* mkdtemp(char* pattern) {
  const size_t length = strlen(pattern);
  if (length < 6 || strcmp(pattern + length - 6, "XXXXXX") != 0) return nullptr;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = length - 6; i < length; ++i) pattern[i] = kLetters[device() % (sizeof kLetters - 1)];
    if (_mkdir(pattern) == 0) return pattern;
  }
  return nullptr;
}
