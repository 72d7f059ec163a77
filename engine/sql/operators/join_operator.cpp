#include "engine/sql/operators/join_operator.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/core/values/variant_compare.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/operators/projection_operator.h"

namespace roz {

namespace {

constexpr std::string_view kDifferentLengths = "Error - different lists length. L1 = %d, L2 = %d";
constexpr std::string_view kInvalidJoinField =
    "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d";

std::atomic<TIndexJoinChoice> g_index_join_choice{TIndexJoinChoice::ByCost};

bool IsOuterKind(TABSJoinKind kind) {
  return kind == TABSJoinKind::Left || kind == TABSJoinKind::Right || kind == TABSJoinKind::Full;
}

TypedValueRef Ref(const TABSVariant& value) {
  // Texts compare up to their terminator.
  return {value.Data(), IsStringBaseType(value.BaseType()) ? -1 : value.DataSize(), value.BaseType(), value.IsNull()};
}

// Restricts the table's cursor to one key of its index's first column. The
// statement holds the table's lock, so the range needs no other.
void RangeOnKey(TABSTable& table, int64_t key) {
  table.SetRangeStart();
  table.GetIndexField(0).SetAsLargeInt(key);
  table.SetKeyFieldCount(1);
  table.SetRangeEnd();
  table.GetIndexField(0).SetAsLargeInt(key);
  table.SetKeyFieldCount(1);
  table.Post();
  table.SetCursorRange();
}

// Appends a sort column once: a column named twice adds nothing to the order.
void AppendName(std::string& text, const std::string& name) {
  size_t start = 0;
  while (!text.empty()) {
    const size_t end = text.find(';', start);
    const size_t length = end == std::string::npos ? std::string::npos : end - start;
    const std::string_view entry = std::string_view(text).substr(start, length);
    if (SameName(entry, name)) return;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!text.empty()) text += ';';
  text += name;
}

// Keys the index walk takes: both columns of one integer base type, so the
// outer value goes into the inner key unchanged and equal keys are equal
// numbers.
bool SameIntegerKind(const TABSFieldLink& a, const TABSFieldLink& b) {
  const TABSBaseType type = AdvancedTypeToBaseType(static_cast<TABSAdvancedType>(a.FieldType));
  if (type != AdvancedTypeToBaseType(static_cast<TABSAdvancedType>(b.FieldType))) return false;
  switch (type) {
    case btShortInt:
    case btSmallInt:
    case btInteger:
    case btLargeInt:
    case btByte:
    case btWord:
    case btCardinal: return true;
    default: return false;
  }
}

// A text column and a column of another kind sort in two different orders
// (text '10' before '2', the number 10 after 2), so a merge over both would
// step past matches.
bool SortedApart(const TABSFieldLink& a, const TABSFieldLink& b) {
  return IsStringAdvancedType(a.FieldType) != IsStringAdvancedType(b.FieldType);
}

}  // namespace

TABSAOJoin::TABSAOJoin(std::unique_ptr<TABSAO> left, std::unique_ptr<TABSAO> right, TABSJoinKind kind, bool natural,
                       const TABSFields* left_columns, const TABSFields* right_columns,
                       std::unique_ptr<TABSExpression> join_condition)
    : TABSAO(std::move(left), std::move(right), "", ""),
      kind_(kind),
      natural_(natural),
      join_condition_(std::move(join_condition)) {
  if (join_condition_ != nullptr && join_condition_->IsEmpty()) join_condition_.reset();
  const TABSFields empty;
  const TABSFields& left_list = left_columns != nullptr ? *left_columns : empty;
  const TABSFields& right_list = right_columns != nullptr ? *right_columns : empty;
  if (kind_ == TABSJoinKind::Inner && !natural_ && join_condition_ == nullptr && left_list.Count() == 0 &&
      right_list.Count() == 0) {
    kind_ = TABSJoinKind::Cross;
  }
  if (kind_ != TABSJoinKind::Cross && !natural_ && left_list.Count() != right_list.Count()) {
    throw EABSException(10330, kDifferentLengths, {left_list.Count(), right_list.Count()});
  }
  if (natural_ || left_list.Count() > 0) {
    // A windowed input keeps its own order for choosing its rows; the key
    // sort goes to a copy above it.
    for (std::unique_ptr<TABSAO>* input : {&Left, &Right}) {
      if ((*input)->TopCount >= 0) *input = std::make_unique<TABSAOTableExpr>(std::move(*input));
    }
  }
  AddColumns(*Left);
  const int32_t left_count = ColumnCount();
  AddColumns(*Right);
  if (natural_) {
    PairNaturalColumns(left_count);
  } else if (kind_ != TABSJoinKind::Cross) {
    LookUpKeys(left_list, right_list);
  }
  if (natural_ && kind_ == TABSJoinKind::Inner && left_keys_.empty() && loose_left_.empty()) kind_ = TABSJoinKind::Cross;
  BuildFieldNames();
  Materialized = false;
}

TABSAOJoin::~TABSAOJoin() = default;

TIndexJoinChoice TABSAOJoin::DefaultIndexJoinChoice() noexcept { return g_index_join_choice.load(); }

void TABSAOJoin::SetDefaultIndexJoinChoice(TIndexJoinChoice choice) noexcept { g_index_join_choice.store(choice); }

void TABSAOJoin::AddColumns(TABSAO& input) {
  const auto relay = [&](int32_t field_no) {
    const TABSFieldLink& source = input.Columns.at(static_cast<size_t>(field_no));
    TABSFieldLink link;
    link.Source = &input;
    link.FieldNo = field_no;
    link.Hidden = source.Hidden;
    link.Name = input.ResultFieldsSet && !source.DisplayName.empty() ? source.DisplayName : source.Name;
    link.FieldType = source.FieldType;
    link.Size = source.Size;
    link.Precision = source.Precision;
    link.BlobCompressionAlgorithm = source.BlobCompressionAlgorithm;
    link.BlobCompressionMode = source.BlobCompressionMode;
    link.BlobBlockSize = source.BlobBlockSize;
    Columns.push_back(std::move(link));
  };
  // An input that chose its columns shows those, in its order.
  if (input.ResultFieldsSet && !input.Projection.empty()) {
    for (const int32_t entry : input.Projection) relay(entry);
  } else {
    for (int32_t i = 0; i < input.ColumnCount(); ++i) relay(i);
  }
}

void TABSAOJoin::PairNaturalColumns(int32_t left_count) {
  std::string left_sort;
  std::string right_sort;
  for (int32_t r = left_count; r < ColumnCount(); ++r) {
    for (int32_t l = 0; l < left_count; ++l) {
      TABSFieldLink& left_link = Columns[static_cast<size_t>(l)];
      TABSFieldLink& right_link = Columns[static_cast<size_t>(r)];
      if (!SameName(left_link.Name, right_link.Name)) continue;
      left_link.Hidden = false;
      right_link.Hidden = false;
      Left->FindFields(left_link.Name, "", {.Unhide = true}, nullptr);
      Right->FindFields(right_link.Name, "", {.Unhide = true}, nullptr);
      if (SortedApart(left_link, right_link)) {
        loose_left_.push_back(l);
        loose_right_.push_back(r);
        break;
      }
      left_keys_.push_back(l);
      right_keys_.push_back(r);
      AppendName(left_sort, Left->Columns.at(static_cast<size_t>(left_link.FieldNo)).Name);
      AppendName(right_sort, Right->Columns.at(static_cast<size_t>(right_link.FieldNo)).Name);
      break;
    }
  }
  if (!left_sort.empty()) Left->SetSortSpecification(left_sort, "", "");
  if (!right_sort.empty()) Right->SetSortSpecification(right_sort, "", "");
}

void TABSAOJoin::LookUpKeys(const TABSFields& left_columns, const TABSFields& right_columns) {
  std::vector<int32_t> found_left;
  std::vector<int32_t> found_right;
  const auto look_up = [&](const TABSFields& list, std::vector<int32_t>& found, int32_t code) {
    for (int32_t i = 0; i < list.Count(); ++i) {
      const TABSFields::Item& item = list.Items[static_cast<size_t>(i)];
      std::vector<int32_t> matches;
      // Key columns are read by the walk, so they are unhidden here.
      const int32_t count = FindFields(item.FieldName, item.TableName, {.Unhide = true}, &matches);
      if (count != 1 || matches.size() != 1) {
        throw EABSException(code, kInvalidJoinField, {item.TableName, item.FieldName, i, count});
      }
      found.push_back(matches.front());
    }
  };
  look_up(left_columns, found_left, 10331);
  look_up(right_columns, found_right, 10332);
  if (found_left.size() != found_right.size()) {
    throw EABSException(10332, kDifferentLengths,
                        {static_cast<int32_t>(found_left.size()), static_cast<int32_t>(found_right.size())});
  }
  std::string left_sort;
  std::string right_sort;
  for (size_t i = 0; i < found_left.size(); ++i) {
    int32_t a = found_left[i];
    int32_t b = found_right[i];
    const TABSFieldLink& link_a = Columns[static_cast<size_t>(a)];
    const TABSFieldLink& link_b = Columns[static_cast<size_t>(b)];
    if (link_a.Source == link_b.Source) {
      throw EABSException(10334,
                          "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, No2 = %d.",
                          {link_a.Name, link_b.Name, a, b});
    }
    if (link_a.Source == Right.get()) std::swap(a, b);
    if (SortedApart(Columns[static_cast<size_t>(a)], Columns[static_cast<size_t>(b)])) {
      loose_left_.push_back(a);
      loose_right_.push_back(b);
      continue;
    }
    left_keys_.push_back(a);
    right_keys_.push_back(b);
    const TABSFieldLink& left_link = Columns[static_cast<size_t>(a)];
    const TABSFieldLink& right_link = Columns[static_cast<size_t>(b)];
    AppendName(left_sort, Left->Columns.at(static_cast<size_t>(left_link.FieldNo)).Name);
    AppendName(right_sort, Right->Columns.at(static_cast<size_t>(right_link.FieldNo)).Name);
  }
  if (!left_sort.empty()) Left->SetSortSpecification(left_sort, "", "");
  if (!right_sort.empty()) Right->SetSortSpecification(right_sort, "", "");
}

int64_t TABSAOJoin::GetRecordCount() {
  if (Materialized) return TABSAO::GetRecordCount();
  if (kind_ == TABSJoinKind::Cross && Left != nullptr && Right != nullptr) {
    return Left->ResultRecordCount() * Right->ResultRecordCount();
  }
  return 0;
}

void TABSAOJoin::Execute(bool is_root, const TABSOuterContext& outer) {
  if (IndexJoinChoice == TIndexJoinChoice::ByCost) PlanLookupOnSmallSide();
  if (!left_keys_.empty()) {
    SortCopyWhenUnserved(Columns, Left);
    SortCopyWhenUnserved(Columns, Right);
  }
  if (join_condition_ != nullptr) {
    MarkEnclosingReferences(join_condition_->Root(), outer);
    join_condition_->BindToAO(this, outer.OuterOperator, outer.OuterCursor);
  }
  // Conditions and computed columns above read columns of this join without
  // unhiding them, and a materialized input keeps only its visible columns:
  // every column stays readable through the run. Under a grouping operator
  // only the columns some lookup found are read once the join has run; the
  // others are left out of its result (the walk still reads them, through
  // the inputs, while it runs).
  std::vector<bool> keep(Columns.size(), !CopyReferencedOnly);
  if (CopyReferencedOnly) {
    for (const std::vector<int32_t>* list : {&left_keys_, &right_keys_, &loose_left_, &loose_right_, &Projection,
                                             &DistinctColumns}) {
      for (const int32_t column : *list) keep.at(static_cast<size_t>(column)) = true;
    }
    for (size_t i = 0; i < Columns.size(); ++i) {
      const TABSFieldLink& link = Columns[i];
      if (link.Referenced || !link.Hidden) keep[i] = true;
      if (Sort != nullptr) {
        for (const std::string& name : Sort->Fields) keep[i] = keep[i] || SameName(name, link.Name);
      }
    }
  }
  // A result table needs a field, also where nothing above reads one
  // (COUNT(*) over the join).
  if (!Columns.empty() && std::find(keep.begin(), keep.end(), true) == keep.end()) keep.front() = true;
  for (size_t i = 0; i < Columns.size(); ++i) {
    TABSFieldLink& link = Columns[i];
    if (!keep[i]) continue;
    link.Hidden = false;
    if (link.Source != nullptr) link.Source->Columns.at(static_cast<size_t>(link.FieldNo)).Hidden = false;
  }
  TABSAO::Execute(is_root, outer);
}

bool TABSAOJoin::MarkConditionReferences(const TABSOuterContext& outer) {
  return join_condition_ == nullptr || MarkEnclosingReferences(join_condition_->Root(), outer);
}

void TABSAOJoin::AfterInputsExecuted(const TABSOuterContext& /*outer*/) {
  // The walk goes once over the left input and rewinds the right one: for
  // the symmetric kinds the smaller input drives. The index walk chooses
  // its own sides.
  index_join_ = IndexJoinChoice != TIndexJoinChoice::Never && ChooseIndexJoin();
  if (index_join_ || !AllowSwap || (kind_ != TABSJoinKind::Inner && kind_ != TABSJoinKind::Full)) return;
  if (Right->ResultRecordCount() >= Left->ResultRecordCount()) return;
  std::swap(Left, Right);
  std::swap(left_keys_, right_keys_);
  swapped_ = !swapped_;
}

// Whether the input can be searched by the join column: a base table read
// whole in place (no DISTINCT, no row window) whose current index, the one
// its sort for the merge chose, is led by that column. Unique: that index
// gives at most one row per key.
bool TABSAOJoin::Searchable(TABSAO& input, int32_t column, bool& unique, bool& ascending) const {
  if (!input.IsTable || input.Distinct || input.TopCount >= 0 || input.ResultTable == nullptr) return false;
  TABSTable& table = *input.ResultTable;
  TABSLocalCursor* cursor = table.Cursor();
  if (cursor == nullptr || cursor->IndexName.empty()) return false;
  const TABSFieldLink& link = input.Columns.at(static_cast<size_t>(column));
  if (link.Dataset != &table || link.OwnsExpression) return false;
  if (link.FieldNo < 0 || link.FieldNo >= cursor->TableFieldDefs.GetCount()) return false;
  const TABSIndexDef* index = cursor->GetIndexDefs().FindByName(cursor->IndexName);
  if (index == nullptr || index->Columns.empty()) return false;
  if (!SameName(std::string(index->Columns.front().FieldName),
                std::string(cursor->TableFieldDefs.GetItem(link.FieldNo).Name()))) {
    return false;
  }
  unique = index->Unique != 0 && index->Columns.size() == 1;
  ascending = index->Columns.front().Descending == 0;
  return true;
}

// Whether the input is a base table with a unique index of the one key
// column alone.
bool TABSAOJoin::UniqueKeyIndex(TABSAO& input, int32_t column) const {
  if (!input.IsTable || input.Distinct || input.TopCount >= 0 || input.ResultTable == nullptr) return false;
  TABSLocalCursor* cursor = input.ResultTable->Cursor();
  if (cursor == nullptr) return false;
  const TABSFieldLink& link = input.Columns.at(static_cast<size_t>(column));
  if (link.Dataset != input.ResultTable.get() || link.OwnsExpression) return false;
  if (link.FieldNo < 0 || link.FieldNo >= cursor->TableFieldDefs.GetCount()) return false;
  const std::string field(cursor->TableFieldDefs.GetItem(link.FieldNo).Name());
  const TABSIndexDefs& indexes = cursor->GetIndexDefs();
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    const TABSIndexDef& index = indexes.GetItem(i);
    if ((index.Unique != 0 || index.Primary != 0) && index.Columns.size() == 1 &&
        SameName(std::string(index.Columns.front().FieldName), field)) {
      return true;
    }
  }
  return false;
}

// Before the inputs run: an inner join of a large base table with a small
// one that a unique index gives by the key reads the large one in storage
// order and searches the small one per row, rather than reading the large
// one in key order (a random record read per row) for the merge. Large:
// kLookupGain times the small one's rows.
void TABSAOJoin::PlanLookupOnSmallSide() {
  constexpr int64_t kLookupGain = 64;
  lookup_side_ = nullptr;
  if (kind_ != TABSJoinKind::Inner || left_keys_.size() != 1 || !loose_left_.empty()) return;
  const TABSFieldLink& left_link = Columns[static_cast<size_t>(left_keys_.front())];
  const TABSFieldLink& right_link = Columns[static_cast<size_t>(right_keys_.front())];
  if (!SameIntegerKind(left_link, right_link)) return;
  for (const bool small_is_right : {true, false}) {
    TABSAO& small = small_is_right ? *Right : *Left;
    TABSAO& large = small_is_right ? *Left : *Right;
    const int32_t small_column = (small_is_right ? right_link : left_link).FieldNo;
    if (!large.IsTable || large.Condition != nullptr || large.Distinct || large.TopCount >= 0) continue;
    if (small.Condition != nullptr || small.Sort == nullptr || small.Sort->Empty()) continue;
    if (!UniqueKeyIndex(small, small_column)) continue;
    if (!small.ResultTable->FindIndexByFields(small.Sort->AsIndexColumns())) continue;
    const int64_t small_rows = small.ResultTable->RecordCount();
    const int64_t large_rows = large.ResultTable->RecordCount();
    if (small_rows <= 0 || large_rows < small_rows * kLookupGain) continue;
    lookup_side_ = &small;
    unsorted_outer_ = std::move(large.Sort);
    return;
  }
}

// Once both inputs ran (sorted for the merge): whether to search the inner
// table per outer row instead. Measured on disk tables, a search costs
// about as much as ten steps of the merge's walk and each row reached
// through the key range some three, so the search pays when
// 10 x outer + 3 x matches <= outer + inner. A unique index gives at most
// one match per outer row: outer rows kSearchGain times fewer than the
// table's suffice. Otherwise the rows per key are unknown: an outer input
// kSureGain times smaller gains whatever they are; between the two the
// inner table is counted for the first few outer keys (4,096 rows at most
// each), so that a small table driving every row of a large one, like the
// 2,000 materials of 600,000 norms, keeps the merge.
bool TABSAOJoin::ChooseIndexJoin() {
  single_match_ = false;
  if (lookup_side_ != nullptr) {
    TABSAO& small = *lookup_side_;
    TABSAO& large = lookup_side_ == Right.get() ? *Left : *Right;
    lookup_side_ = nullptr;
    const TABSFieldLink& key = Columns[static_cast<size_t>(&small == Right.get() ? right_keys_.front()
                                                                                   : left_keys_.front())];
    bool unique = false;
    bool ascending = false;
    if (Searchable(small, key.FieldNo, unique, ascending) && unique) {
      unsorted_outer_.reset();
      inner_ascending_ = ascending;
      single_match_ = true;
      if (&small == Left.get()) {
        // The walk's inner input of an inner join is Right.
        std::swap(Left, Right);
        std::swap(left_keys_, right_keys_);
        swapped_ = !swapped_;
      }
      return true;
    }
    // Not searchable after all: the large side gets the order the merge
    // needs.
    std::string index_name;
    bool created = false;
    large.ResultTable->FindOrCreateIndex(unsorted_outer_->AsIndexColumns(), index_name, created);
    large.ResultTable->SetIndexName(index_name);
    unsorted_outer_.reset();
  }
  constexpr int64_t kSearchGain = 16;
  constexpr int64_t kSureGain = 4096;
  if (left_keys_.size() != 1 || !loose_left_.empty()) return false;
  if (kind_ != TABSJoinKind::Inner && kind_ != TABSJoinKind::Left && kind_ != TABSJoinKind::Right) return false;
  const TABSFieldLink& left_link = Columns[static_cast<size_t>(left_keys_.front())];
  const TABSFieldLink& right_link = Columns[static_cast<size_t>(right_keys_.front())];
  if (!SameIntegerKind(left_link, right_link)) return false;
  bool left_unique = false;
  bool right_unique = false;
  bool left_ascending = false;
  bool right_ascending = false;
  const bool left_searchable =
      kind_ != TABSJoinKind::Left && Searchable(*Left, left_link.FieldNo, left_unique, left_ascending);
  const bool right_searchable =
      kind_ != TABSJoinKind::Right && Searchable(*Right, right_link.FieldNo, right_unique, right_ascending);
  if (!left_searchable && !right_searchable) return false;
  const int64_t left_count = Left->ResultRecordCount();
  const int64_t right_count = Right->ResultRecordCount();
  const bool by_cost = IndexJoinChoice == TIndexJoinChoice::ByCost;
  const auto pays = [&](TABSAO& outer, int32_t outer_field, int64_t outer_rows, TABSAO& inner, int64_t inner_rows,
                        bool unique) {
    if (!by_cost || outer_rows * kSureGain <= inner_rows) return true;
    if (outer_rows * kSearchGain > inner_rows) return false;
    if (unique) return true;
    const double matches = static_cast<double>(outer_rows) * ProbeRowsPerKey(outer, outer_field, inner);
    return 10.0 * static_cast<double>(outer_rows) + 3.0 * matches <= static_cast<double>(outer_rows + inner_rows);
  };
  bool inner_is_left = false;
  if (right_searchable && pays(*Left, left_link.FieldNo, left_count, *Right, right_count, right_unique)) {
    inner_is_left = false;
    inner_ascending_ = right_ascending;
  } else if (left_searchable && pays(*Right, right_link.FieldNo, right_count, *Left, left_count, left_unique)) {
    inner_is_left = true;
    inner_ascending_ = left_ascending;
  } else {
    return false;
  }
  if (inner_is_left && kind_ == TABSJoinKind::Inner) {
    // The walk's inner input of an inner join is Right.
    std::swap(Left, Right);
    std::swap(left_keys_, right_keys_);
    swapped_ = !swapped_;
  }
  return true;
}

// The inner table's rows per key for the first few distinct keys of the
// outer input (sorted on it), each counted up to a cap; both inputs are
// left as the walk expects them, the inner one without a range.
double TABSAOJoin::ProbeRowsPerKey(TABSAO& outer, int32_t outer_field, TABSAO& inner) {
  constexpr int32_t kProbes = 4;
  constexpr int64_t kCountCap = 4096;
  TABSTable& table = *inner.ResultTable;
  int32_t keys = 0;
  int64_t rows = 0;
  bool have_previous = false;
  int64_t previous = 0;
  TABSVariant value;
  for (outer.ResultFirst(); !outer.ResultEof() && keys < kProbes; outer.ResultNext()) {
    outer.GetFieldValue(value, outer_field, true);
    if (value.IsNull()) continue;
    const int64_t key = value.GetAsInt64();
    if (have_previous && key == previous) continue;
    have_previous = true;
    previous = key;
    RangeOnKey(table, key);
    int64_t count = 0;
    for (table.MoveFirst(); !table.Eof() && count < kCountCap; table.MoveNext()) ++count;
    rows += count;
    ++keys;
  }
  table.CancelRange();
  outer.ResultFirst();
  return keys == 0 ? 0.0 : static_cast<double>(rows) / keys;
}

// ---- the walk ----

void TABSAOJoin::First() {
  LeftIsNull = false;
  RightIsNull = false;
  outer_ = kind_ == TABSJoinKind::Right ? Right.get() : Left.get();
  inner_ = kind_ == TABSJoinKind::Right ? Left.get() : Right.get();
  const std::vector<int32_t>& outer_keys = kind_ == TABSJoinKind::Right ? right_keys_ : left_keys_;
  const std::vector<int32_t>& inner_keys = kind_ == TABSJoinKind::Right ? left_keys_ : right_keys_;
  outer_fields_.clear();
  inner_fields_.clear();
  for (const int32_t column : outer_keys) outer_fields_.push_back(Columns[static_cast<size_t>(column)].FieldNo);
  for (const int32_t column : inner_keys) inner_fields_.push_back(Columns[static_cast<size_t>(column)].FieldNo);
  if (outer_values_ == nullptr && !outer_fields_.empty()) {
    outer_values_ = std::make_unique<TABSVariant[]>(outer_fields_.size());
    previous_values_ = std::make_unique<TABSVariant[]>(outer_fields_.size());
    inner_values_ = std::make_unique<TABSVariant[]>(outer_fields_.size());
  }
  if (index_join_ && single_match_) ReadSmallSide();
  outer_->ResultFirst();
  inner_->ResultFirst();
  inner_ordinal_ = 0;
  group_ordinal_ = 0;
  group_start_.reset();
  previous_valid_ = false;
  match_count_ = 0;
  inner_moves_ = 0;
  seeks_ = 0;
  in_group_ = false;
  boundary_valid_ = false;
  used_.clear();
  if (kind_ == TABSJoinKind::Full) {
    used_.assign(static_cast<size_t>(std::max<int64_t>(inner_->ResultRecordCount(), 0)), false);
  }
  at_end_ = false;
  step_ = Step::NewOuter;
  Walk();
}

void TABSAOJoin::Next() {
  if (at_end_) return;
  Walk();
}

void TABSAOJoin::InnerNext() {
  ++inner_moves_;
  inner_->ResultNext();
  ++inner_ordinal_;
}

// The index walk: the inner table on the first row of the outer key in its
// index, found by one descent with the key buffer kept for the walk (no
// range: the walk itself stops where the key changes). A key the table
// does not hold leaves the inner table where it stood.
void TABSAOJoin::ReadSmallSide() {
  small_rows_.clear();
  TABSVariant value;
  const int32_t field = inner_fields_.front();
  for (inner_->ResultFirst(); !inner_->ResultEof(); inner_->ResultNext()) {
    inner_->GetFieldValue(value, field, true);
    if (value.IsNull()) continue;
    const platform::OptionalBookmark bookmark = inner_->ResultTable->GetBookmark();
    if (bookmark) small_rows_.emplace(value.GetAsInt64(), *bookmark);
  }
}

void TABSAOJoin::SeekInner() {
  TABSTable& table = *inner_->ResultTable;
  if (single_match_) {
    const auto found = small_rows_.find(outer_values_[0].GetAsInt64());
    inner_hit_ = found != small_rows_.end();
    if (inner_hit_) table.GotoBookmark(found->second);
    inner_ordinal_ = 0;
    ++inner_moves_;
    ++seeks_;
    return;
  }
  TABSLocalCursor& cursor = *table.Cursor();
  if (seek_key_ == nullptr) {
    seek_key_ = MakeMemBlock(std::max(cursor.RecordBufferSize, cursor.DataSetRecordSize) +
                             TABSCursor::kKeyBufferTrailer);
    seek_field_ = Columns[static_cast<size_t>(kind_ == TABSJoinKind::Right ? left_keys_.front()
                                                                          : right_keys_.front())].FieldNo;
    seek_field_ = inner_->Columns.at(static_cast<size_t>(seek_field_)).FieldNo;
  }
  cursor.InitRecord(seek_key_.get(), TApplyDefaults::No);
  TABSVariant key;
  key.SetAsInt64(outer_values_[0].GetAsInt64());
  cursor.SetFieldValue(key, seek_field_, TFieldNumbering::Table, seek_key_.get());
  uint8_t* const previous_key = cursor.SearchKeyBuffer;
  const int32_t previous_count = cursor.SearchKeyFieldCount;
  cursor.SearchKeyBuffer = seek_key_.get();
  cursor.SearchKeyFieldCount = 1;
  bool found = false;
  try {
    found = cursor.FindKey(TFindNearest::No);
  } catch (...) {
    cursor.SearchKeyBuffer = previous_key;
    cursor.SearchKeyFieldCount = previous_count;
    throw;
  }
  cursor.SearchKeyBuffer = previous_key;
  cursor.SearchKeyFieldCount = previous_count;
  if (found) table.Resync(true);
  inner_hit_ = found;
  inner_ordinal_ = 0;
  ++inner_moves_;
  ++seeks_;
}

// An outer key above the one whose group was read to its end: the inner
// table stands on the first row past that group in ascending key order, so
// the key starts there or is not in the table. False when that cannot be
// told (a descent is needed).
bool TABSAOJoin::ResumeAtBoundary(int64_t key) {
  if (!boundary_valid_ || key <= boundary_key_) return false;
  if (inner_->ResultEof()) {
    inner_hit_ = false;
  } else {
    const int order = CompareInnerToOuter();
    if (order < 0) return false;
    inner_hit_ = order == 0;
  }
  // Nothing lies between the two keys: the boundary holds for this key too.
  boundary_key_ = key;
  inner_ordinal_ = 0;
  return true;
}

bool TABSAOJoin::ReadOuterKey() {
  outer_has_null_ = false;
  for (size_t i = 0; i < outer_fields_.size(); ++i) {
    outer_->GetFieldValue(outer_values_[i], outer_fields_[i], true);
    if (outer_values_[i].IsNull()) outer_has_null_ = true;
  }
  return !outer_has_null_;
}

// -1, 0 or 1: the inner row's key against the current outer key, NULL
// lowest, pair by pair.
int TABSAOJoin::CompareInnerToOuter() {
  for (size_t i = 0; i < inner_fields_.size(); ++i) {
    inner_->GetFieldValue(inner_values_[i], inner_fields_[i], true);
    int result = 0;
    try {
      result = CompareTypedValuesSigned(Ref(inner_values_[i]), Ref(outer_values_[i]), -1,
                                        platform::CaseSensitivity::Sensitive);
    } catch (const EABSException& error) {
      throw EABSException(10328, "Cannot compare values for fields: %s, %s. Error: %s",
                          {Columns[static_cast<size_t>(left_keys_[i])].Name,
                           Columns[static_cast<size_t>(right_keys_[i])].Name, error.Message()});
    }
    if (result != 0) return result;
  }
  return 0;
}

bool TABSAOJoin::SameOuterKeyAsBefore() {
  if (!previous_valid_) return false;
  for (size_t i = 0; i < outer_fields_.size(); ++i) {
    if (CompareTypedValuesSigned(Ref(outer_values_[i]), Ref(previous_values_[i]), -1,
                                 platform::CaseSensitivity::Sensitive) != 0) {
      return false;
    }
  }
  return true;
}

void TABSAOJoin::RememberOuterKey() {
  for (size_t i = 0; i < outer_fields_.size(); ++i) previous_values_[i].Assign(outer_values_[i], CopyMode::Copy);
  previous_valid_ = true;
}

bool TABSAOJoin::ConditionHolds() {
  if (join_condition_ == nullptr && loose_left_.empty()) return true;
  const bool left_null = LeftIsNull;
  const bool right_null = RightIsNull;
  LeftIsNull = false;
  RightIsNull = false;
  bool holds = LoosePairsEqual();
  if (holds && join_condition_ != nullptr) holds = join_condition_->GetBooleanValue();
  LeftIsNull = left_null;
  RightIsNull = right_null;
  return holds;
}

// Pairs that are no sort keys compare as the = operator compares them.
bool TABSAOJoin::LoosePairsEqual() {
  for (size_t i = 0; i < loose_left_.size(); ++i) {
    GetFieldValue(loose_values_[0], loose_left_[i], true);
    GetFieldValue(loose_values_[1], loose_right_[i], true);
    if (loose_values_[0].IsNull() || loose_values_[1].IsNull()) return false;
    if (loose_values_[0].Compare(loose_values_[1], CompareResultForm::Folded, platform::CaseSensitivity::Sensitive,
                                 PrefixMatch::No) != 0) {
      return false;
    }
  }
  return true;
}

// Moves to the next output row: a pair, an outer row padded with NULL, or
// (full join) an inner row no pair used.
void TABSAOJoin::Walk() {
  const bool keyed = !outer_fields_.empty();
  LeftIsNull = false;
  RightIsNull = false;
  for (;;) {
    switch (step_) {
      case Step::NewOuter: {
        if (outer_->ResultEof()) {
          if (kind_ != TABSJoinKind::Full) {
            at_end_ = true;
            return;
          }
          inner_->ResultFirst();
          inner_ordinal_ = 0;
          step_ = Step::Tail;
          continue;
        }
        match_count_ = 0;
        if (index_join_) {
          // NULL finds nothing; any other key is searched in the index,
          // unless the last group ended where it starts.
          in_group_ = false;
          if (ReadOuterKey()) {
            group_key_ = outer_values_[0].GetAsInt64();
            if (!ResumeAtBoundary(group_key_)) {
              boundary_valid_ = false;
              SeekInner();
            }
            in_group_ = inner_hit_;
          }
          step_ = in_group_ ? Step::Scan : Step::Pad;
          continue;
        }
        if (!keyed) {
          inner_->ResultFirst();
          inner_ordinal_ = 0;
          step_ = Step::Scan;
          continue;
        }
        ReadOuterKey();
        if (SameOuterKeyAsBefore()) {
          // The same key again: back to the first row of its group.
          // A group that starts at the end has nothing to go back to.
          if (inner_ordinal_ != group_ordinal_ && group_start_) {
            inner_->ResultTable->GotoBookmark(group_start_);
            inner_ordinal_ = group_ordinal_;
            ++inner_moves_;
          }
        } else {
          // Outer keys ascend: rows below this key are never needed again.
          while (!inner_->ResultEof() && CompareInnerToOuter() < 0) InnerNext();
          group_ordinal_ = inner_ordinal_;
          group_start_ = inner_->ResultEof() ? platform::OptionalBookmark() : inner_->ResultTable->GetBookmark();
          RememberOuterKey();
        }
        step_ = outer_has_null_ ? Step::Pad : Step::Scan;
        continue;
      }
      case Step::Scan: {
        if (inner_->ResultEof()) {
          if (in_group_ && inner_ascending_) {
            boundary_valid_ = true;
            boundary_key_ = group_key_;
          }
          step_ = Step::Pad;
          continue;
        }
        if (keyed) {
          const int order = CompareInnerToOuter();
          if (order != 0) {
            if (in_group_ && inner_ascending_ && order > 0) {
              boundary_valid_ = true;
              boundary_key_ = group_key_;
            }
            step_ = Step::Pad;
            continue;
          }
        }
        step_ = Step::ScanNext;
        if (!ConditionHolds()) continue;
        ++match_count_;
        if (kind_ == TABSJoinKind::Full) {
          // Sized by the input's count up front; grows only if that count
          // was short.
          const auto at = static_cast<size_t>(inner_ordinal_);
          if (at >= used_.size()) used_.resize(at + 1);
          used_[at] = true;
        }
        return;
      }
      case Step::ScanNext:
        if (single_match_) {
          // A unique index holds no second row of the key.
          step_ = Step::Pad;
          continue;
        }
        InnerNext();
        step_ = Step::Scan;
        continue;
      case Step::Pad:
        step_ = Step::OuterNext;
        if (match_count_ == 0 && IsOuterKind(kind_)) {
          if (kind_ == TABSJoinKind::Right) {
            LeftIsNull = true;
          } else {
            RightIsNull = true;
          }
          return;
        }
        continue;
      case Step::OuterNext:
        outer_->ResultNext();
        step_ = Step::NewOuter;
        continue;
      case Step::Tail:
        if (inner_->ResultEof()) {
          at_end_ = true;
          return;
        }
        if (inner_ordinal_ >= static_cast<int64_t>(used_.size()) || !used_[static_cast<size_t>(inner_ordinal_)]) {
          step_ = Step::TailNext;
          LeftIsNull = true;
          return;
        }
        InnerNext();
        continue;
      case Step::TailNext:
        InnerNext();
        step_ = Step::Tail;
        continue;
    }
  }
}

}  // namespace roz
