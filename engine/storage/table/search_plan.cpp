// The index choice of a table search: conditions from the restrictions,
// merged per index, bounded short of the null keys, and the cheapest range.
#include "engine/storage/table/search_plan.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/services/sql_services.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/kept_search.h"
#include "engine/storage/table/table_data.h"
#include "engine/storage/table/table_search_shared.h"

namespace roz {

using namespace table_search;

namespace {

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

// Whether the merge's outcome leaves one bound that implies both: the
// kept one selects no key the dropped one does not.
bool KeepsOneOfBoth(MergeResult outcome) {
  return outcome != MergeResult::Empty && outcome != MergeResult::Both;
}

// Whether a bound's conjuncts are exactly its keys on the index's first
// column, so that a bound implying it answers them too: neither a half of
// a BETWEEN (its other half stays) nor a prefix or several columns.
bool AnswersOwnConjuncts(const TABSScanSearchCondition& condition) {
  return condition.KeyFieldCount == 1 && !condition.HalfOfRange && !condition.Partial &&
         condition.Kind != Kind::None;
}

// The dropped bound's conjuncts go with the kept bound, which implies them:
// two bounds on one column (x >= a and x >= b) are then one range that
// answers both, and neither is tested on each row.
void TakeImpliedConjuncts(TABSScanSearchCondition& kept, const std::vector<IExpression*>& expressions,
                          const std::vector<IExpressionNode*>& nodes) {
  for (size_t k = 0; k < nodes.size() && k < expressions.size(); ++k) {
    bool present = false;
    for (size_t j = 0; j < kept.TakenNodes.size() && j < kept.SourceExpressions.size() && !present; ++j) {
      present = kept.TakenNodes[j] == nodes[k] && kept.SourceExpressions[j] == expressions[k];
    }
    if (!present) kept.AddTakenNode(*expressions[k], *nodes[k]);
  }
}

bool CanMergeConditions(const TABSScanSearchCondition& r, const TABSScanSearchCondition& c) {
  const auto strict = [](Kind kind) { return kind == Kind::Less || kind == Kind::Greater; };
  if (r.Kind == Kind::Equal && strict(c.Kind)) return r.KeyFieldCount >= c.KeyFieldCount;
  if (c.Kind == Kind::Equal && strict(r.Kind)) return c.KeyFieldCount >= r.KeyFieldCount;
  return true;
}

}  // namespace

TABSSearchPlanner::TABSSearchPlanner(TABSTableData& table_data, TABSCursor& cursor, bool first_match_only)
    : table_(table_data), cursor_(cursor), first_match_only_(first_match_only) {}

int32_t TABSSearchPlanner::SessionID() const { return SessionOf(cursor_); }

int32_t TABSSearchPlanner::KeyBufferSize(int32_t cursor_size) const {
  return table_search::KeyBufferSize(table_, cursor_size);
}

TABSIndex& TABSSearchPlanner::Index(int32_t index_id) { return IndexOf(table_, index_id); }

void TABSSearchPlanner::FillConditions(TABSScanSearchConditionArray& conditions, IExpression* expression,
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

void TABSSearchPlanner::AddNullBounds(TABSScanSearchConditionArray& conditions) {
  // A comparison taken from an expression is false for a null, but nulls
  // sort first (last in a descending column): a range open toward them
  // gets a bound that excludes the null keys of its last column.
  const int32_t count = conditions.Count();
  for (int32_t i = 0; i < count; ++i) {
    const TABSScanSearchCondition& condition = conditions[i];
    // An equality is open toward nothing.
    if (condition.Expression != nullptr || condition.TakenNodes.empty() || condition.KeyFieldCount < 1 ||
        condition.KeyBuffer() == nullptr || condition.Kind == Kind::Equal) {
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

bool TABSSearchPlanner::CombineConditions(TABSScanSearchConditionArray& conditions) {
  // With one condition per index nothing merges and nothing repeats: the
  // array stands as it is.
  bool one_per_index = true;
  for (int32_t i = 0; i < conditions.Count() && one_per_index; ++i) {
    if (conditions[i].Expression != nullptr) continue;
    for (int32_t j = 0; j < i && one_per_index; ++j) {
      one_per_index = conditions[j].Expression != nullptr || conditions[j].IndexID != conditions[i].IndexID;
    }
  }
  if (one_per_index) return true;
  TABSScanSearchConditionArray result;
  std::vector<int32_t> index_ids;
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    const TABSScanSearchCondition& condition = conditions[i];
    if (condition.Expression == nullptr &&
        std::find(index_ids.begin(), index_ids.end(), condition.IndexID) == index_ids.end()) {
      index_ids.push_back(condition.IndexID);
    }
  }
  // The conjuncts of a bound a tighter one replaces.
  std::vector<IExpression*> r_expressions;
  std::vector<IExpressionNode*> r_nodes;
  for (int32_t index_id : index_ids) {
    TABSIndex& index = Index(index_id);
    const int32_t first_of_id = result.Count();
    for (int32_t i = 0; i < conditions.Count(); ++i) {
      const TABSScanSearchCondition& c = conditions[i];
      if (c.Expression != nullptr || c.IndexID != index_id) continue;
      // A list of keys or a union of ranges is no range: it goes on as it is.
      if (c.IsMultiRange()) {
        result.AddCopy(c);
        continue;
      }
      bool merged = false;
      bool c_used = false;
      for (int32_t j = first_of_id; j < result.Count(); ++j) {
        TABSScanSearchCondition& r = result[j];
        if (r.IsMultiRange() || !CanMergeConditions(r, c)) continue;
        const int32_t n = std::min(r.KeyFieldCount, c.KeyFieldCount);
        const int32_t cmp = index.CompareRecordKeys(r.KeyBuffer(), c.KeyBuffer(), n);
        const MergeResult outcome = MergeCell(r.Kind, c.Kind, cmp, r.KeyFieldCount, c.KeyFieldCount);
        const bool implied = KeepsOneOfBoth(outcome) && AnswersOwnConjuncts(r) && AnswersOwnConjuncts(c);
        // Taken before r becomes c: r's conjuncts go with c.
        if (implied && outcome == MergeResult::TakeC) {
          r_expressions.assign(r.SourceExpressions.begin(), r.SourceExpressions.end());
          r_nodes.assign(r.TakenNodes.begin(), r.TakenNodes.end());
        }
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
        if (implied && outcome == MergeResult::TakeC) TakeImpliedConjuncts(r, r_expressions, r_nodes);
        if (implied && outcome != MergeResult::TakeC) TakeImpliedConjuncts(r, c.SourceExpressions, c.TakenNodes);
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
      if (!x.IsMultiRange() && !y.IsMultiRange() && x.IndexID == y.IndexID && x.Kind != Kind::None &&
          x.Kind == y.Kind && x.KeyFieldCount == y.KeyFieldCount &&
          Index(x.IndexID).CompareRecordKeys(x.KeyBuffer(), y.KeyBuffer(), x.KeyFieldCount) == 0) {
        result.Delete(j);
      }
    }
  }
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    if (conditions[i].Expression != nullptr) result.AddCondition(conditions[i].Expression);
  }
  conditions = std::move(result);
  return true;
}

void TABSSearchPlanner::ForEachRange(TABSScanSearchConditionArray& conditions,
                                     const std::vector<int32_t>& index_conditions,
                                     const std::function<void(int32_t, int32_t, double)>& visit) {
  const double record_count = static_cast<double>(table_.RecordCount());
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
    if (!c1.AnyOfRanges.empty()) {
      // A union: as many rows as its ranges have together; a key of a
      // unique index has one at most, without a descent to count it.
      double n = 0;
      for (const TABSScanRange& range : c1.AnyOfRanges) {
        if (range.Upper == nullptr && KeySelectsAtMostOne(table_, *range.Lower)) {
          n += 1;
          continue;
        }
        const TABSScanSearchCondition* upper = range.Upper != nullptr ? range.Upper.get() : range.Lower.get();
        n += static_cast<double>(Index(range.Lower->IndexID)
                                     .EstimateRangeCount(SessionID(), range.Lower.get(), upper,
                                                         static_cast<int64_t>(record_count)));
      }
      visit(first, second, std::min(record_count, n));
      continue;
    }
    TABSIndex& index = Index(c1.IndexID);
    // A list of keys: about as many rows per key as its first one has.
    const double keys = c1.ListKeys.empty() ? 1.0 : static_cast<double>(c1.ListKeys.size());
    const double n = std::min(
        record_count,
        keys * static_cast<double>(index.EstimateRangeCount(SessionID(), &c1, &c2, static_cast<int64_t>(record_count))));
    visit(first, second, n);
  }
}

double TABSSearchPlanner::EstimateRows() {
  const double record_count = static_cast<double>(table_.RecordCount());
  if (!cursor_.HasScanRestrictions()) return record_count;
  TABSTableData::LockGuard lock(table_);
  TABSScanSearchConditionArray conditions;
  FillConditions(conditions, nullptr, TBitSearch::First, nullptr);
  conditions.PrepareConditions(table_.IndexManager->IndexDefs, SessionID());
  if (!MergeConditions(conditions)) return 0;
  std::vector<int32_t> index_conditions;
  int32_t unindexed = 0;
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    if (conditions[i].Expression == nullptr) {
      index_conditions.push_back(i);
    } else if (!conditions[i].Expression->IsEmpty()) {
      ++unindexed;
    }
  }
  double rows = record_count;
  ForEachRange(conditions, index_conditions, [&](int32_t, int32_t, double n) { rows = std::min(rows, n); });
  // What no index answers is guessed to let a third of the rows through.
  for (int32_t i = 0; i < unindexed && rows > 1; ++i) rows /= 3;
  return rows;
}

bool TABSSearchPlanner::HasOtherConditions(TABSScanSearchConditionArray& conditions, int32_t a, int32_t b) {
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

void TABSSearchPlanner::ChooseConditions(TABSScanSearchConditionArray& conditions, TBitSearch direction, int32_t& a,
                                       int32_t& b) {
  a = -1;
  b = -1;
  std::vector<int32_t> index_conditions;
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    if (conditions[i].Expression == nullptr) index_conditions.push_back(i);
  }
  if (index_conditions.empty()) return;
  const TABSFieldDefs& fields = table_.FieldManager->FieldDefs;
  // An equality on every column of a unique key (or on an autoincrement
  // column), or the one condition there is on the cursor's index: no
  // estimate can better either.
  for (int32_t i : index_conditions) {
    const TABSScanSearchCondition& condition = conditions[i];
    const TABSIndexDef* def = table_.IndexManager->IndexDefs.FindByObjectID(condition.IndexID);
    if (def == nullptr) throw EABSException(kNoConditionIndexCode, "Pointer is nil");
    if (condition.Kind != Kind::Equal) continue;
    const bool unique = (def->Unique != 0 || def->Primary != 0) && condition.KeyFieldCount == def->GetColumnCount();
    bool autoinc = false;
    if (!unique && def->GetColumnCount() == 1) {
      const TABSFieldDef* field = fields.FindByName(def->GetColumn(0).FieldName.str());
      autoinc = field != nullptr && IsAutoincAdvancedType(field->AdvancedFieldType);
    }
    if (unique || autoinc) {
      a = i;
      return;
    }
  }
  const bool all_on_cursor_index =
      std::all_of(index_conditions.begin(), index_conditions.end(), [&](int32_t i) {
        return conditions[i].IndexID == cursor_.IndexID && conditions[i].AnyOfRanges.empty();
      });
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
  ForEachRange(conditions, index_conditions, [&](int32_t first, int32_t second, double n) {
    TABSIndex& index = Index(conditions[first].IndexID);
    const double entry = index.EntryKeySize() + RecordID::kSize;
    const double pages = page_size > 0 ? page_size : 4096;
    // A union walks each range and takes its matches in the cursor's order.
    const bool other_index =
        conditions[first].IndexID != cursor_.IndexID || !conditions[first].AnyOfRanges.empty();
    // Asked only where the answer counts: the question takes the chosen
    // conjuncts out of their expressions and puts them back last.
    const bool others = !other_index || first_match_only_ ? HasOtherConditions(conditions, first, second) : true;
    // Stopping at the first match, a range nothing else restricts reads
    // its first entry and that record.
    const double walked = first_match_only_ && !others ? std::min(n, 1.0) : n;
    double cost = walked * entry / pages;
    if (other_index || others) cost += walked * stored_size / pages;
    if (other_index) cost += walked * entry / pages;
    if (cost < best) {
      best = cost;
      a = first;
      b = second;
      chosen = true;
    }
  });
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

bool TABSSearchPlanner::Plan(TABSScanSearchConditionArray& conditions, IExpression* expression, TBitSearch direction,
                           const TABSScanSearchCondition* key_condition, int32_t& a, int32_t& b) {
  FillConditions(conditions, expression, direction, key_condition);
  conditions.PrepareConditions(table_.IndexManager->IndexDefs, SessionID());
  return PlanPrepared(conditions, direction, a, b);
}

bool TABSSearchPlanner::PlanPrepared(TABSScanSearchConditionArray& conditions, TBitSearch direction, int32_t& a,
                                     int32_t& b) {
  a = -1;
  b = -1;
  if (!MergeConditions(conditions)) return false;
  ChooseConditions(conditions, direction, a, b);
  return true;
}

void TABSSearchPlanner::ChooseAnsweringRange(TABSScanSearchConditionArray& conditions, int32_t& a, int32_t& b) {
  a = -1;
  b = -1;
  std::vector<int32_t> index_conditions;
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    if (conditions[i].Expression == nullptr) index_conditions.push_back(i);
  }
  // A list or a union selects more than its conjunct, which stays to be
  // tested on each row.
  ForEachRange(conditions, index_conditions, [&](int32_t first, int32_t second, double) {
    if (a >= 0 || conditions[first].IsMultiRange() || HasOtherConditions(conditions, first, second)) return;
    a = first;
    b = second;
  });
  if (a >= 0 && b >= 0 && !IsLower(conditions[a].Kind)) std::swap(a, b);
}

bool TABSSearchPlanner::MergeConditions(TABSScanSearchConditionArray& conditions) {
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    if (conditions[i].Expression == nullptr && conditions[i].MatchesNothing) return false;
  }
  AddNullBounds(conditions);
  return CombineConditions(conditions);
}

bool TABSSearchPlanner::RefreshKeys(TABSScanSearchConditionArray& conditions) {
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    TABSScanSearchCondition& condition = conditions[i];
    if (condition.Expression != nullptr) continue;
    if (condition.IsMultiRange() || condition.TakenNodes.empty() || condition.KeyBuffer() == nullptr) return false;
    if (condition.FixedKeys) continue;
    const TABSIndexDef* def = table_.IndexManager->IndexDefs.FindByObjectID(condition.IndexID);
    if (def == nullptr) return false;
    condition.MatchesNothing = false;
    const auto& sources = condition.SourceExpressions;
    for (size_t k = 0; k < sources.size(); ++k) {
      // Each expression writes all the columns it gave at once.
      if (std::find(sources.begin(), sources.begin() + static_cast<std::ptrdiff_t>(k), sources[k]) !=
          sources.begin() + static_cast<std::ptrdiff_t>(k)) {
        continue;
      }
      if (!sources[k]->RefreshScanConditionKeys(condition, *def, SessionID())) return false;
    }
  }
  return true;
}

bool TABSSearchPlanner::PlanKept(TABSKeptSearch& kept, TBitSearch direction, int32_t& a, int32_t& b,
                                 TABSRangeChoice choice) {
  const bool from_end = IsFromEnd(direction);
  const bool forward = IsForward(direction);
  // The conditions are made anew: no step of the last walk may go on over
  // them, also when this ends empty or in an error.
  kept.DropSteps();
  kept.Repeated = false;
  kept.KeysRepeated = false;
  const bool refreshed = from_end && kept.ServesFromEnd(table_, cursor_, forward) && RefreshKeys(kept.Prepared);
  if (refreshed && kept.KeysInPlace) {
    switch (kept.RewriteKeysInPlace()) {
      case TABSKeptSearch::TInPlaceKeys::Same:
        a = kept.A;
        b = kept.B;
        kept.Repeated = true;
        kept.KeysRepeated = true;
        return true;
      case TABSKeptSearch::TInPlaceKeys::Written:
        a = kept.ChosenA;
        b = kept.ChosenB;
        kept.Repeated = true;
        return true;
      case TABSKeptSearch::TInPlaceKeys::Elsewhere:
        break;
    }
  }
  kept.KeysInPlace = false;
  // The same keys merge and choose as they did: the conditions the last
  // search kept serve as they stand.
  if (refreshed && kept.SameKeysAsNoted()) {
    a = kept.A;
    b = kept.B;
    kept.Repeated = true;
    kept.KeysRepeated = true;
    return true;
  }
  kept.ForgetKeys();
  // New keys of conditions the merge leaves as they are go over the last
  // search's merged copy, which stands in the shape the range was chosen on.
  if (refreshed && kept.TakeKeysInPlace()) {
    a = kept.ChosenA;
    b = kept.ChosenB;
    kept.Repeated = true;
    return true;
  }
  if (!refreshed) {
    kept.Drop();
    if (!from_end) return Plan(kept.Conditions, nullptr, direction, nullptr, a, b);
    FillConditions(kept.Prepared, nullptr, direction, nullptr);
    kept.Prepared.PrepareConditions(table_.IndexManager->IndexDefs, SessionID());
    // Taken for the identity of the restrictions: the prepared conditions
    // outlive an empty answer.
    kept.Keep(table_, cursor_, forward, -1, -1);
    kept.PreparedFromEnd = !cursor_.IsRangeSet();
  }
  // The last run's conditions give their room to this run's copy.
  TABSScanSearchConditionArray& conditions = kept.Conditions;
  conditions.CopyFrom(kept.Prepared);
  a = -1;
  b = -1;
  if (!MergeConditions(conditions)) return false;
  const auto shape_item = [&conditions](int32_t i) {
    const TABSScanSearchCondition& c = conditions[i];
    return TABSKeptSearch::ShapeItem{c.Expression, c.IndexID, c.Kind, c.KeyFieldCount, c.TakenNodes.size()};
  };
  bool same_shape = refreshed && static_cast<int32_t>(kept.Shape.size()) == conditions.Count();
  for (int32_t i = 0; i < conditions.Count() && same_shape; ++i) {
    same_shape = shape_item(i) == kept.Shape[static_cast<size_t>(i)];
  }
  if (same_shape) {
    a = kept.ChosenA;
    b = kept.ChosenB;
    kept.Repeated = true;
    return true;
  }
  std::vector<TABSKeptSearch::ShapeItem> shape;
  shape.reserve(static_cast<size_t>(conditions.Count()));
  for (int32_t i = 0; i < conditions.Count(); ++i) shape.push_back(shape_item(i));
  if (choice == TABSRangeChoice::AnsweringAll) {
    ChooseAnsweringRange(conditions, a, b);
  } else {
    ChooseConditions(conditions, direction, a, b);
  }
  kept.Shape = std::move(shape);
  kept.ChosenA = a;
  kept.ChosenB = b;
  return true;
}

void TABSSearchPlanner::Explain(TABSSearchPlan& plan) {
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
    if (condition.KeyBuffer() != nullptr) {
      bound.Key.assign(condition.KeyBuffer(), condition.KeyBuffer() + condition.KeyBufferSize());
    }
    plan.Bounds.push_back(std::move(bound));
  }
}

}  // namespace roz
