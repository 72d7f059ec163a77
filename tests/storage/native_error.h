// The native code a callable raises as EABSException, or 0 when it raises
// nothing (any other exception fails the test).
#pragma once

#include <gtest/gtest.h>

#include "engine/core/errors/exception.h"

namespace roz::test {

template <typename F>
int32_t NativeErrorOf(F&& call) {
  try {
    call();
  } catch (const EABSException& error) {
    return error.NativeError();
  }
  return 0;
}

}  // namespace roz::test
