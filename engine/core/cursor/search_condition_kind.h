// The kinds of an index search condition: how the keys sought relate to the
// key of the condition. The values are those the B-tree search takes.
#pragma once

#include <cstdint>

namespace roz {

enum class TABSSearchConditionKind : uint8_t {
  None = 0,
  Equal = 1,
  Less = 2,
  Greater = 3,
  LessOrEqual = 4,
  GreaterOrEqual = 5,
};

}  // namespace roz
