// Error codes the B-tree record index raises, by what it was doing; the
// integrity codes it shares with the page code are in btree_codes.h.
#pragma once

#include <cstdint>

namespace roz::btree_record_index_codes {

inline constexpr int32_t kReadRecordIDCode = 20068;
// An index whose pages hold too few entries for splits to end.
inline constexpr int32_t kKeyTooLargeCode = 20310;
inline constexpr int32_t kDuplicateOnBuildCode = 30790;

// Building the key reference.
inline constexpr int32_t kNoFieldManagerCode = 20044;
inline constexpr int32_t kUnknownIndexFieldCode = 20043;
inline constexpr int32_t kBlobIndexFieldCode = 20295;

// A tree without its root page, by the routine that needed it.
inline constexpr int32_t kNoRootForDropCode = 20119;
inline constexpr int32_t kNoRootForEmptyCode = 20120;
inline constexpr int32_t kNoRootForFirstCode = 20121;
inline constexpr int32_t kNoRootForLastCode = 20122;
inline constexpr int32_t kNoRootForKeyChangeCode = 20127;
inline constexpr int32_t kNoRootForReadCode = 20123;
inline constexpr int32_t kNoRootForKeySearchCode = 20293;
inline constexpr int32_t kNoRootForLocateCode = 20124;
inline constexpr int32_t kNoRootForEstimateCode = 20125;
inline constexpr int32_t kNoRootForUniqueCheckCode = 20126;

inline constexpr int32_t kNoPageManagerCode = 20058;
inline constexpr int32_t kNoConditionCode = 20058;
inline constexpr int32_t kNoRecordManagerCode = 10015;
inline constexpr int32_t kDeleteEntryNotFoundCode = 20027;
inline constexpr int32_t kUpdateEntryNotFoundCode = 20250;
inline constexpr int32_t kCurrentModeCode = 20053;
inline constexpr int32_t kEmptyIndexRecNoCode = 20074;
inline constexpr int32_t kRecNoPastCountCode = 20075;
inline constexpr int32_t kForeignSearchStateCode = 20077;
inline constexpr int32_t kSearchRestartedCode = 20078;

}  // namespace roz::btree_record_index_codes
