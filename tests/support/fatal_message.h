#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "panic.h"

namespace corvane {

// Runs `body`, expecting a fatal error, and returns its message.
template <class F>
std::string fatal_message(F&& body) {
  testing::internal::CaptureStderr();
  std::string message;
  try {
    body();
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalError& e) {
    message = e.what();
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("Panic: ")) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  return message;
}

}  // namespace corvane
