// Test support: the exception of class E that a call throws, so that a test can check its
// fields; any other outcome fails the test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "owutils/Exceptions.h"
#include "support/TestEnvironment.h"

namespace OwTest {

template <class E>
E Caught(const std::function<void()>& call) {
  try {
    call();
  } catch (E& e) {
    return std::move(e);
  } catch (...) {
    std::string what = "not of the library";
    try {
      throw;
    } catch (LumoException::Exception& e) {
      what = Narrow(e.ToString());
    } catch (...) {
    }
    ADD_FAILURE() << "another exception: " << what;
  }
  ADD_FAILURE() << "no exception";
  throw std::runtime_error("no exception");
}

}  // namespace OwTest
