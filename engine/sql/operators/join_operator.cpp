// TABSAOJoin's set-up: the columns of both inputs, the key pairs (ON and
// USING by name, NATURAL by equal names) with the sort each input gets for
// them, and the run: which columns the result keeps and which side drives
// the walk. The walk is in join_walk.cpp, the index search in
// join_index_seek.cpp, the lookup of a small side in join_small_lookup.cpp.
#include "engine/sql/operators/join_operator.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/datasets/local/local_index_walk.h"
#include "engine/datasets/local/local_range_walk.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/operators/projection_operator.h"

namespace roz {

namespace {

constexpr std::string_view kDifferentLengths = "Error - different lists length. L1 = %d, L2 = %d";
constexpr std::string_view kInvalidJoinField =
    "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d";

std::atomic<TIndexJoinChoice> g_index_join_choice{TIndexJoinChoice::ByCost};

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
    link.TakeTypeOf(source);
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

void TABSAOJoin::ReorderColumns(const std::vector<int32_t>& order) {
  if (order.size() != Columns.size()) {
    throw EABSException(10330, kDifferentLengths,
                        {static_cast<int32_t>(order.size()), static_cast<int32_t>(Columns.size())});
  }
  std::vector<int32_t> position(order.size());
  std::vector<TABSFieldLink> columns;
  columns.reserve(Columns.size());
  for (size_t i = 0; i < order.size(); ++i) {
    position.at(static_cast<size_t>(order[i])) = static_cast<int32_t>(i);
    columns.push_back(std::move(Columns.at(static_cast<size_t>(order[i]))));
  }
  Columns = std::move(columns);
  for (std::vector<int32_t>* list : {&left_keys_, &right_keys_, &loose_left_, &loose_right_, &Projection,
                                     &DistinctColumns}) {
    for (int32_t& column : *list) column = position.at(static_cast<size_t>(column));
  }
  BuildFieldNames();
}

int64_t TABSAOJoin::GetRecordCount() {
  if (Materialized) return TABSAO::GetRecordCount();
  if (kind_ == TABSJoinKind::Cross && Left != nullptr && Right != nullptr) {
    return Left->ResultRecordCount() * Right->ResultRecordCount();
  }
  return 0;
}

void TABSAOJoin::Execute(bool is_root, const TABSOuterContext& outer) {
  // A kept plan's join read as it comes runs again as its first run chose:
  // the inputs take their new values, and First starts the walk over.
  if (ran_as_it_comes_) {
    Left->Execute(false, outer);
    Right->Execute(false, outer);
    return;
  }
  if (IndexJoinChoice == TIndexJoinChoice::ByCost) PlanLookupOnSmallSide();
  if (!left_keys_.empty()) {
    if (IndexJoinChoice != TIndexJoinChoice::Never) PlanWalkOverOtherIndex();
    SortCopyWhenUnserved(Columns, Left);
    SortCopyWhenUnserved(Columns, Right);
  }
  if (join_condition_ != nullptr) BindOwnTerms(*join_condition_, outer, true);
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
  ran_as_it_comes_ = ReadAsItComes && KeepsInputs && !Materialized;
}

bool TABSAOJoin::MarkConditionReferences(const TABSOuterContext& outer) {
  return join_condition_ == nullptr || MarkEnclosingReferences(join_condition_->Root(), outer);
}

void TABSAOJoin::AfterInputsExecuted(const TABSOuterContext& /*outer*/) {
  // The walk goes once over the left input and rewinds the right one: for
  // the symmetric kinds the smaller input drives. The index walk chooses
  // its own sides.
  index_join_ = IndexJoinChoice != TIndexJoinChoice::Never && ChooseIndexJoin();
  if (ReadAsItComes && !OrderForReader.empty() && !(index_join_ && single_match_ && ReadOuterInReaderOrder())) {
    ReadAsItComes = false;
  }
  // A join without keys reads its inner table by the ranges its condition
  // gives, where an index serves them; it chooses its own sides.
  const bool ranges = !index_join_ && IndexJoinChoice != TIndexJoinChoice::Never && ChooseRangeSeek();
  PlanWholeOuterWalk();
  if (ranges || index_join_ || !AllowSwap || (kind_ != TABSJoinKind::Inner && kind_ != TABSJoinKind::Full)) return;
  if (ChoiceRows(*Right) >= ChoiceRows(*Left)) return;
  std::swap(Left, Right);
  std::swap(left_keys_, right_keys_);
  swapped_ = !swapped_;
}

}  // namespace roz
