// Test support: the exception of class E that a call throws, so that a test can check its
// fields; any other outcome fails the test (and, for Caught, ends it).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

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

// Expects `body` to throw E and hands the exception to `check`.
template <class E, class Body, class Check>
void ExpectThrow(Body&& body, Check&& check) {
  auto e = Caught<E>(std::forward<Body>(body));
  check(e);
}

// Expects `body` to fail a precondition on `expression`.
template <class Body>
void ExpectPrecondition(Body&& body, const char16_t* expression) {
  ExpectThrow<LumoException::PreconditionFailed0>(std::forward<Body>(body), [&](auto& e) {
    EXPECT_EQ(Narrow(e.m_expression), Narrow(expression));
  });
}

}  // namespace OwTest
