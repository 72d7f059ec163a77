// The cursor's restrictions as one range of whole-number keys of its own
// index (without any: the whole index), for a reader that walks the
// index's entries itself.
#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/schema/field_def.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/kept_search.h"
#include "engine/storage/table/search_plan.h"
#include "engine/storage/table/table_data.h"
#include "engine/storage/table/table_search.h"
#include "engine/storage/table/table_search_shared.h"

namespace roz {

using namespace table_search;

namespace {

// The values a signed whole-number field holds; false for other types.
bool WholeNumberLimits(TABSBaseType type, int64_t& least, int64_t& most) {
  switch (type) {
    case btSmallInt:
      least = std::numeric_limits<int16_t>::min();
      most = std::numeric_limits<int16_t>::max();
      return true;
    case btInteger:
      least = std::numeric_limits<int32_t>::min();
      most = std::numeric_limits<int32_t>::max();
      return true;
    case btLargeInt:
      least = std::numeric_limits<int64_t>::min();
      most = std::numeric_limits<int64_t>::max();
      return true;
    default: return false;
  }
}

int64_t ReadWholeNumber(const uint8_t* at, TABSBaseType type) {
  switch (type) {
    case btSmallInt: {
      int16_t value = 0;
      std::memcpy(&value, at, sizeof value);
      return value;
    }
    case btInteger: {
      int32_t value = 0;
      std::memcpy(&value, at, sizeof value);
      return value;
    }
    default: {
      int64_t value = 0;
      std::memcpy(&value, at, sizeof value);
      return value;
    }
  }
}

// The same bound in the order of the values: a descending column's index
// order runs the other way.
Kind InValueOrder(Kind kind, bool descending) {
  if (!descending) return kind;
  switch (kind) {
    case Kind::Less: return Kind::Greater;
    case Kind::LessOrEqual: return Kind::GreaterOrEqual;
    case Kind::Greater: return Kind::Less;
    case Kind::GreaterOrEqual: return Kind::LessOrEqual;
    default: return kind;
  }
}

}  // namespace

bool TABSTableSearch::OwnIndexKeyRange(TABSWholeNumberKeyRange& range) {
  TABSTableData::LockGuard lock(table_);
  // A cursor range keeps its null keys, and positioned moves count a key
  // once: neither is a plain range of entries.
  if (cursor_.IsRangeSet() || cursor_.FilterCallback || cursor_.IndexFieldCount > 0 || cursor_.IndexID == -1 ||
      !table_.IndexManager || !table_.FieldManager) {
    return false;
  }
  const TABSIndexDef* def = table_.IndexManager->IndexDefs.FindByObjectID(cursor_.IndexID);
  if (def == nullptr || def->GetColumnCount() < 1) return false;
  const TABSIndexColumn& column = def->GetColumn(0);
  const TABSFieldDefs& fields = table_.FieldManager->FieldDefs;
  const int32_t field_no = fields.IndexOfName(column.FieldName.str());
  if (field_no < 0) return false;
  const TABSFieldDef& field = fields.GetItem(field_no);
  int64_t low = 0;
  int64_t high = 0;
  if (!WholeNumberLimits(field.BaseFieldType, low, high)) return false;
  const bool descending = column.Descending != 0;
  if (!cursor_.HasScanRestrictions()) {
    range = {low, high, descending, true};
    return true;
  }
  TABSKeptSearch plan;
  int32_t a = -1;
  int32_t b = -1;
  if (!TABSSearchPlanner(table_, cursor_).PlanKept(plan, TBitSearch::First, a, b, TABSRangeChoice::AnsweringAll) ||
      a < 0) {
    return false;
  }
  // Nulls lie at the low end of the values (first in an ascending index,
  // last in a descending one): a lower bound, or one past the nulls, keeps
  // them out.
  bool nulls_out = false;
  for (const int32_t at : {a, b}) {
    if (at < 0) continue;
    const TABSScanSearchCondition& condition = plan.Conditions[at];
    if (condition.IndexID != cursor_.IndexID || condition.IsMultiRange() || condition.KeyFieldCount != 1 ||
        condition.Partial || condition.MatchesNothing || condition.KeyBuffer() == nullptr ||
        condition.KeyBufferSize() < field.BufferOffset + field.DataSize) {
      return false;
    }
    const Kind kind = InValueOrder(condition.Kind, descending);
    if (GetBit(field_no, condition.KeyBuffer())) {
      // Past the nulls: every key that is a number.
      if (kind != Kind::Greater) return false;
      nulls_out = true;
      continue;
    }
    const int64_t key = ReadWholeNumber(condition.KeyBuffer() + field.BufferOffset, field.BaseFieldType);
    switch (kind) {
      case Kind::Equal:
        low = std::max(low, key);
        high = std::min(high, key);
        nulls_out = true;
        break;
      case Kind::GreaterOrEqual:
        low = std::max(low, key);
        nulls_out = true;
        break;
      case Kind::Greater:
        if (key == std::numeric_limits<int64_t>::max()) return false;
        low = std::max(low, key + 1);
        nulls_out = true;
        break;
      case Kind::LessOrEqual: high = std::min(high, key); break;
      case Kind::Less:
        if (key == std::numeric_limits<int64_t>::min()) return false;
        high = std::min(high, key - 1);
        break;
      default: return false;
    }
  }
  if (!nulls_out) return false;
  range = {low, high, descending, false};
  return true;
}

}  // namespace roz
