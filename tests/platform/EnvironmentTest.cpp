// Environment variables through the platform layer.
#include <gtest/gtest.h>

#include "owutils/Environment.h"
#include "platform/Errors.h"

using namespace Platform;

TEST(Environment, SetGetAndRemoveWithTheWin32SizeProtocol) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"OWUTILS_TEST_VAR", u"Grüße"));
  // "Grüße" is five UTF-16 units, so with its terminator it needs 6. A null buffer of size 0 only
  // asks for that size.
  EXPECT_EQ(GetEnvironmentVariableW(u"OWUTILS_TEST_VAR", nullptr, 0), 6u);  // needed, with terminator
  char16_t small[3];
  // A buffer that is too small gets the needed size, 6, again rather than a partial copy.
  EXPECT_EQ(GetEnvironmentVariableW(u"OWUTILS_TEST_VAR", small, 3), 6u);
  char16_t buffer[6];
  // With room for all six units, the call returns the copied length without the terminator, which
  // is 5.
  EXPECT_EQ(GetEnvironmentVariableW(u"OWUTILS_TEST_VAR", buffer, 6), 5u);
  EXPECT_EQ(std::u16string(buffer), u"Grüße");
  ASSERT_TRUE(SetEnvironmentVariableW(u"OWUTILS_TEST_VAR", nullptr));
  EXPECT_EQ(GetEnvironmentVariableW(u"OWUTILS_TEST_VAR", buffer, 6), 0u);
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  // A name containing '=' and an empty name are both refused. Only the empty name's error code is
  // checked.
  EXPECT_FALSE(SetEnvironmentVariableW(u"A=B", u"x"));
  EXPECT_FALSE(SetEnvironmentVariableW(u"", u"x"));
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
