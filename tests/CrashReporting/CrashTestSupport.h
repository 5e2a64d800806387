// Helpers of the crash-reporting tests: the test component's call log and a callback.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/OutputCapture.h"

namespace CrashTest {

// Points the test component's log at a fresh file and clears its answers.
class ComponentLog {
 public:
  ComponentLog() : m_path(OwTest::MakeTempDirectory("crash") + "/calls.log") {
    setenv("OWTEST_CRASHRPT_LOG", m_path.c_str(), 1);
    unsetenv("OWTEST_CRASHRPT_INSTALL_RESULT");
    unsetenv("OWTEST_CRASHRPT_ERROR");
    unsetenv("OWTEST_CRASHRPT_PROPERTY_RESULT");
  }
  ~ComponentLog() { unsetenv("OWTEST_CRASHRPT_LOG"); }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::ifstream file(m_path);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::string m_path;
};

inline int TestCallback(void*) { return 42; }

}  // namespace CrashTest
