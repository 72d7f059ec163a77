// The nil-pointer error: one text, raised with the code of the site that
// found the missing object.
#pragma once

#include <cstdint>

#include "engine/core/errors/exception.h"

namespace roz {

inline constexpr const char* kNilPointerMessage = "Nil pointer occured";

[[noreturn]] inline void ThrowNilPointer(int32_t native_code) { throw EABSException(native_code, kNilPointerMessage); }

// Returns *pointer, or raises the nil-pointer error with `native_code`.
template <typename T>
T& NotNil(T* pointer, int32_t native_code) {
  if (pointer == nullptr) ThrowNilPointer(native_code);
  return *pointer;
}

}  // namespace roz
