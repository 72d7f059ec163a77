// The one pair of little-endian load and store helpers. Every stored number
// goes through them; nothing casts a pointer to unaligned data.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace roz {

static_assert(std::endian::native == std::endian::little, "the engine targets x86-64 only");

template <typename T>
  requires std::is_trivially_copyable_v<T>
inline T LoadLE(const void* source) {
  T value;
  std::memcpy(&value, source, sizeof(T));
  return value;
}

template <typename T>
  requires std::is_trivially_copyable_v<T>
inline void StoreLE(void* target, T value) {
  std::memcpy(target, &value, sizeof(T));
}

}  // namespace roz
