// Small helpers through which the schema definitions read and write their
// stored forms: one little-endian number per call, each with its own
// native code, and the checks that refuse a damaged length or count before
// anything is allocated or read.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/streams/stream.h"

namespace roz::definition_stream {

template <typename T>
void Write(TABSStream& stream, T value, int32_t native_code) {
  uint8_t bytes[sizeof(T)];
  StoreLE<T>(bytes, value);
  WriteStreamBuffer(bytes, sizeof(T), stream, native_code);
}

template <typename T>
T Read(TABSStream& stream, int32_t native_code) {
  uint8_t bytes[sizeof(T)];
  ReadStreamBuffer(bytes, sizeof(T), stream, native_code);
  return LoadLE<T>(bytes);
}

inline int64_t BytesLeft(TABSStream& stream) { return stream.Size() - stream.Position(); }

// A stored length, count or code that no sound writer produces.
[[noreturn]] inline void ThrowDamaged(int32_t native_code, std::string_view what, int64_t value) {
  throw EABSException(native_code, "Damaged metadata: invalid %s %d", {what, value});
}

// Refuses a stored count that is negative or that cannot fit in what the
// stream still holds, each item taking at least min_item_size bytes.
inline void CheckCount(TABSStream& stream, int32_t count, int32_t min_item_size, int32_t native_code,
                       std::string_view what) {
  if (count < 0 || static_cast<int64_t>(count) * min_item_size > BytesLeft(stream)) {
    ThrowDamaged(native_code, what, count);
  }
}

}  // namespace roz::definition_stream
