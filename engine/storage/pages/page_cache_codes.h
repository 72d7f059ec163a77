// Error codes the page cache (TABSPageManager) raises on misuse by its
// callers, on a page read of the wrong type and on a failed spill read.
#pragma once

#include <cstdint>

namespace roz::page_cache_codes {

inline constexpr int32_t kInvalidPageNoCode = 20064;
inline constexpr int32_t kInvalidDirtyPageCode = 20085;
inline constexpr int32_t kWritePinnedPageCode = 20086;
inline constexpr int32_t kRollbackCleanPageCode = 20087;
inline constexpr int32_t kRemovePinnedPageCode = 20088;
inline constexpr int32_t kChangedByOtherSessionCode = 20089;
inline constexpr int32_t kPinnedByOtherSessionCode = 20090;
inline constexpr int32_t kUncommittedPagesCode = 20097;
inline constexpr int32_t kPagesStillPinnedCode = 20152;
inline constexpr int32_t kWrongPageTypeCode = 20153;
inline constexpr int32_t kInvalidSessionCode = 20186;
inline constexpr int32_t kSpillReadCode = 30810;

}  // namespace roz::page_cache_codes
