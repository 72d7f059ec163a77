// What bounds the execution of a plan: the most rows one result table may
// hold.
#pragma once

#include <cstdint>

namespace roz {

// The most rows one result table may hold; the row past it raises 30788.
// 0 (the program's setting): no limit. Tests and fuzzers set it so that a
// large cross product ends instead of filling the disk.
inline constexpr int32_t kResultRowLimitCode = 30788;
void SetResultRowLimit(int64_t rows) noexcept;
int64_t ResultRowLimit() noexcept;

}  // namespace roz
