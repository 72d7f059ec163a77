// The table data's navigation and search engine.
#include "engine/storage/table/table_search.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/core/cursor/base_session.h"
#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/cursor/index_position_cache.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/core/services/sql_services.h"
#include "engine/storage/table/index_key_path.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/table/record_bitmap.h"
#include "engine/storage/table/table_data.h"

namespace roz {

namespace {

using Kind = TABSSearchConditionKind;

// Managers and buffers the search cannot do without.
constexpr int32_t kNoIndexManagerCode = 10380;
constexpr int32_t kNoRecordManagerCode = 10015;
constexpr int32_t kNoRecordBufferCode = 10016;
constexpr int32_t kNoFieldsCode = 10131;

constexpr int32_t kNoKeyIndexCode = 20258;
constexpr const char* kNoKeyIndexText =
    "No active index is set for Key search. Set Table.IndexName to the index on search fields.";
constexpr int32_t kNoConditionIndexCode = 20273;
constexpr int32_t kRecordNotInIndexCode = 20253;
constexpr int32_t kBadConditionNoCode = 10382;

// A record whose place in the cursor's index cannot be found.
constexpr int32_t kCurrentUnreadableCode = 10387;
constexpr int32_t kCurrentNotInIndexCode = 10386;
constexpr int32_t kMatchUnplacedCode = 10432;
constexpr int32_t kMatchMisplacedCode = 10414;

bool IsForward(TBitSearch direction) { return direction == TBitSearch::First || direction == TBitSearch::Next; }
bool IsFromEnd(TBitSearch direction) { return direction == TBitSearch::First || direction == TBitSearch::Last; }
bool IsLower(Kind kind) { return kind == Kind::Greater || kind == Kind::GreaterOrEqual; }
bool IsUpper(Kind kind) { return kind == Kind::Less || kind == Kind::LessOrEqual; }

bool MeetsKind(Kind kind, int32_t c) {
  switch (kind) {
    case Kind::Equal: return c == 0;
    case Kind::Less: return c < 0;
    case Kind::Greater: return c > 0;
    case Kind::LessOrEqual: return c <= 0;
    case Kind::GreaterOrEqual: return c >= 0;
    default: return false;
  }
}

// What merging c into r gives.
enum class MergeResult : uint8_t { Empty, KeepR, TakeC, Fewer, More, MoreAsEqual, Both };

MergeResult MergeCell(Kind r, Kind c, int32_t cmp, int32_t r_count, int32_t c_count) {
  const int32_t larger = std::max(r_count, c_count);
  const int32_t smaller = std::min(r_count, c_count);
  const bool r_larger = r_count == larger;
  const bool c_larger = c_count == larger;
  const bool r_smaller = r_count == smaller;
  const bool c_smaller = c_count == smaller;
  const bool equal_counts = r_count == c_count;
  using M = MergeResult;
  switch (r) {
    case Kind::Equal:
      switch (c) {
        case Kind::Equal: return cmp != 0 ? M::Empty : M::More;
        case Kind::Less: return cmp >= 0 ? M::Empty : M::KeepR;
        case Kind::Greater: return cmp <= 0 ? M::Empty : M::KeepR;
        case Kind::LessOrEqual: return cmp > 0 ? M::Empty : cmp < 0 ? M::KeepR : r_larger ? M::KeepR : M::Both;
        case Kind::GreaterOrEqual: return cmp < 0 ? M::Empty : cmp > 0 ? M::KeepR : r_larger ? M::KeepR : M::Both;
        default: return M::Both;
      }
    case Kind::Less:
      switch (c) {
        case Kind::Equal: return cmp <= 0 ? M::Empty : M::TakeC;
        case Kind::Less: return cmp < 0 ? M::KeepR : cmp == 0 ? M::Fewer : M::TakeC;
        case Kind::Greater: return cmp <= 0 ? M::Empty : M::Both;
        case Kind::LessOrEqual: return cmp <= 0 ? M::KeepR : M::TakeC;
        case Kind::GreaterOrEqual: return cmp < 0 || (cmp == 0 && r_smaller) ? M::Empty : M::Both;
        default: return M::Both;
      }
    case Kind::Greater:
      switch (c) {
        case Kind::Equal: return cmp >= 0 ? M::Empty : M::TakeC;
        case Kind::Less: return cmp >= 0 ? M::Empty : M::Both;
        case Kind::Greater: return cmp > 0 ? M::KeepR : cmp == 0 ? M::Fewer : M::TakeC;
        case Kind::LessOrEqual: return cmp > 0 || (cmp == 0 && r_smaller) ? M::Empty : M::Both;
        case Kind::GreaterOrEqual: return cmp >= 0 ? M::KeepR : M::TakeC;
        default: return M::Both;
      }
    case Kind::LessOrEqual:
      switch (c) {
        case Kind::Equal: return cmp < 0 ? M::Empty : cmp > 0 ? M::TakeC : c_larger ? M::TakeC : M::Both;
        // Equal keys: the strict bound is the tighter one.
        case Kind::Less: return cmp < 0 ? M::KeepR : M::TakeC;
        case Kind::Greater: return cmp < 0 || (cmp == 0 && c_smaller) ? M::Empty : M::Both;
        case Kind::LessOrEqual: return cmp < 0 ? M::KeepR : cmp == 0 ? M::More : M::TakeC;
        case Kind::GreaterOrEqual: return cmp < 0 ? M::Empty : cmp == 0 && equal_counts ? M::MoreAsEqual : M::Both;
        default: return M::Both;
      }
    case Kind::GreaterOrEqual:
      switch (c) {
        case Kind::Equal: return cmp > 0 ? M::Empty : cmp < 0 ? M::TakeC : c_larger ? M::TakeC : M::Both;
        case Kind::Less: return cmp > 0 || (cmp == 0 && c_smaller) ? M::Empty : M::Both;
        case Kind::Greater: return cmp > 0 ? M::KeepR : M::TakeC;
        case Kind::LessOrEqual: return cmp > 0 ? M::Empty : cmp == 0 && equal_counts ? M::MoreAsEqual : M::Both;
        case Kind::GreaterOrEqual: return cmp > 0 ? M::KeepR : cmp == 0 ? M::More : M::TakeC;
        default: return M::Both;
      }
    default: return M::Both;
  }
}

bool CanMergeConditions(const TABSScanSearchCondition& r, const TABSScanSearchCondition& c) {
  const auto strict = [](Kind kind) { return kind == Kind::Less || kind == Kind::Greater; };
  if (r.Kind == Kind::Equal && strict(c.Kind)) return r.KeyFieldCount >= c.KeyFieldCount;
  if (c.Kind == Kind::Equal && strict(r.Kind)) return c.KeyFieldCount >= r.KeyFieldCount;
  return true;
}

// A record buffer of the memory manager, freed at the end of its scope.
MemBlock NewBuffer(int32_t size) { return MakeMemBlock(std::max(size, 1)); }

}  // namespace

// One run of a scan: the conditions, the chosen pair and the scratch buffer.
struct TABSTableSearch::Scan {
  TABSScanSearchConditionArray& Conditions;
  int32_t A;
  int32_t B;
  TABSRecordBitmap* Bitmap;
  bool Build;
  TBitSearch Direction;
  MemBlock Scratch;
};

TABSTableSearch::TABSTableSearch(TABSTableData& table_data, TABSCursor& cursor)
    : table_(table_data), cursor_(cursor) {}

int32_t TABSTableSearch::KeyBufferSize(int32_t cursor_size) const {
  // A key buffer is laid out as a record buffer; it is never read beyond
  // the table's record buffer size.
  const int32_t record_size = table_.FieldManager ? table_.FieldManager->FieldDefs.GetRecordBufferSize() : 0;
  return std::max(cursor_size, record_size);
}

int32_t TABSTableSearch::SessionID() const {
  return cursor_.Session != nullptr ? cursor_.Session->SessionID : TABSBaseSession::kSystemSessionID;
}

TABSIndex& TABSTableSearch::Index(int32_t index_id) {
  return NotNil(table_.IndexManager.get(), kNoIndexManagerCode).GetIndex(index_id);
}

TABSRecordBitmap& TABSTableSearch::CursorBitmap() {
  auto* bitmap = dynamic_cast<TABSRecordBitmap*>(cursor_.RecordBitmap.get());
  if (bitmap == nullptr || &bitmap->TableData != &table_) {
    auto fresh = std::make_unique<TABSRecordBitmap>(&table_);
    bitmap = fresh.get();
    cursor_.RecordBitmap = std::move(fresh);
  }
  return *bitmap;
}

void TABSTableSearch::ReadRecord(TABSNavigationInfo& info) {
  if (!table_.RecordManager) ThrowNilPointer(kNoRecordManagerCode);
  if (!table_.IndexManager) ThrowNilPointer(kNoIndexManagerCode);
  if (info.Buffer == nullptr) ThrowNilPointer(kNoRecordBufferCode);
  if (info.IndexID != -1 && info.Mode != grmCurrent) {
    table_.IndexManager->GetRecordByIndex(SessionID(), info, table_.ChangeCount(), &cursor_.IndexPositionCache);
  } else {
    table_.RecordManager->GetRecordByMode(SessionID(), info);
  }
}

bool TABSTableSearch::ReadStored(RecordID record_id, uint8_t* buffer) {
  if (!table_.RecordManager) ThrowNilPointer(kNoRecordManagerCode);
  TABSNavigationInfo info;
  info.Mode = grmCurrent;
  info.Position = record_id;
  info.Buffer = buffer;
  table_.RecordManager->GetRecordByMode(SessionID(), info);
  return info.Result == grOK;
}

void TABSTableSearch::PrepareBitmap(TABSRecordBitmap& bitmap, int32_t index_id) {
  bitmap.Reset();
  bitmap.Stamp = table_.ChangeCount();
  bitmap.IndexPositions = index_id != -1;
}

// --- restrictions of the current record ----------------------------------------

bool TABSTableSearch::IsInRange() {
  if (!cursor_.IsRangeSet()) return true;
  TABSIndex& index = Index(cursor_.IndexID);
  if (cursor_.RangeStartKey != nullptr) {
    const int32_t c =
        index.CompareRecordKeys(cursor_.CurrentRecordBuffer, cursor_.RangeStartKey, cursor_.RangeStartKeyFieldCount);
    if (cursor_.RangeStartExclusive ? c <= 0 : c < 0) return false;
  }
  if (cursor_.RangeEndKey != nullptr) {
    const int32_t c =
        index.CompareRecordKeys(cursor_.CurrentRecordBuffer, cursor_.RangeEndKey, cursor_.RangeEndKeyFieldCount);
    if (cursor_.RangeEndExclusive ? c >= 0 : c > 0) return false;
  }
  return true;
}

bool TABSTableSearch::RecordPassesRestrictions() {
  if (!IsInRange()) return false;
  for (IExpression* expression : {cursor_.FilterExpression.get(), cursor_.ConditionExpression}) {
    if (expression == nullptr || expression->IsEmpty()) continue;
    expression->AssignRecordBuffer(cursor_.CurrentRecordBuffer, 0);
    if (!expression->GetBooleanValue()) return false;
  }
  if (cursor_.FilterCallback && !cursor_.FilterCallback(cursor_.CurrentRecordBuffer)) return false;
  return true;
}

// --- conditions -------------------------------------------------------------------

void TABSTableSearch::FillConditions(TABSScanSearchConditionArray& conditions, IExpression* expression,
                                     TBitSearch direction, const TABSScanSearchCondition* key_condition) {
  if (key_condition != nullptr) {
    if (key_condition->IndexID == -1) {
      throw EABSException(kNoKeyIndexCode, kNoKeyIndexText);
    }
    conditions.AddCopy(*key_condition);
  }
  for (IExpression* source : {expression, cursor_.FilterExpression.get(), cursor_.ConditionExpression}) {
    if (source != nullptr) conditions.AddCondition(source);
  }
  auto add_key = [&](uint8_t* key, int32_t size, Kind kind, int32_t field_count) {
    TABSScanSearchCondition condition(TKeyBufferOwnership::NotOwned);
    condition.BorrowKeyBuffer(key, size);
    condition.IndexID = cursor_.IndexID;
    condition.Kind = kind;
    condition.KeyFieldCount = field_count;
    conditions.AddCopy(condition);
  };
  if (cursor_.IsRangeSet() && cursor_.IndexID != -1) {
    if (cursor_.RangeStartKey != nullptr) {
      add_key(cursor_.RangeStartKey, KeyBufferSize(cursor_.DataSetRecordSize),
              cursor_.RangeStartExclusive ? Kind::Greater : Kind::GreaterOrEqual, cursor_.RangeStartKeyFieldCount);
    }
    if (cursor_.RangeEndKey != nullptr) {
      add_key(cursor_.RangeEndKey, KeyBufferSize(cursor_.DataSetRecordSize),
              cursor_.RangeEndExclusive ? Kind::Less : Kind::LessOrEqual, cursor_.RangeEndKeyFieldCount);
    }
  }
  // A positioned move passes over the records that share the current
  // leading values; it exists only while GetRecord holds their copy.
  if (cursor_.IndexFieldCount > 0 && cursor_.IndexID != -1 && !cursor_.Bof && !cursor_.Eof &&
      !IsFromEnd(direction) && cursor_.PositionRecordBuffer != nullptr) {
    add_key(cursor_.PositionRecordBuffer, KeyBufferSize(cursor_.RecordSize), IsForward(direction) ? Kind::Greater : Kind::Less,
            cursor_.IndexFieldCount);
  }
}

void TABSTableSearch::AddNullBounds(TABSScanSearchConditionArray& conditions) {
  // A comparison taken from an expression is false for a null, but nulls
  // sort first (last in a descending column): a range open toward them
  // gets a bound that excludes the null keys of its last column.
  const int32_t count = conditions.Count();
  for (int32_t i = 0; i < count; ++i) {
    const TABSScanSearchCondition& condition = conditions[i];
    if (condition.Expression != nullptr || condition.TakenNodes.empty() || condition.KeyFieldCount < 1 ||
        condition.KeyBuffer() == nullptr) {
      continue;
    }
    const TABSIndexDef* def = table_.IndexManager->IndexDefs.FindByObjectID(condition.IndexID);
    if (def == nullptr || condition.KeyFieldCount > def->GetColumnCount()) continue;
    const TABSIndexColumn& column = def->GetColumn(condition.KeyFieldCount - 1);
    const int32_t field_no = table_.FieldManager->FieldDefs.IndexOfName(column.FieldName.str());
    if (field_no < 0 || GetBit(field_no, condition.KeyBuffer())) continue;
    const bool descending = column.Descending != 0;
    const bool open_toward_nulls = descending ? IsLower(condition.Kind) : IsUpper(condition.Kind);
    if (!open_toward_nulls) continue;
    TABSScanSearchCondition bound;
    uint8_t* key = bound.AllocKeyBuffer(condition.KeyBufferSize());
    std::memcpy(key, condition.KeyBuffer(), static_cast<size_t>(condition.KeyBufferSize()));
    SetBit(true, field_no, key);
    bound.IndexID = condition.IndexID;
    bound.KeyFieldCount = condition.KeyFieldCount;
    bound.Kind = descending ? Kind::Less : Kind::Greater;
    conditions.AddCopy(bound);
  }
}

bool TABSTableSearch::CombineConditions(TABSScanSearchConditionArray& conditions) {
  TABSScanSearchConditionArray result;
  std::vector<int32_t> index_ids;
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    const TABSScanSearchCondition& condition = conditions[i];
    if (condition.Expression == nullptr &&
        std::find(index_ids.begin(), index_ids.end(), condition.IndexID) == index_ids.end()) {
      index_ids.push_back(condition.IndexID);
    }
  }
  for (int32_t index_id : index_ids) {
    TABSIndex& index = Index(index_id);
    const int32_t first_of_id = result.Count();
    for (int32_t i = 0; i < conditions.Count(); ++i) {
      const TABSScanSearchCondition& c = conditions[i];
      if (c.Expression != nullptr || c.IndexID != index_id) continue;
      // A list of keys is no range: it goes on as it is.
      if (!c.ListKeys.empty()) {
        result.AddCopy(c);
        continue;
      }
      bool merged = false;
      bool c_used = false;
      for (int32_t j = first_of_id; j < result.Count(); ++j) {
        TABSScanSearchCondition& r = result[j];
        if (!r.ListKeys.empty() || !CanMergeConditions(r, c)) continue;
        const int32_t n = std::min(r.KeyFieldCount, c.KeyFieldCount);
        const int32_t cmp = index.CompareRecordKeys(r.KeyBuffer(), c.KeyBuffer(), n);
        const MergeResult outcome = MergeCell(r.Kind, c.Kind, cmp, r.KeyFieldCount, c.KeyFieldCount);
        switch (outcome) {
          case MergeResult::Empty: return false;
          case MergeResult::Both: continue;
          case MergeResult::KeepR: break;
          case MergeResult::TakeC: r.Assign(c); break;
          case MergeResult::Fewer:
            if (c.KeyFieldCount < r.KeyFieldCount) r.Assign(c);
            break;
          case MergeResult::More:
            if (c.KeyFieldCount > r.KeyFieldCount) r.Assign(c);
            break;
          case MergeResult::MoreAsEqual:
            if (c.KeyFieldCount > r.KeyFieldCount) r.Assign(c);
            r.Kind = Kind::Equal;
            break;
        }
        merged = true;
        c_used = true;
      }
      if (!merged && !c_used) result.AddCopy(c);
    }
  }
  // Duplicates go, until no two are equal.
  for (int32_t i = 0; i < result.Count(); ++i) {
    for (int32_t j = result.Count() - 1; j > i; --j) {
      const TABSScanSearchCondition& x = result[i];
      const TABSScanSearchCondition& y = result[j];
      if (x.ListKeys.empty() && y.ListKeys.empty() && x.IndexID == y.IndexID && x.Kind != Kind::None &&
          x.Kind == y.Kind && x.KeyFieldCount == y.KeyFieldCount &&
          Index(x.IndexID).CompareRecordKeys(x.KeyBuffer(), y.KeyBuffer(), x.KeyFieldCount) == 0) {
        result.Delete(j);
      }
    }
  }
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    if (conditions[i].Expression != nullptr) result.AddCondition(conditions[i].Expression);
  }
  // The result replaces the array.
  while (conditions.Count() > 0) conditions.Delete(conditions.Count() - 1);
  for (int32_t i = 0; i < result.Count(); ++i) {
    if (result[i].Expression != nullptr) {
      conditions.AddCondition(result[i].Expression);
    } else {
      conditions.AddCopy(result[i]);
    }
  }
  return true;
}

bool TABSTableSearch::HasOtherConditions(TABSScanSearchConditionArray& conditions, int32_t a, int32_t b) {
  if (cursor_.FilterCallback) return true;
  TABSDetachedConditions detached = conditions.DetachChosenConditions(a, b);
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    if (i == a || i == b) continue;
    const TABSScanSearchCondition& condition = conditions[i];
    if (condition.Expression != nullptr) {
      if (!condition.Expression->IsEmpty()) return true;
    } else if (!condition.Removable) {
      return true;
    }
  }
  return false;
}

void TABSTableSearch::ChooseConditions(TABSScanSearchConditionArray& conditions, TBitSearch direction, int32_t& a,
                                       int32_t& b) {
  a = -1;
  b = -1;
  std::vector<int32_t> index_conditions;
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    if (conditions[i].Expression == nullptr) index_conditions.push_back(i);
  }
  if (index_conditions.empty()) return;
  const TABSFieldDefs& fields = table_.FieldManager->FieldDefs;
  // An equality on a unique single column, or the one condition there is on
  // the cursor's index.
  for (int32_t i : index_conditions) {
    const TABSScanSearchCondition& condition = conditions[i];
    const TABSIndexDef* def = table_.IndexManager->IndexDefs.FindByObjectID(condition.IndexID);
    if (def == nullptr) throw EABSException(kNoConditionIndexCode, "Pointer is nil");
    if (condition.Kind != Kind::Equal || def->GetColumnCount() != 1) continue;
    const TABSFieldDef* field = fields.FindByName(def->GetColumn(0).FieldName.str());
    const bool autoinc = field != nullptr && IsAutoincAdvancedType(field->AdvancedFieldType);
    if (def->Unique != 0 || def->Primary != 0 || autoinc) {
      a = i;
      return;
    }
  }
  const bool all_on_cursor_index = std::all_of(index_conditions.begin(), index_conditions.end(),
                                               [&](int32_t i) { return conditions[i].IndexID == cursor_.IndexID; });
  if (all_on_cursor_index && index_conditions.size() == 1) {
    a = index_conditions[0];
    return;
  }
  const double record_count = static_cast<double>(table_.RecordCount());
  const double page_size =
      table_.PageManager != nullptr && table_.PageManager->PageDataSize() > 0 ? table_.PageManager->PageDataSize() : 0;
  const double stored_size = fields.GetStoredRecordSize();
  double best = record_count;
  bool chosen = false;
  for (size_t k = 0; k < index_conditions.size(); ++k) {
    const int32_t first = index_conditions[k];
    int32_t second = -1;
    if (k + 1 < index_conditions.size()) {
      const int32_t next = index_conditions[k + 1];
      const Kind x = conditions[first].Kind;
      const Kind y = conditions[next].Kind;
      // Only a lower and an upper bound make a range.
      if (conditions[next].IndexID == conditions[first].IndexID &&
          ((IsLower(x) && IsUpper(y)) || (IsUpper(x) && IsLower(y)))) {
        second = next;
        ++k;
      }
    }
    const TABSScanSearchCondition& c1 = conditions[first];
    const TABSScanSearchCondition& c2 = second >= 0 ? conditions[second] : c1;
    TABSIndex& index = Index(c1.IndexID);
    // A list of keys: about as many rows per key as its first one has.
    const double keys = c1.ListKeys.empty() ? 1.0 : static_cast<double>(c1.ListKeys.size());
    const double n = std::min(
        record_count,
        keys * static_cast<double>(index.EstimateRangeCount(SessionID(), &c1, &c2, static_cast<int64_t>(record_count))));
    const double entry = index.EntryKeySize() + RecordID::kSize;
    const double pages = page_size > 0 ? page_size : 4096;
    const bool other_index = c1.IndexID != cursor_.IndexID;
    double cost = n * entry / pages;
    if (other_index || HasOtherConditions(conditions, first, second)) cost += n * stored_size / pages;
    if (other_index) cost += n * entry / pages;
    if (cost < best) {
      best = cost;
      a = first;
      b = second;
      chosen = true;
    }
  }
  if (chosen && page_size > 0) {
    double remaining = record_count;
    if (!IsFromEnd(direction)) {
      remaining -= static_cast<double>(table_.RecordManager->EstimateRecNo(SessionID(), cursor_.CurrentRecordID));
    }
    const double scan_cost = cursor_.IndexID != -1 ? remaining : remaining * stored_size / page_size;
    if (scan_cost < best) {
      a = -1;
      b = -1;
      return;
    }
  }
  // The start of the scan: the lower bound moving forward, the upper one
  // moving backward.
  if (a >= 0 && b >= 0) {
    const bool a_lower = IsLower(conditions[a].Kind);
    if (a_lower != IsForward(direction)) std::swap(a, b);
  }
}

bool TABSTableSearch::Plan(TABSScanSearchConditionArray& conditions, IExpression* expression, TBitSearch direction,
                           const TABSScanSearchCondition* key_condition, int32_t& a, int32_t& b) {
  FillConditions(conditions, expression, direction, key_condition);
  conditions.PrepareConditions(table_.IndexManager->IndexDefs, SessionID());
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    if (conditions[i].Expression == nullptr && conditions[i].MatchesNothing) return false;
  }
  AddNullBounds(conditions);
  if (!CombineConditions(conditions)) return false;
  ChooseConditions(conditions, direction, a, b);
  return true;
}

void TABSTableSearch::Explain(TABSSearchPlan& plan) {
  plan = {};
  if (!cursor_.HasScanRestrictions()) return;
  TABSTableData::LockGuard lock(table_);
  TABSScanSearchConditionArray conditions;
  int32_t a = -1;
  int32_t b = -1;
  if (!Plan(conditions, nullptr, TBitSearch::First, nullptr, a, b)) {
    plan.PlanKind = TABSSearchPlan::Kind::Empty;
    return;
  }
  if (a < 0) {
    plan.PlanKind = TABSSearchPlan::Kind::Scan;
    return;
  }
  plan.PlanKind = TABSSearchPlan::Kind::Index;
  for (int32_t i : {a, b}) {
    if (i < 0) continue;
    const TABSScanSearchCondition& condition = conditions[i];
    TABSSearchPlan::Bound bound;
    bound.IndexID = condition.IndexID;
    bound.ConditionKind = condition.Kind;
    bound.KeyFieldCount = condition.KeyFieldCount;
    bound.Key.assign(condition.KeyBuffer(), condition.KeyBuffer() + condition.KeyBufferSize());
    plan.Bounds.push_back(std::move(bound));
  }
}

// --- the search engine ------------------------------------------------------------------

std::vector<const TABSScanSearchCondition*> TABSTableSearch::KeyListRanges(
    const TABSScanSearchCondition& list, TABSIndex& index,
    std::vector<std::unique_ptr<TABSScanSearchCondition>>& holders) {
  std::vector<const std::vector<uint8_t>*> keys;
  keys.reserve(list.ListKeys.size());
  for (const std::vector<uint8_t>& key : list.ListKeys) {
    if (static_cast<int32_t>(key.size()) >= list.KeyBufferSize()) keys.push_back(&key);
  }
  const int32_t columns = list.KeyFieldCount;
  const auto order = [&](const std::vector<uint8_t>* x, const std::vector<uint8_t>* y) {
    return index.CompareRecordKeys(x->data(), y->data(), columns);
  };
  std::sort(keys.begin(), keys.end(), [&](const auto* x, const auto* y) { return order(x, y) < 0; });
  keys.erase(std::unique(keys.begin(), keys.end(), [&](const auto* x, const auto* y) { return order(x, y) == 0; }),
             keys.end());
  std::vector<const TABSScanSearchCondition*> ranges;
  for (const std::vector<uint8_t>* key : keys) {
    auto condition = std::make_unique<TABSScanSearchCondition>(TKeyBufferOwnership::NotOwned);
    condition->IndexID = list.IndexID;
    condition->Kind = Kind::Equal;
    condition->KeyFieldCount = columns;
    condition->Partial = list.Partial;
    condition->BorrowKeyBuffer(const_cast<uint8_t*>(key->data()), static_cast<int32_t>(key->size()));
    ranges.push_back(condition.get());
    holders.push_back(std::move(condition));
  }
  return ranges;
}

bool TABSTableSearch::LocateRecordInIndex(int32_t index_id, TABSKeyPath& path, uint8_t* scratch) {
  if (!ReadStored(cursor_.CurrentRecordID, scratch)) return false;
  if (!Index(index_id).LocateRecord(SessionID(), cursor_.CurrentRecordID, path, scratch)) {
    throw EABSException(kRecordNotInIndexCode, "Cannot retreive record for index");
  }
  return true;
}

bool TABSTableSearch::SearchInBitmap(TABSRecordBitmap& bitmap, TBitSearch direction, RecordID& found) {
  if (!bitmap.IndexPositions) return bitmap.FindNextRecord(direction, found, cursor_.CurrentRecordID);
  TABSKeyPath current;
  TABSKeyPath next;
  if (!IsFromEnd(direction)) {
    MemBlock scratch = NewBuffer(table_.FieldManager->FieldDefs.GetRecordBufferSize());
    if (!LocateRecordInIndex(cursor_.IndexID, current, scratch.get())) return false;
  }
  if (!bitmap.FindNextIndexPosition(direction, cursor_.IndexID, next, current)) return false;
  Index(cursor_.IndexID).GetRecordIDAtPath(SessionID(), next, found);
  return true;
}

namespace {

// "Cannot find record position in index %d, RecordID = %d %d"
[[noreturn]] void RaisePosition(int32_t code, int32_t index_id, RecordID record_id) {
  throw EABSException(code, "Cannot find record position in index %d, RecordID = %d %d",
                      {index_id, static_cast<int64_t>(record_id.PageNo), static_cast<int32_t>(record_id.RecordNo)});
}

}  // namespace

void TABSTableSearch::RaiseEntryWithoutRecord(TABSIndex& index, RecordID record_id) const {
  RaiseIndexEntryWithoutRecord(table_.TableName, index.IndexDef() != nullptr ? index.IndexDef()->Name().str() : "",
                               record_id);
}

bool TABSTableSearch::Search(IExpression* expression, TBuildBitmap build, TABSRecordBitmap* bitmap, RecordID& found,
                             TBitSearch direction, const TABSScanSearchCondition* key_condition) {
  TABSTableData::LockGuard lock(table_);
  if (table_.RecordCount() == 0) return false;
  const bool building = build == TBuildBitmap::Yes;
  if (bitmap != nullptr && (building || bitmap->IsOutdated())) PrepareBitmap(*bitmap, cursor_.IndexID);
  if (bitmap != nullptr && bitmap->Active) return SearchInBitmap(*bitmap, direction, found);

  TABSScanSearchConditionArray conditions;
  int32_t a = -1;
  int32_t b = -1;
  if (!Plan(conditions, expression, direction, key_condition, a, b)) return false;
  conditions.RemoveConditions(a, b);
  TABSDetachedConditions detached = conditions.DetachChosenConditions(a, b);

  const int32_t session_id = SessionID();
  const bool forward = IsForward(direction);
  const bool from_end = IsFromEnd(direction);
  const int32_t buffer_size = table_.FieldManager->FieldDefs.GetRecordBufferSize();
  MemBlock scratch = NewBuffer(buffer_size);
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    if (conditions[i].Expression != nullptr) conditions[i].Expression->AssignRecordBuffer(scratch.get(), 0);
  }
  bool others = cursor_.FilterCallback != nullptr;
  for (int32_t i = 0; i < conditions.Count() && !others; ++i) {
    if (i == a || i == b) continue;
    const TABSScanSearchCondition& condition = conditions[i];
    others = condition.Expression != nullptr ? !condition.Expression->IsEmpty() : true;
  }
  // Whether the record in the scratch buffer passes everything but A and B.
  auto matches = [&](RecordID record_id) {
    for (int32_t i = 0; i < conditions.Count(); ++i) {
      if (i == a || i == b) continue;
      const TABSScanSearchCondition& condition = conditions[i];
      if (condition.Expression != nullptr) {
        if (!condition.Expression->IsEmpty() && !condition.Expression->GetBooleanValue()) return false;
      } else {
        const int32_t c =
            Index(condition.IndexID).CompareRecordKeys(scratch.get(), condition.KeyBuffer(), condition.KeyFieldCount);
        if (!MeetsKind(condition.Kind, c)) return false;
      }
    }
    if (cursor_.FilterCallback) {
      MemBlock record = NewBuffer(buffer_size + TABSCursor::kRecordBufferTrailer);
      std::memcpy(record.get(), scratch.get(), static_cast<size_t>(buffer_size));
      record_id.Write(record.get() + buffer_size);
      if (!cursor_.FilterCallback(record.get())) return false;
    }
    return true;
  };

  bool result = false;
  if (a >= conditions.Count()) {
    throw EABSException(kBadConditionNoCode, "Invalid condition number = %d, count = %d", {a, conditions.Count()});
  }
  if (a < 0) {
    // Read on in the cursor's order.
    TABSNavigationInfo info;
    info.Mode = forward ? grmNext : grmPrior;
    info.IndexID = cursor_.IndexID;
    info.Buffer = scratch.get();
    info.Position = cursor_.CurrentRecordID;
    if (from_end) {
      info.Bof = forward;
      info.Eof = !forward;
    } else if (cursor_.CurrentRecordBuffer != nullptr) {
      // The current record's key, should the record itself be gone.
      std::memcpy(scratch.get(), cursor_.CurrentRecordBuffer, static_cast<size_t>(buffer_size));
    }
    TABSIndexPositionCache cache;
    for (;;) {
      if (!table_.RecordManager) ThrowNilPointer(kNoRecordManagerCode);
      if (info.IndexID != -1) {
        table_.IndexManager->GetRecordByIndex(session_id, info, table_.ChangeCount(), &cache);
      } else {
        table_.RecordManager->GetRecordByMode(session_id, info);
      }
      if (info.Result != grOK) break;
      if (!matches(info.Position)) continue;
      if (bitmap != nullptr) {
        const auto* path = dynamic_cast<const TABSKeyPath*>(cache.KeyPath.get());
        if (bitmap->IndexPositions && path != nullptr) {
          bitmap->IncludeIndexPosition(cursor_.IndexID, *path);
        } else if (!bitmap->IndexPositions) {
          bitmap->IncludeRecord(info.Position);
        }
      }
      if (!building) {
        found = info.Position;
        result = true;
        break;
      }
    }
  } else if (conditions[a].IndexID == cursor_.IndexID && conditions[a].ListKeys.empty()) {
    // Along the range of the cursor's own index.
    TABSIndex& index = Index(cursor_.IndexID);
    RecordID record_id = cursor_.CurrentRecordID;
    if (from_end || ReadStored(record_id, scratch.get())) {
      std::unique_ptr<TABSIndexSearchState> state = index.CreateSearchState();
      const TABSScanSearchCondition* start = &conditions[a];
      const TABSScanSearchCondition* end = b >= 0 ? &conditions[b] : nullptr;
      TFirstStep first = from_end ? TFirstStep::Yes : TFirstStep::No;
      while (index.FindKey(session_id, first, forward ? TAscending::Yes : TAscending::No, start, end, scratch.get(),
                           record_id, *state)) {
        first = TFirstStep::No;
        if (others && !ReadStored(record_id, scratch.get())) RaiseEntryWithoutRecord(index, record_id);
        if (!matches(record_id)) continue;
        if (bitmap != nullptr) {
          const TABSKeyPath* path = state->Position();
          if (bitmap->IndexPositions && path != nullptr) {
            bitmap->IncludeIndexPosition(cursor_.IndexID, *path);
          } else if (!bitmap->IndexPositions) {
            bitmap->IncludeRecord(record_id);
          }
        }
        if (!building) {
          found = record_id;
          result = true;
          break;
        }
      }
    }
  } else {
    // The matches of another index, taken in the cursor's order.
    TABSIndex& index = Index(conditions[a].IndexID);
    const bool physical = cursor_.IndexID == -1;
    TABSKeyPath current_path;
    if (!from_end && !physical) {
      if (!ReadStored(cursor_.CurrentRecordID, scratch.get())) {
        RaisePosition(kCurrentUnreadableCode, cursor_.IndexID, cursor_.CurrentRecordID);
      }
      if (!Index(cursor_.IndexID).LocateRecord(session_id, cursor_.CurrentRecordID, current_path, scratch.get())) {
        RaisePosition(kCurrentNotInIndexCode, cursor_.IndexID, cursor_.CurrentRecordID);
      }
    }
    const bool collect = from_end && bitmap != nullptr;
    if (collect) PrepareBitmap(*bitmap, cursor_.IndexID);
    // The ranges walked: the one the chosen pair makes, or one per key of a
    // list, in the index's order and each key once.
    std::vector<std::pair<const TABSScanSearchCondition*, const TABSScanSearchCondition*>> ranges;
    std::vector<std::unique_ptr<TABSScanSearchCondition>> list_conditions;
    if (conditions[a].ListKeys.empty()) {
      const TABSScanSearchCondition* lower = &conditions[a];
      const TABSScanSearchCondition* upper = b >= 0 ? &conditions[b] : nullptr;
      // The walk is always ascending: start from the lower bound.
      if (upper != nullptr && IsUpper(lower->Kind)) std::swap(lower, upper);
      ranges.emplace_back(lower, upper);
    } else {
      for (const TABSScanSearchCondition* condition : KeyListRanges(conditions[a], index, list_conditions)) {
        ranges.emplace_back(condition, nullptr);
      }
    }
    RecordID record_id;
    bool have_best = false;
    RecordID best;
    TABSKeyPath best_path;
    TABSKeyPath path;
    for (const auto& [lower, upper] : ranges) {
      std::unique_ptr<TABSIndexSearchState> state = index.CreateSearchState();
      TFirstStep first = TFirstStep::Yes;
      while (index.FindKey(session_id, first, TAscending::Yes, lower, upper, scratch.get(), record_id, *state)) {
        first = TFirstStep::No;
        if (!ReadStored(record_id, scratch.get())) RaisePosition(kMatchUnplacedCode, cursor_.IndexID, record_id);
        if (!matches(record_id)) continue;
        if (physical) {
          if (bitmap != nullptr && !bitmap->IndexPositions) bitmap->IncludeRecord(record_id);
          const int32_t to_current = table_.RecordManager->CompareRecordIDs(record_id, cursor_.CurrentRecordID);
          if (!from_end && (forward ? to_current <= 0 : to_current >= 0)) continue;
          const int32_t to_best = have_best ? table_.RecordManager->CompareRecordIDs(record_id, best) : 0;
          if (!have_best || (forward ? to_best < 0 : to_best > 0)) {
            best = record_id;
            have_best = true;
          }
        } else {
          if (!Index(cursor_.IndexID).LocateRecord(session_id, record_id, path, scratch.get())) {
            RaisePosition(kMatchUnplacedCode, cursor_.IndexID, record_id);
          }
          RecordID located;
          Index(cursor_.IndexID).GetRecordIDAtPath(session_id, path, located);
          if (!(located == record_id)) RaisePosition(kMatchMisplacedCode, cursor_.IndexID, record_id);
          if (bitmap != nullptr && bitmap->IndexPositions) bitmap->IncludeIndexPosition(cursor_.IndexID, path);
          if (!from_end) {
            const int c = path.Compare(current_path);
            if (forward ? c <= 0 : c >= 0) continue;
          }
          const int to_best = have_best ? path.Compare(best_path) : 0;
          if (!have_best || (forward ? to_best < 0 : to_best > 0)) {
            best = record_id;
            best_path = path;
            have_best = true;
          }
        }
      }
    }
    // The walk met every match, so a bitmap it filled from the start is whole.
    if (collect && !building) bitmap->Active = true;
    if (have_best && !building) {
      found = best;
      result = true;
    }
  }
  detached.RestoreChosenConditions();
  if (building && bitmap != nullptr) {
    bitmap->Active = true;
    if (from_end && cursor_.IndexFieldCount > 0 && cursor_.IndexID != -1) {
      Index(cursor_.IndexID).RemoveDuplicateKeys(session_id, *bitmap, cursor_.IndexFieldCount);
    }
  }
  return result;
}

// --- navigation --------------------------------------------------------------------------

TABSGetRecordResult TABSTableSearch::GetRecord(TABSGetRecordMode mode) {
  if (table_.RecordCount() == 0) return grEOF;
  const bool positioned =
      cursor_.IndexFieldCount > 0 && (mode == grmNext || mode == grmPrior) && !cursor_.Bof && !cursor_.Eof;
  cursor_.PositionRecordBuffer = nullptr;
  ScopeGuard clear_position([&] { cursor_.PositionRecordBuffer = nullptr; });
  MemBlock position_copy;
  if (positioned) {
    position_copy = NewBuffer(KeyBufferSize(cursor_.RecordSize));
    cursor_.PositionRecordBuffer = position_copy.get();
    if (!ReadStored(cursor_.CurrentRecordID, cursor_.PositionRecordBuffer)) return grError;
  }
  if (mode != grmCurrent && cursor_.HasScanRestrictions()) {
    const TBitSearch direction = cursor_.Bof || cursor_.Eof ? (mode == grmNext ? TBitSearch::First : TBitSearch::Last)
                                                            : (mode == grmNext ? TBitSearch::Next : TBitSearch::Prior);
    RecordID found;
    if (!Search(nullptr, TBuildBitmap::No, &CursorBitmap(), found, direction, nullptr)) {
      return mode == grmPrior ? grBOF : grEOF;
    }
    TABSNavigationInfo info;
    info.Mode = grmCurrent;
    info.Position = found;
    info.Buffer = cursor_.CurrentRecordBuffer;
    ReadRecord(info);
    if (info.Result == grOK) {
      cursor_.CurrentRecordID = info.Position;
      cursor_.Bof = false;
      cursor_.Eof = false;
    }
    return info.Result;
  }
  TABSNavigationInfo info;
  info.Mode = mode;
  info.IndexID = cursor_.IndexID;
  info.Position = cursor_.CurrentRecordID;
  info.Buffer = cursor_.CurrentRecordBuffer;
  info.Bof = cursor_.Bof;
  info.Eof = cursor_.Eof;
  if (!cursor_.KeyOnlyFields.empty() && !cursor_.HasScanRestrictions()) info.KeyOnlyFields = &cursor_.KeyOnlyFields;
  ReadRecord(info);
  TABSGetRecordResult result = info.Result;
  if (result == grOK && cursor_.HasScanRestrictions() && !RecordPassesRestrictions()) result = grError;
  cursor_.CurrentRecordID = info.Position;
  cursor_.Bof = info.Bof;
  cursor_.Eof = info.Eof;
  return result;
}

bool TABSTableSearch::Locate(IExpression& expression) {
  TABSTableData::LockGuard lock(table_);
  MemBlock position = cursor_.SavePosition();
  RecordID found;
  if (!Search(&expression, TBuildBitmap::No, nullptr, found, TBitSearch::First, nullptr)) {
    cursor_.RestorePosition(position.get());
    return false;
  }
  cursor_.Bof = false;
  cursor_.Eof = false;
  cursor_.CurrentRecordID = found;
  GetRecord(grmCurrent);
  return true;
}

bool TABSTableSearch::FindByKeyAlone(const TABSScanSearchCondition& condition, RecordID& found) {
  // The checks of a planned search, in its order.
  if (table_.RecordCount() == 0) return false;
  if (condition.IndexID == -1) throw EABSException(kNoKeyIndexCode, kNoKeyIndexText);
  TABSIndex& index = Index(condition.IndexID);
  if (table_.IndexManager->IndexDefs.FindByObjectID(condition.IndexID) == nullptr) {
    throw EABSException(kNoConditionIndexCode, "Pointer is nil");
  }
  // A first step positions by the condition alone and reads no record
  // buffer.
  RecordID record_id;
  if (!index.FindFirstKey(SessionID(), condition, record_id)) return false;
  found = record_id;
  return true;
}

bool TABSTableSearch::FindKey(uint8_t kind) {
  TABSTableData::LockGuard lock(table_);
  const bool bof = cursor_.Bof;
  const bool eof = cursor_.Eof;
  const RecordID current = cursor_.CurrentRecordID;
  TABSScanSearchCondition condition(TKeyBufferOwnership::NotOwned);
  condition.Kind = static_cast<Kind>(kind);
  condition.KeyFieldCount = cursor_.SearchKeyFieldCount;
  condition.BorrowKeyBuffer(cursor_.SearchKeyBuffer, KeyBufferSize(cursor_.DataSetRecordSize));
  condition.IndexID = cursor_.IndexID;
  RecordID found;
  // With nothing else to test, the key condition alone is the plan: the
  // planning of a search would only copy it and choose it.
  const bool hit = cursor_.HasScanRestrictions()
                       ? Search(nullptr, TBuildBitmap::No, nullptr, found, TBitSearch::First, &condition)
                       : FindByKeyAlone(condition, found);
  if (!hit) {
    cursor_.Bof = bof;
    cursor_.Eof = eof;
    cursor_.CurrentRecordID = current;
    return false;
  }
  cursor_.Bof = false;
  cursor_.Eof = false;
  cursor_.CurrentRecordID = found;
  return true;
}

void TABSTableSearch::EnsureBitmap() {
  TABSRecordBitmap& bitmap = CursorBitmap();
  if (bitmap.Active ? bitmap.IsOutdated() : cursor_.HasScanRestrictions()) RebuildBitmap();
}

void TABSTableSearch::RebuildBitmap() {
  TABSTableData::LockGuard lock(table_);
  TABSRecordBitmap& bitmap = CursorBitmap();
  bitmap.Reset();
  bitmap.SetSize(table_.GetRecordPositionCount(SessionID()));
  if (table_.RecordCount() == 0) return;
  uint8_t* buffer = std::exchange(cursor_.CurrentRecordBuffer, nullptr);
  MemBlock position = cursor_.SavePosition();
  ScopeGuard restore([&] {
    cursor_.CurrentRecordBuffer = buffer;
    cursor_.RestorePosition(position.get());
  });
  cursor_.Bof = true;
  cursor_.Eof = false;
  RecordID found;
  Search(nullptr, TBuildBitmap::Yes, &bitmap, found, TBitSearch::First, nullptr);
}

int64_t TABSTableSearch::GetRecordCount() {
  TABSTableData::LockGuard lock(table_);
  if (!cursor_.HasScanRestrictions()) return table_.GetTableRecordCount(cursor_);
  EnsureBitmap();
  return CursorBitmap().GetCount();
}

int64_t TABSTableSearch::GetRecNo() {
  TABSTableData::LockGuard lock(table_);
  if (cursor_.Bof || cursor_.Eof || GetRecordCount() == 0) return -1;
  const bool restricted = cursor_.HasScanRestrictions();
  if (restricted) EnsureBitmap();
  if (cursor_.IndexID != -1) {
    if (!table_.FieldManager || table_.FieldManager->FieldDefs.GetCount() == 0) {
      ThrowNilPointer(kNoFieldsCode);
    }
    MemBlock scratch = NewBuffer(table_.FieldManager->FieldDefs.GetRecordBufferSize());
    if (!ReadStored(cursor_.CurrentRecordID, scratch.get())) return -1;
    if (restricted) {
      TABSKeyPath path;
      if (!Index(cursor_.IndexID).LocateRecord(SessionID(), cursor_.CurrentRecordID, path, scratch.get())) {
        throw EABSException(kRecordNotInIndexCode, "Cannot retreive record for index");
      }
      return CursorBitmap().RecNoOfIndexPosition(cursor_.IndexID, path);
    }
    return Index(cursor_.IndexID).GetRecNo(SessionID(), cursor_.CurrentRecordID, scratch.get());
  }
  if (restricted) return CursorBitmap().RecNoOfRecordID(cursor_.CurrentRecordID);
  return table_.GetRecNoPhysical(cursor_);
}

void TABSTableSearch::SetRecNo(int64_t rec_no) {
  TABSTableData::LockGuard lock(table_);
  const int64_t count = GetRecordCount();
  if (count <= 0) return;
  rec_no = std::clamp<int64_t>(rec_no, 1, count);
  cursor_.Bof = false;
  cursor_.Eof = false;
  const bool restricted = cursor_.HasScanRestrictions();
  if (cursor_.IndexID != -1) {
    if (!restricted) {
      Index(cursor_.IndexID).SetRecNo(SessionID(), cursor_.CurrentRecordID, rec_no);
    } else {
      TABSKeyPath path;
      CursorBitmap().KeyPathOfRecNo(cursor_.IndexID, path, rec_no);
      Index(cursor_.IndexID).GetRecordIDAtPath(SessionID(), path, cursor_.CurrentRecordID);
    }
  } else if (restricted) {
    CursorBitmap().RecordIDOfRecNo(cursor_.CurrentRecordID, rec_no);
  } else {
    table_.SetRecNoPhysical(cursor_, rec_no);
  }
}

// --- the table data's entry points ------------------------------------------------------------

TABSGetRecordResult TABSTableData::GetRecord(TABSCursor& cursor, TABSGetRecordMode mode) {
  return TABSTableSearch(*this, cursor).GetRecord(mode);
}

bool TABSTableData::Locate(TABSCursor& cursor, IExpression& expression) {
  return TABSTableSearch(*this, cursor).Locate(expression);
}

bool TABSTableData::FindKey(TABSCursor& cursor, uint8_t kind) { return TABSTableSearch(*this, cursor).FindKey(kind); }

void TABSTableData::SetRecNo(TABSCursor& cursor, int64_t rec_no) { TABSTableSearch(*this, cursor).SetRecNo(rec_no); }

int64_t TABSTableData::GetRecNo(TABSCursor& cursor) { return TABSTableSearch(*this, cursor).GetRecNo(); }

int64_t TABSTableData::GetRecordCount(TABSCursor& cursor) { return TABSTableSearch(*this, cursor).GetRecordCount(); }

void TABSTableData::KeepBitmapAfterWrite(TABSCursor& cursor) {
  // The stamp stays behind, so the next use rebuilds the bitmap.
  auto* bitmap = dynamic_cast<TABSRecordBitmap*>(cursor.RecordBitmap.get());
  if (bitmap != nullptr && bitmap->Active) bitmap->IncludeRecord(cursor.CurrentRecordID);
}

void TABSTableData::KeepBitmapAfterDelete(TABSCursor& cursor, uint32_t change_count_before) {
  auto* bitmap = dynamic_cast<TABSRecordBitmap*>(cursor.RecordBitmap.get());
  if (bitmap == nullptr || !bitmap->Active) return;
  bitmap->ExcludeRecord(cursor.CurrentRecordID);
  if (bitmap->Active && bitmap->Stamp == static_cast<int64_t>(change_count_before) && !cursor.HasPositionKey()) {
    bitmap->Stamp = ChangeCount();
  }
}

}  // namespace roz
