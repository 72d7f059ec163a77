// Typed copies of raw values into memory-manager blocks.
#include "engine/core/values/typed_copy.h"

#include <cstring>

namespace roz {

namespace {

// Bytes of a 0-terminated text, terminator included. UTF-16 units are read
// bytewise, as a record buffer gives no alignment.
int64_t TerminatedSize(TABSBaseType type, const void* source) {
  const auto* bytes = static_cast<const uint8_t*>(source);
  if (!IsWideStringBaseType(type)) return static_cast<int64_t>(std::strlen(reinterpret_cast<const char*>(bytes))) + 1;
  int64_t units = 0;
  while (bytes[units * 2] != 0 || bytes[units * 2 + 1] != 0) ++units;
  return (units + 1) * 2;
}

}  // namespace

TypedValueCopy CopyTypedValue(TABSBaseType type, const void* source) {
  int64_t size = IsStringBaseType(type) ? TerminatedSize(type, source) : GetBaseTypeSize(type, 0);
  // An allocation failure reaches the caller: a value that silently stayed
  // without a block would read as NULL.
  TypedValueCopy copy{MakeMemBlock(size), static_cast<int32_t>(size)};
  std::memcpy(copy.Block.get(), source, static_cast<size_t>(size));
  return copy;
}

}  // namespace roz
