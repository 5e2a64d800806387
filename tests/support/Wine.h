// Test support: whether the test runs under Wine (ntdll exports wine_get_version). Wine only
// stubs some services (its event log accepts reports and records nothing); the tests of those
// skip there, giving the reason.
#pragma once

namespace OwTest {

bool RunningUnderWine();

// Whether the library runs on its Windows backend (real Windows or Wine): where the platform
// contract leaves a detail to the system, the tests expect the system's own answer there.
bool RunningOnWindows();

}  // namespace OwTest
