// What the parts of the table search share (table_search.cpp,
// search_plan.cpp, table_navigation.cpp): directions and bounds, the
// scratch buffers, the session and index a search works in, and the codes
// more than one of them raises.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/scan_condition.h"
#include "engine/core/memory/memory_manager.h"

namespace roz {

class TABSCursor;
class TABSIndex;
class TABSTableData;

namespace table_search {

using Kind = TABSSearchConditionKind;

inline constexpr int32_t kNoIndexManagerCode = 10380;
inline constexpr int32_t kNoKeyIndexCode = 20258;
inline constexpr const char* kNoKeyIndexText =
    "No active index is set for Key search. Set Table.IndexName to the index on search fields.";
inline constexpr int32_t kNoConditionIndexCode = 20273;
inline constexpr int32_t kRecordNotInIndexCode = 20253;

inline bool IsForward(TBitSearch direction) {
  return direction == TBitSearch::First || direction == TBitSearch::Next;
}
inline bool IsFromEnd(TBitSearch direction) {
  return direction == TBitSearch::First || direction == TBitSearch::Last;
}
inline bool IsLower(Kind kind) { return kind == Kind::Greater || kind == Kind::GreaterOrEqual; }
inline bool IsUpper(Kind kind) { return kind == Kind::Less || kind == Kind::LessOrEqual; }

// A record buffer of the memory manager, freed at the end of its scope.
inline MemBlock NewBuffer(int32_t size) { return MakeMemBlock(std::max(size, 1)); }

int32_t SessionOf(const TABSCursor& cursor);
// A key buffer is laid out as a record buffer; it is never read beyond the
// table's record buffer size.
int32_t KeyBufferSize(const TABSTableData& table, int32_t cursor_size);
// 10380 without an index manager.
TABSIndex& IndexOf(TABSTableData& table, int32_t index_id);
// An equality on every column of a unique index, with no null: one entry
// at most.
bool KeySelectsAtMostOne(const TABSTableData& table, const TABSScanSearchCondition& condition);

}  // namespace table_search

}  // namespace roz
