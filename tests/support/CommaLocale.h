// Test support: a C library numeric locale whose decimal point is a comma, for checking that
// texts meant to be locale-free stay so after a client's setlocale(LC_NUMERIC, ...).
#pragma once

#include <string>

namespace OwTest {

// Switches LC_NUMERIC to a locale with a decimal comma for its lifetime, then back. It takes an
// installed one (de_DE, ru_RU, fr_FR...) when there is one, else compiles a minimal one with
// localedef into the sandbox and points LOCPATH at it. Active() is false when neither works;
// Reason() then says why (for GTEST_SKIP).
class ScopedCommaLocale {
 public:
  ScopedCommaLocale();
  ~ScopedCommaLocale();
  ScopedCommaLocale(const ScopedCommaLocale&) = delete;
  ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

  bool Active() const { return m_active; }
  const std::string& Reason() const { return m_reason; }

 private:
  std::string m_saved;
  std::string m_savedLocPath;
  bool m_hadLocPath = false;
  bool m_active = false;
  std::string m_reason;
};

}  // namespace OwTest
