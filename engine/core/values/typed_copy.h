// CopyTypedValue: one raw value of a base type copied into a new block of
// the engine memory manager.
#pragma once

#include <cstdint>

#include "engine/core/values/data_types.h"
#include "engine/core/memory/memory_manager.h"

namespace roz {

struct TypedValueCopy {
  MemBlock Block;    // owned by the caller
  int32_t Size = 0;  // bytes in Block
};

// For the string base types the source points at the characters, ended by
// one 0 byte (CHAR, STRING) or one 0 UTF-16 unit (WIDECHAR, WIDESTRING); the
// copy takes the terminator along. For every other base type it points at
// the value itself and GetBaseTypeSize(type, 0) bytes are copied. The source
// need not be aligned. Failures to allocate (memory limit, unknown type)
// pass unchanged.
TypedValueCopy CopyTypedValue(TABSBaseType type, const void* source);

}  // namespace roz
