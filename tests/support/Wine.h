// Test support: whether the test runs under Wine (ntdll exports wine_get_version). Wine only
// stubs some services (its event log accepts reports and records nothing); the tests of those
// skip there, giving the reason.
#pragma once

namespace OwTest {

bool RunningUnderWine();

}  // namespace OwTest
