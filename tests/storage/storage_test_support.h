// Shared helpers of the storage tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/errors/exception.h"

namespace roz::test {

// The action raises the engine error with this code and text (the message
// carries the code after the text).
inline void ExpectEngineError(const std::function<void()>& action, int32_t code, const std::string& text) {
  try {
    action();
    ADD_FAILURE() << "no error, expected " << code;
  } catch (const EABSException& error) {
    EXPECT_EQ(error.NativeError(), code);
    EXPECT_EQ(error.Message(), text + " - Native error: " + std::to_string(code));
  }
}

}  // namespace roz::test
