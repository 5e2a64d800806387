// Test support: whether the test runs under Wine (ntdll exports wine_get_version). Wine only
// stubs some services (its event log accepts reports and records nothing); the tests of those
// skip there, giving the reason.
#pragma once

#include <string>

#include "owutils/WinTypes.h"

namespace OwTest {

bool RunningUnderWine();

// Whether the library runs on its Windows backend (real Windows or Wine): where the platform
// contract leaves a detail to the system, the tests expect the system's own answer there.
bool RunningOnWindows();

// The system's text of error `code` without its line break: `windowsText`, as Windows (and the
// POSIX backend) words it, except under Wine, whose wording differs ("Access denied.").
std::string SystemText(DWORD code, const std::string& windowsText);

}  // namespace OwTest
