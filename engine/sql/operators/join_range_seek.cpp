// TABSAOJoin's range walk: a join without key pairs whose condition
// compares an integer column of a base table with an expression of the
// other input's row (u.k = t.k + 1, u.k between t.k and t.k + 1) reads,
// for each outer row, only the inner rows in that range of an index led by
// the column, instead of every inner row: one descent to the range's first
// key, then steps along the index. An outer join reads its padded side so
// by its own ON condition. The range holds exactly the keys the
// comparisons can pass, a bound past the column's type leaving none or all
// of them; the whole condition is still tested on each pair.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/core/errors/exception.h"
#include "engine/core/values/integer_key_bounds.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_index_walk.h"
#include "engine/datasets/local/local_range_walk.h"
#include "engine/datasets/records/record_reader.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/comparison_nodes.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/function_nodes.h"
#include "engine/sql/expressions/operator_codes.h"
#include "engine/sql/operators/join_operator.h"
#include "engine/sql/operators/walk_entry_hold.h"

namespace roz {

namespace join_range_seek {

// Below this many inner rows reading them all costs no more than a search.
constexpr int64_t kLeastInnerRows = 32;

// The comparison seen from its left operand: a > b is b < a.
uint8_t Mirrored(uint8_t op) {
  switch (op) {
    case doGT: return doLT;
    case doLT: return doGT;
    case doGE: return doLE;
    case doLE: return doGE;
    default: return op;
  }
}

}  // namespace join_range_seek

// Whether the value reads nothing but constants and columns of `input`
// through this join, with arithmetic between them: a value that stays the
// same for all inner rows of one outer row.
bool TABSAOJoin::ReadsOnly(TABSExprNode* node, const TABSAO& input) const {
  if (node == nullptr) return false;
  if (AsConstNode(node) != nullptr) return true;
  if (const auto* field = dynamic_cast<const TABSExprNodeField*>(node); field != nullptr) {
    if (field->IsOuter || field->AO != static_cast<const IAlgebraOperator*>(this)) return false;
    if (field->FieldNo < 0 || field->FieldNo >= static_cast<int32_t>(Columns.size())) return false;
    return Columns[static_cast<size_t>(field->FieldNo)].Source == &input;
  }
  if (dynamic_cast<const TABSExprNodeArithmetic*>(node) == nullptr) return false;
  if (node->Operator != doADD && node->Operator != doNEG && node->Operator != doMUL && node->Operator != doDIV) {
    return false;
  }
  for (int32_t i = 0; i < node->ChildCount(); ++i) {
    if (!ReadsOnly(node->Child(i), input)) return false;
  }
  return node->ChildCount() > 0;
}

// Whether the value, read by ReadsOnly, is always a whole number or NULL:
// integer columns and constants, added, subtracted and multiplied.
bool TABSAOJoin::WholeNumbered(TABSExprNode* node) const {
  if (TABSExprNodeConst* constant = AsConstNode(node); constant != nullptr) {
    return IsIntegerBaseType(constant->Value.BaseType());
  }
  if (const auto* field = dynamic_cast<const TABSExprNodeField*>(node); field != nullptr) {
    const TABSFieldLink& link = Columns[static_cast<size_t>(field->FieldNo)];
    return IsIntegerBaseType(AdvancedTypeToBaseType(static_cast<TABSAdvancedType>(link.FieldType)));
  }
  if (node->Operator != doADD && node->Operator != doNEG && node->Operator != doMUL) return false;
  for (int32_t i = 0; i < node->ChildCount(); ++i) {
    if (!WholeNumbered(node->Child(i))) return false;
  }
  return true;
}

// Whether `inner` can be read by ranges of the condition's comparisons
// with `outer`'s row; sets the bounds and the inner table's index.
bool TABSAOJoin::RangeSeekInput(TABSAO& inner, TABSAO& outer, TABSExprNode* root) {
  if (!inner.IsTable || inner.Distinct || inner.TopCount >= 0 || inner.NoRows || inner.ResultTable == nullptr) {
    return false;
  }
  TABSTable& table = *inner.ResultTable;
  TABSLocalCursor* cursor = table.Cursor();
  if (cursor == nullptr) return false;
  // The table field an operand reads, when it is an integer column of the
  // inner table; -1 otherwise.
  const auto inner_field = [&](TABSExprNode* node) -> int32_t {
    const auto* field = dynamic_cast<const TABSExprNodeField*>(node);
    if (field == nullptr || field->IsOuter || field->AO != static_cast<const IAlgebraOperator*>(this)) return -1;
    if (field->FieldNo < 0 || field->FieldNo >= static_cast<int32_t>(Columns.size())) return -1;
    const TABSFieldLink& relay = Columns[static_cast<size_t>(field->FieldNo)];
    if (relay.Source != &inner || relay.FieldNo < 0 || relay.FieldNo >= static_cast<int32_t>(inner.Columns.size())) {
      return -1;
    }
    const TABSFieldLink& link = inner.Columns[static_cast<size_t>(relay.FieldNo)];
    if (link.Dataset != &table || link.OwnsExpression) return -1;
    if (link.FieldNo < 0 || link.FieldNo >= cursor->TableFieldDefs.GetCount()) return -1;
    if (!IsIntegerBaseType(cursor->TableFieldDefs.GetItem(link.FieldNo).BaseFieldType)) return -1;
    return link.FieldNo;
  };
  std::vector<TABSExprNode*> conjuncts;
  if (root->Operator == doAND && dynamic_cast<TABSExprNodeBoolean*>(root) != nullptr) {
    for (int32_t i = 0; i < root->ChildCount(); ++i) conjuncts.push_back(root->Child(i));
  } else {
    conjuncts.push_back(root);
  }
  int32_t field_no = -1;
  std::vector<TRangeBound> bounds;
  const auto add = [&](int32_t field, TABSExprNode* value, bool lower, bool upper) {
    if (field < 0 || (field_no >= 0 && field != field_no) || !ReadsOnly(value, outer)) return;
    field_no = field;
    bounds.push_back({value, lower, upper});
  };
  // Conjuncts the range does not decide on its own; the others hold for
  // every key in it (=, >=, <= and BETWEEN of whole numbers).
  std::vector<TABSExprNode*> rest;
  for (TABSExprNode* conjunct : conjuncts) {
    const size_t first_bound = bounds.size();
    bool exact = false;
    if (auto* comparison = dynamic_cast<TABSExprNodeComparison*>(conjunct); comparison != nullptr) {
      // A loose comparison orders NULL below every value: its < and <=
      // hold for rows outside any range of keys.
      if (!comparison->Strict || comparison->Quantifier != kQuantifierNone || comparison->ChildCount() != 2) continue;
      for (int32_t side = 0; side < 2; ++side) {
        const int32_t field = inner_field(comparison->Child(side));
        if (field < 0) continue;
        const uint8_t op = side == 0 ? comparison->Operator : join_range_seek::Mirrored(comparison->Operator);
        TABSExprNode* value = comparison->Child(1 - side);
        if (op == doEQ) add(field, value, true, true);
        if (op == doGT || op == doGE) add(field, value, true, false);
        if (op == doLT || op == doLE) add(field, value, false, true);
        exact = op == doEQ || op == doGE || op == doLE;
        break;
      }
    } else if (conjunct->Operator == doBETWEEN && conjunct->ChildCount() == 3 &&
               dynamic_cast<TABSExprNodeBoolean*>(conjunct) != nullptr) {
      const int32_t field = inner_field(conjunct->Child(0));
      if (field >= 0 && ReadsOnly(conjunct->Child(1), outer) && ReadsOnly(conjunct->Child(2), outer)) {
        add(field, conjunct->Child(1), true, false);
        add(field, conjunct->Child(2), false, true);
        exact = bounds.size() == first_bound + 2;
      }
    }
    exact = exact && bounds.size() > first_bound &&
            std::all_of(bounds.begin() + static_cast<std::ptrdiff_t>(first_bound), bounds.end(),
                        [&](const TRangeBound& bound) { return WholeNumbered(bound.Value); });
    if (!exact) rest.push_back(conjunct);
  }
  if (field_no < 0) return false;
  if (IndexJoinChoice == TIndexJoinChoice::ByCost && ChoiceRows(inner) < join_range_seek::kLeastInnerRows) {
    return false;
  }
  // An index led by the column, in either direction, the table's own one
  // first.
  const std::string field_name(cursor->TableFieldDefs.GetItem(field_no).Name());
  const TABSIndexDefs& indexes = cursor->GetIndexDefs();
  const auto serves = [&](const TABSIndexDef* index) {
    return index != nullptr && !index->Columns.empty() &&
           SameName(std::string(index->Columns.front().FieldName), field_name);
  };
  std::string index_name;
  if (!cursor->IndexName.empty() && serves(indexes.FindByName(cursor->IndexName))) index_name = cursor->IndexName;
  // A temporary index may be another cursor's own.
  for (int32_t i = 0; i < indexes.GetCount() && index_name.empty(); ++i) {
    const TABSIndexDef& index = indexes.GetItem(i);
    if (index.Temporary == 0 && serves(&index)) index_name = std::string(index.Name());
  }
  if (index_name.empty()) return false;
  if (!SameName(index_name, cursor->IndexName)) {
    inner.DropReader();
    table.SetIndexName(index_name);
  }
  for (TRangeBound& bound : bounds) PlanDirectBound(bound, outer);
  range_bounds_ = std::move(bounds);
  range_rest_ = rest.size() < conjuncts.size() ? std::move(rest) : std::vector<TABSExprNode*>{root};
  range_type_ = cursor->TableFieldDefs.GetItem(field_no).BaseFieldType;
  range_field_ = field_no;
  range_descending_ = indexes.FindByName(index_name)->Columns.front().Descending != 0;
  return true;
}

bool TABSAOJoin::ChooseRangeSeek() {
  range_bounds_.clear();
  range_rest_.clear();
  range_condition_ = nullptr;
  range_seek_ = false;
  if (!left_keys_.empty() || !loose_left_.empty() || natural_) return false;
  if (Left == nullptr || Right == nullptr) return false;
  // An outer join pads the rows its own ON condition leaves: that condition
  // bounds the padded side, which is the inner one. A WHERE term at the join
  // is tested after the padding and bounds nothing.
  if (kind_ == TABSJoinKind::Left || kind_ == TABSJoinKind::Right) {
    if (join_condition_ == nullptr || join_condition_->Root() == nullptr) return false;
    range_seek_ = kind_ == TABSJoinKind::Left ? RangeSeekInput(*Right, *Left, join_condition_->Root())
                                              : RangeSeekInput(*Left, *Right, join_condition_->Root());
    range_condition_ = join_condition_.get();
    if (range_seek_) ReadAlongConditionRange(kind_ == TABSJoinKind::Left ? *Left : *Right);
    return range_seek_;
  }
  if (kind_ != TABSJoinKind::Cross && kind_ != TABSJoinKind::Inner) return false;
  if (Condition == nullptr || Condition->Root() == nullptr) return false;
  TABSExprNode* root = Condition->Root();
  range_condition_ = Condition.get();
  // The walk reads Right per row of Left: the larger input is searched
  // where both could be.
  // The outer input is read along its condition's range (below): its
  // estimate stands for it.
  const bool right_first =
      !AllowSwap || ChoiceRows(*Right, ReadAlong::Range) >= ChoiceRows(*Left, ReadAlong::Range);
  if (right_first && RangeSeekInput(*Right, *Left, root)) {
    range_seek_ = true;
  } else if (AllowSwap && RangeSeekInput(*Left, *Right, root)) {
    std::swap(Left, Right);
    swapped_ = !swapped_;
    range_seek_ = true;
  } else if (!right_first && RangeSeekInput(*Right, *Left, root)) {
    range_seek_ = true;
  }
  if (range_seek_) ReadAlongConditionRange(*Left);
  return range_seek_;
}

// Whether the bound is an outer column of a signed integer type, alone or
// plus a constant (c or -c, c an integer constant or parameter): then it
// is read from the outer row without the expression's variants.
void TABSAOJoin::PlanDirectBound(TRangeBound& bound, const TABSAO& outer) const {
  const auto outer_column = [&](TABSExprNode* node) -> int32_t {
    const auto* field = dynamic_cast<const TABSExprNodeField*>(node);
    if (field == nullptr || field->IsOuter || field->AO != static_cast<const IAlgebraOperator*>(this)) return -1;
    if (field->FieldNo < 0 || field->FieldNo >= static_cast<int32_t>(Columns.size())) return -1;
    const TABSFieldLink& link = Columns[static_cast<size_t>(field->FieldNo)];
    return link.Source == &outer ? link.FieldNo : -1;
  };
  TABSExprNode* node = bound.Value;
  bound.OuterField = outer_column(node);
  if (bound.OuterField >= 0 || node->Operator != doADD || node->ChildCount() != 2 ||
      dynamic_cast<TABSExprNodeArithmetic*>(node) == nullptr) {
    return;
  }
  for (int32_t side = 0; side < 2; ++side) {
    const int32_t column = outer_column(node->Child(side));
    TABSExprNode* other = node->Child(1 - side);
    const bool negated = other->Operator == doNEG && other->ChildCount() == 1 &&
                         dynamic_cast<TABSExprNodeArithmetic*>(other) != nullptr;
    TABSExprNodeConst* constant = AsConstNode(negated ? other->Child(0) : other);
    if (column < 0 || constant == nullptr) continue;
    bound.OuterField = column;
    bound.Offset = constant;
    bound.NegatedOffset = negated;
    return;
  }
}

// The direct bound's key: as the expression computes it (the sum in the
// common type of the two, 32 bits for two INTEGERs), or Evaluate where
// the values are of other types or the sum overflows, so that the
// expression gives its own answer or error.
TABSAOJoin::TBoundRead TABSAOJoin::ReadDirectBound(const TRangeBound& bound, int64_t& key) {
  if (bound.OuterField < 0) return TBoundRead::Evaluate;
  bool null = false;
  TABSBaseType type = bound.WalkKeyType;
  if (type != btUnknown && outer_walking_) {
    null = outer_walk_->KeyIsNull();
    if (!null) key = outer_walk_->Key();
  } else {
    type = ReadOuterWholeNumber(bound.OuterField, key, null);
  }
  if (null) return TBoundRead::Null;
  if (type != btInteger && type != btLargeInt) return TBoundRead::Evaluate;
  if (bound.Offset == nullptr) return TBoundRead::Key;
  const TABSVariant& constant = bound.Offset->Value;
  if (constant.IsNull()) return TBoundRead::Null;
  const TABSBaseType constant_type = constant.BaseType();
  if (constant_type != btInteger && constant_type != btLargeInt) return TBoundRead::Evaluate;
  const int64_t offset = IntegerKey(constant);
  const bool narrow = type == btInteger && constant_type == btInteger;
  // Negating the type's least value overflows.
  if (bound.NegatedOffset && offset == (constant_type == btInteger ? std::numeric_limits<int32_t>::min()
                                                                   : std::numeric_limits<int64_t>::min())) {
    return TBoundRead::Evaluate;
  }
  int64_t sum = 0;
  if (__builtin_add_overflow(key, bound.NegatedOffset ? -offset : offset, &sum)) return TBoundRead::Evaluate;
  if (narrow && (sum < std::numeric_limits<int32_t>::min() || sum > std::numeric_limits<int32_t>::max())) {
    return TBoundRead::Evaluate;
  }
  key = sum;
  return TBoundRead::Key;
}

void TABSAOJoin::PlanWalkKeyBounds() {
  for (TRangeBound& bound : range_bounds_) {
    bound.WalkKeyType = btUnknown;
    if (!outer_walking_ || bound.OuterField < 0) continue;
    // The column as ReadOuterWholeNumber finds it: a field of the record
    // the outer walk's entry stands for, the field leading its index.
    int32_t holder_field = 0;
    int32_t relays = 0;
    TABSAO* holder = outer_->ColumnHolder(bound.OuterField, holder_field, true, relays);
    if (holder == nullptr) continue;
    int32_t field = 0;
    TFieldNumbering numbering = TFieldNumbering::Table;
    const TABSRecordReader& reader = holder->HeldField(holder_field, field, numbering);
    if (&reader != &outer_->Reader() || numbering != TFieldNumbering::Table ||
        field != outer_walk_->LeadingFieldNo()) {
      continue;
    }
    const TABSBaseType type = reader.Cursor().TableFieldDefs.GetItem(field).BaseFieldType;
    if (type == btInteger || type == btLargeInt) bound.WalkKeyType = type;
  }
}

// Column field_no of the outer row as a whole number: its type, and
// `null`, or the number in `number` for an INTEGER or LARGEINT.
// A column a base table's record holds is read from the record as it
// lies; any other as the outer input gives its value.
TABSBaseType TABSAOJoin::ReadOuterWholeNumber(int32_t field_no, int64_t& number, bool& null) {
  int32_t holder_field = 0;
  int32_t relays = 0;
  if (TABSAO* holder = outer_->ColumnHolder(field_no, holder_field, true, relays); holder != nullptr) {
    int32_t dataset_field = 0;
    TFieldNumbering numbering = TFieldNumbering::Table;
    TABSRecordReader& reader = holder->HeldField(holder_field, dataset_field, numbering);
    const TABSBaseType type =
        numbering == TFieldNumbering::Table ? reader.ReadWholeNumber(dataset_field, number, null) : btUnknown;
    if (type != btUnknown) return type;
  }
  outer_->GetFieldValue(range_bound_value_, field_no, true);
  null = range_bound_value_.IsNull();
  const TABSBaseType type = range_bound_value_.BaseType();
  if (!null && (type == btInteger || type == btLargeInt)) number = IntegerKey(range_bound_value_);
  return type;
}

// Puts the inner input on the first row of the outer row's range. False
// when no inner row can pass (a NULL bound, an empty range). A bound that
// cannot be read as a whole number (a text, an error) leaves every inner
// row to the condition.
bool TABSAOJoin::SeekInnerRange() {
  TIntegerRange type_range;
  IntegerTypeRange(range_type_, type_range);
  int64_t lo = type_range.Low;
  int64_t hi = type_range.High;
  bool whole_table = false;
  for (const TRangeBound& bound : range_bounds_) {
    TIntegerKeyBound from{TKeyBoundFit::Everything, lo};
    TIntegerKeyBound to{TKeyBoundFit::Everything, hi};
    int64_t direct_key = 0;
    const TBoundRead direct = ReadDirectBound(bound, direct_key);
    if (direct == TBoundRead::Null) return false;
    if (direct == TBoundRead::Key) {
      from = {TKeyBoundFit::Key, direct_key};
      to = {TKeyBoundFit::Key, direct_key};
    } else {
      try {
        TABSVariant& value = bound.Value->GetValue();
        if (value.IsNull()) return false;
        if (IsIntegerBaseType(value.BaseType())) {
          const int64_t key = value.GetAsInt64();
          from = {TKeyBoundFit::Key, key};
          to = {TKeyBoundFit::Key, key};
        } else if (value.IsNumeric()) {
          // Exactly, not through a double: keys near 2^63 stay apart.
          const TExtended number = value.GetAsExtended();
          if (std::isnan(number)) {
            whole_table = true;
            break;
          }
          from = LeastKeyAtOrAbove(number, type_range);
          to = GreatestKeyAtOrBelow(number, type_range);
        } else {
          whole_table = true;
          break;
        }
      } catch (const EABSException&) {
        whole_table = true;
        break;
      }
    }
    if (bound.Lower) {
      if (from.Fit == TKeyBoundFit::Nothing) return false;
      if (from.Fit == TKeyBoundFit::Key) lo = std::max(lo, from.Key);
    }
    if (bound.Upper) {
      if (to.Fit == TKeyBoundFit::Nothing) return false;
      if (to.Fit == TKeyBoundFit::Key) hi = std::min(hi, to.Key);
    }
  }
  if (!whole_table && (lo > hi || lo > type_range.High || hi < type_range.Low)) return false;
  ++range_seeks_;
  return StartInnerRange(lo, hi, whole_table);
}

// The inner input on the first row of the range in its index's order, by
// one descent; the walk steps on while InnerWithinRange holds. Where the
// last range was read to its end and the new one lies wholly beyond it,
// the row that ended it is the new range's first when it is in the range,
// and no row is when the index has ended. A range without bounds reads
// the whole table.
bool TABSAOJoin::StartInnerRange(int64_t low, int64_t high, bool whole_table) {
  inner_ordinal_ = 0;
  // Where the last range was walked the reader stands nowhere in particular.
  const bool resumable = range_ended_ && range_bounded_ && !whole_table && !walking_ &&
                         (range_descending_ ? high < range_low_ : low > range_high_);
  range_ended_ = false;
  range_bounded_ = !whole_table;
  range_low_ = low;
  range_high_ = high;
  walking_ = false;
  range_kept_ = false;
  if (!whole_table && EntryWalk(range_field_) != nullptr) {
    if (low == high && walk_reads_records_ && TakeKeptMatch(low)) {
      range_kept_ = true;
      ++inner_moves_;
      return true;
    }
    if (entry_walk_->SeekFrom(range_descending_ ? high : low)) {
      walking_ = true;
      return true;
    }
    // No entry at or after the range's start; a walk that lost its place
    // leaves the search to the cursor.
    if (!entry_walk_->Lost()) return false;
  }
  if (resumable) {
    if (inner_->ResultEof()) return false;
    inner_->Reader().GetFieldValue(range_value_, range_field_, TFieldNumbering::Table);
    if (range_value_.IsNull()) return false;
    const int64_t key = IntegerKey(range_value_);
    if (range_descending_ ? key <= high : key >= low) return true;
  }
  ++inner_moves_;
  if (whole_table) {
    inner_->ResultFirst();
    return true;
  }
  return FindInnerKey(range_field_, range_descending_ ? high : low, TFindNearest::Yes);
}

// Whether the inner input has left the outer row's range (or ended): the
// rows after the first one found lie beyond its start key, so only the far
// end is tested. NULL keys lie outside every range.
bool TABSAOJoin::InnerRangeEnded() {
  if (range_kept_) return false;
  if (walking_) {
    // The walk started at the range's first key in its order.
    if (!entry_walk_->OnKeyWithin(range_low_, range_high_)) return true;
    HoldWalkRecord();
    if (walk_reads_records_ && range_low_ == range_high_) KeepMatch(range_low_);
    return false;
  }
  if (inner_->ResultEof()) {
    range_ended_ = range_bounded_;
    return true;
  }
  if (!range_bounded_) return false;
  inner_->Reader().GetFieldValue(range_value_, range_field_, TFieldNumbering::Table);
  const int64_t key = range_value_.IsNull() ? 0 : IntegerKey(range_value_);
  range_ended_ = range_value_.IsNull() || (range_descending_ ? key < range_low_ : key > range_high_);
  return range_ended_;
}

// The walk serves a table read whole along an index led by the column
// searched; a table under a condition of its own is read by its cursor,
// which applies it.
TABSLocalIndexWalk* TABSAOJoin::EntryWalk(int32_t table_field) {
  if (entry_walk_opened_) return entry_walk_.get();
  entry_walk_opened_ = true;
  if (!inner_->IsTable || inner_->ResultTable == nullptr || inner_->Condition != nullptr) return nullptr;
  TABSLocalCursor* cursor = inner_->ResultTable->Cursor();
  if (cursor == nullptr) return nullptr;
  entry_walk_ = TABSLocalIndexWalk::Open(*cursor);
  if (entry_walk_ != nullptr && entry_walk_->LeadingFieldNo() != table_field) entry_walk_.reset();
  PlanWalkHold();
  return entry_walk_.get();
}

void TABSAOJoin::NextWalkEntry() {
  TABSLocalIndexWalk& walk = *entry_walk_;
  if (walk.Next() || !walk.Lost()) return;
  // The table changed under the walk: the reader goes on from the entry's
  // record along the index.
  walking_ = false;
  TABSRecordReader& reader = inner_->Reader();
  if (reader.GoTo(walk.Record())) reader.Next();
}

void TABSAOJoin::HoldWalkRecord() {
  walk_reads_records_ = HoldWalkEntry(*entry_walk_, inner_->Reader(), walk_record_);
}

bool TABSAOJoin::WalkedRangeIsOneKey() const {
  return range_kept_ ||
         (walking_ && range_seek_ && range_bounded_ && range_low_ == range_high_ && entry_walk_->UniqueKeys());
}

// The condition on a pair of the range walk: where the range was bounded,
// only the conjuncts it does not decide.
bool TABSAOJoin::RangeConditionHolds(TABSExpression& condition) {
  if (!range_seek_ || !range_bounded_ || &condition != range_condition_) return condition.GetBooleanValue();
  for (TABSExprNode* conjunct : range_rest_) {
    TABSVariant& value = conjunct->GetValue();
    if (value.IsNull()) return false;
    if (value.BaseType() == btLogical) {
      if (value.GetAsBoolean() == 0) return false;
      continue;
    }
    TABSVariant copy;
    copy.Assign(value, CopyMode::Copy);
    copy.ConvertTo(btLogical);
    if (copy.GetAsBoolean() == 0) return false;
  }
  return true;
}

}  // namespace roz
