// CompareTypedValues: the engine's one comparison of two typed values, used
// by index keys, searches, sorting and the SQL comparison operators.
#pragma once

#include <cstdint>

#include "engine/core/values/data_types.h"
#include "platform/text/collation.h"

namespace roz {

// One operand: its bytes in the in-memory form of its type and their count
// (-1 when unknown, which only terminated texts and fixed-width types may
// use).
struct TypedValueRef {
  const void* Data = nullptr;
  int32_t Size = -1;
  TABSBaseType Type = btUnknown;
  bool Null = false;
};

// Result codes of CompareTypedValues.
inline constexpr uint8_t kCompareEqual = 0;
inline constexpr uint8_t kCompareLess = 1;
inline constexpr uint8_t kCompareGreater = 2;
inline constexpr uint8_t kCompareFirstNull = 3;
inline constexpr uint8_t kCompareSecondNull = 4;
inline constexpr uint8_t kCompareBothNull = 5;

// Compares in the comparison common type of the two. A length other than -1
// compares texts over at most that many bytes (8-bit, cut at a character
// boundary) or UTF-16 units.
uint8_t CompareTypedValues(const TypedValueRef& first, const TypedValueRef& second, int32_t length,
                           platform::CaseSensitivity case_sensitivity);

// -1, 0 or 1; a null sorts before every value and two nulls are equal.
int CompareTypedValuesSigned(const TypedValueRef& first, const TypedValueRef& second, int32_t length,
                             platform::CaseSensitivity case_sensitivity);

}  // namespace roz
