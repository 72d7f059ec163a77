#include "engine/sql/operators/group_operator.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "engine/core/containers/bit_array.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/variant_compare.h"
#include "engine/datasets/records/record_reader.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/field_names.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/function_nodes.h"
#include "engine/sql/expressions/operator_codes.h"
#include "engine/sql/subqueries/subquery_node.h"
#include "engine/sql/operators/join_operator.h"
#include "engine/sql/operators/projection_operator.h"
#include "engine/sql/operators/union_operator.h"
#include "platform/text/case_mapping.h"

namespace roz {

namespace {

constexpr int32_t kBadGroupFieldCode = 20245;
constexpr int32_t kNotGroupedExpressionCode = 20269;
constexpr int32_t kCompareFailedCode = 10340;
constexpr int32_t kFieldNotFoundCode = 10341;
constexpr int32_t kFieldNotGroupedCode = 10342;

// The upper-case names of the columns an expression reads; false where
// it may read the row otherwise (a subquery sees the row as a whole).
bool CollectFieldNames(TABSExprNode* node, std::vector<const TABSExprNodeField*>& fields) {
  if (node == nullptr) return true;
  if (AsSubqueryNode(node) != nullptr) return false;
  if (const auto* field = dynamic_cast<const TABSExprNodeField*>(node); field != nullptr) {
    fields.push_back(field);
    return true;
  }
  for (int32_t i = 0; i < node->ChildCount(); ++i) {
    if (!CollectFieldNames(node->Child(i), fields)) return false;
  }
  return true;
}

bool HoldsColumn(const std::vector<int32_t>& list, int32_t column) {
  return std::find(list.begin(), list.end(), column) != list.end();
}

// Whether the expression comes out the same whatever the order of the
// rows it is accumulated over: outside aggregates no column and no
// subquery; COUNT of anything, and SUM, MIN and MAX of whole numbers (a
// float sum rounds by its order, and MIN and MAX keep the first of values
// that compare equal).
bool GroupValueIgnoresRowOrder(TABSExprNode* node) {
  if (node == nullptr) return true;
  if (auto* aggregate = dynamic_cast<TABSExprNodeAggregate*>(node); aggregate != nullptr) {
    switch (aggregate->Operator) {
      case doCOUNT:
      case doCOUNTALL: return true;
      case doSUM:
      case doMIN:
      case doMAX:
        return aggregate->ChildCount() > 0 && aggregate->Child(0) != nullptr &&
               IsIntegerBaseType(AdvancedTypeToBaseType(aggregate->Child(0)->GetDataType()));
      default: return false;
    }
  }
  if (AsSubqueryNode(node) != nullptr || dynamic_cast<const TABSExprNodeField*>(node) != nullptr) return false;
  for (int32_t i = 0; i < node->ChildCount(); ++i) {
    if (!GroupValueIgnoresRowOrder(node->Child(i))) return false;
  }
  return true;
}

bool IsAggregatedItem(const TABSSelectListItem& item) {
  return item.IsExpression && item.Expression && item.Expression->Root() != nullptr &&
         item.Expression->Root()->IsAggregated();
}

}  // namespace

TABSAOGroupBy::TABSAOGroupBy(std::unique_ptr<TABSAO> input, std::span<TABSSelectListItem> items,
                             const TABSFields* group_by)
    : TABSAO(std::move(input), nullptr, "", "") {
  WholeInput = group_by == nullptr || group_by->Items.empty();
  IsGroupBy = true;
  Materialized = false;
  for (int32_t i = 0; i < Left->ColumnCount(); ++i) {
    AddColumnFromInput(i, false);
    Columns.back().Hidden = true;
    Columns.back().DisplayName.clear();
  }
  if (WholeInput) return;
  for (size_t i = 0; i < group_by->Items.size(); ++i) {
    const TABSFields::Item& entry = group_by->Items[i];
    const TFindFieldsOptions options{.SkipHidden = false, .KeepHidden = false, .Unhide = true};
    int32_t found = FindFields(entry.FieldName, entry.TableName, options, &GroupColumns);
    if (found == 0) {
      // A select-list alias of a plain column groups by that column.
      for (const TABSSelectListItem& item : items) {
        if (item.Alias.empty() || !SameName(item.Alias, entry.FieldName)) continue;
        if (!IsAggregatedItem(item) && !item.FieldName.empty()) {
          found = FindFields(item.FieldName, item.TableName, options, &GroupColumns);
        }
        break;
      }
    }
    if (found < 1) {
      throw EABSException(kBadGroupFieldCode,
                          "Invalid field for GROUP BY. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d",
                          {entry.TableName, entry.FieldName, static_cast<int32_t>(i), found});
    }
    if (!GroupFieldsText.empty()) GroupFieldsText += ';';
    GroupFieldsText += Columns[static_cast<size_t>(GroupColumns.back())].Name;
  }
  Left->SetSortSpecification(GroupFieldsText, "", "");
}

TABSAOGroupBy::~TABSAOGroupBy() = default;

void TABSAOGroupBy::Execute(bool is_root, const TABSOuterContext& outer) {
  if (!WholeInput) SortCopyWhenUnserved(Columns, Left);
  // Every column read here was found by name first.
  if (auto* join = ExactTypeCast<TABSAOJoin>(Left.get())) {
    join->CopyReferencedOnly = true;
    join->ReadAsItComes = ReadsJoinAsItComes(*join);
    join->TestsOwnCondition = join->Condition != nullptr && !join->Condition->IsEmpty();
    join->RowOrderUnseen = WholeInput && IgnoresRowOrder();
    // Groups by columns: the join's rows must come in their order, which
    // the join gives or, clearing ReadAsItComes, leaves to its sorted copy.
    join->OrderForReader.clear();
    if (join->ReadAsItComes && !WholeInput) {
      for (const int32_t column : GroupColumns) {
        join->OrderForReader.push_back(Columns[static_cast<size_t>(column)].FieldNo);
      }
    }
  }
  TABSAO::Execute(is_root, outer);
}

// A group reads the join's rows once each: one group over the whole join
// in any order, groups by columns in their order. The join's rows need no
// result table then. Whatever reads the row otherwise than through the
// columns (a subquery) keeps the copy.
bool TABSAOGroupBy::ReadsJoinAsItComes(const TABSAO& join) {
  // Grouped by columns, the join's sort is the order it must give.
  const bool sorted = join.Sort != nullptr && !join.Sort->Empty();
  if (!WholeInput && !ReadsGroupKeysAlone()) return false;
  if ((WholeInput && sorted) || join.Distinct || join.TopCount >= 0 || join.FirstRow > 1 ||
      !join.IntoTableName.empty()) {
    return false;
  }
  // An inner or cross join tests its own condition on each pair it walks;
  // an outer one's is tested on its padded rows too, by the copy.
  if (join.Condition != nullptr && !join.Condition->IsEmpty() && join.JoinKind() != TABSJoinKind::Inner &&
      join.JoinKind() != TABSJoinKind::Cross) {
    return false;
  }
  if (Condition != nullptr && HoldsSubquery(Condition->Root())) return false;
  return std::none_of(Columns.begin(), Columns.end(), [](const TABSFieldLink& link) {
    return link.IsComputed() && link.Expression != nullptr && HoldsSubquery(link.Expression->Root());
  });
}

bool TABSAOGroupBy::IgnoresRowOrder() {
  if (Condition != nullptr && !GroupValueIgnoresRowOrder(Condition->Root())) return false;
  return std::all_of(Columns.begin(), Columns.end(), [](const TABSFieldLink& link) {
    return !link.IsComputed() || (link.Expression != nullptr && GroupValueIgnoresRowOrder(link.Expression->Root()));
  });
}

int64_t TABSAOGroupBy::GetRecordCount() { return Left != nullptr ? Left->ResultRecordCount() : 0; }

void TABSAOGroupBy::SetResultFields(std::span<TABSSelectListItem> items, bool distinct) {
  // A plain column that names nothing is reported before the base operation
  // would report it in its own words.
  for (const TABSSelectListItem& item : items) {
    if (item.IsExpression || item.AllFields || item.FieldName.empty()) continue;
    if (FindFields(item.FieldName, item.TableName, {}, nullptr) == 0) {
      throw EABSException(kFieldNotFoundCode, "Cannot find field %s in table %s", {item.FieldName, item.TableName});
    }
  }
  // DISTINCT is applied here, where the groups are copied: no operator
  // above a grouping one would apply it.
  TABSAO::SetResultFields(items, distinct);
  if (items.empty()) {
    // SELECT *: every column must be a grouping one.
    for (const int32_t column : Projection) {
      if (HoldsColumn(GroupColumns, column)) continue;
      throw EABSException(kFieldNotGroupedCode,
                          "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', FieldNo = "
                          "%d, Found field name = '%s'",
                          {std::string(), std::string("*"), column, Columns[static_cast<size_t>(column)].Name});
    }
    return;
  }
  const std::string upper_group_fields = platform::UpperCase(GroupFieldsText);
  for (TABSFieldLink& link : Columns) {
    if (!link.IsComputed() || link.Hidden || link.Expression == nullptr || link.Expression->Root() == nullptr) {
      continue;
    }
    if (!link.Expression->Root()->FieldsInList(upper_group_fields)) {
      throw EABSException(kNotGroupedExpressionCode,
                          "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly "
                          "expression is not aggregate, but it uses fields not included into group fields",
                          {link.Name, link.DisplayName});
    }
  }
  std::vector<int32_t> found;
  for (const TABSSelectListItem& item : items) {
    if (item.IsExpression) continue;
    const std::string field_name = item.AllFields ? std::string("*") : item.FieldName;
    if (field_name.empty()) continue;
    found.clear();
    if (FindFields(field_name, item.TableName, {}, &found) == 0) {
      throw EABSException(kFieldNotFoundCode, "Cannot find field %s in table %s", {field_name, item.TableName});
    }
    for (const int32_t column : found) {
      if (HoldsColumn(GroupColumns, column)) continue;
      throw EABSException(kFieldNotGroupedCode,
                          "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', FieldNo = "
                          "%d, Found field name = '%s'",
                          {item.TableName, field_name, column, Columns[static_cast<size_t>(column)].Name});
    }
  }
}

void TABSAOGroupBy::AfterInputsExecuted(const TABSOuterContext& /*outer*/) {
  if (WholeInput) return;
  TABSTable& source = *Left->ResultTable;
  input_columns_.clear();
  current_values_.clear();
  next_values_.clear();
  for (const int32_t column : GroupColumns) {
    const int32_t input_column = Columns[static_cast<size_t>(column)].FieldNo;
    int32_t field = input_column;
    TABSDataSet* holder = ResolvePhysicalField(Left.get(), field);
    if (Left->Materialized && holder != &source) {
      throw EABSException(kCompareFailedCode, "Cannot compare values for fields: %s, %s. Error: %s",
                          {Columns[static_cast<size_t>(column)].Name, Columns[static_cast<size_t>(column)].Name,
                           std::string("the column is not a field of the sorted input")});
    }
    input_columns_.push_back(input_column);
    current_values_.push_back(std::make_unique<TABSVariant>());
    next_values_.push_back(std::make_unique<TABSVariant>());
  }
  CollectImageFields();
}

// Whether the fields a node reads outside its aggregates are all GROUP BY
// columns.
bool TABSAOGroupBy::ReadsGroupColumnsOutsideAggregates(TABSExprNode* node) {
  if (node == nullptr || dynamic_cast<TABSExprNodeAggregate*>(node) != nullptr) return true;
  if (const auto* field = dynamic_cast<const TABSExprNodeField*>(node); field != nullptr) {
    if (field->IsOuter) return false;
    std::vector<int32_t> found;
    const TFindFieldsOptions options{.SkipHidden = false, .KeepHidden = false, .Unhide = false};
    if (FindFields(field->FieldName, field->TableName, options, &found) != 1 || found.size() != 1) return false;
    return HoldsColumn(GroupColumns, found.front());
  }
  for (int32_t i = 0; i < node->ChildCount(); ++i) {
    if (!ReadsGroupColumnsOutsideAggregates(node->Child(i))) return false;
  }
  return true;
}

// A group read as its rows come is copied once the row after it is read:
// what the output reads then besides the aggregates must be the group's
// key, which is kept apart. So every column shown plainly is a GROUP BY
// column, every expression reads only those outside its aggregates, and
// the keys are integers, whose index order is the order the groups are
// told apart by.
bool TABSAOGroupBy::ReadsGroupKeysAlone() {
  for (const int32_t column : GroupColumns) {
    const TABSFieldLink& link = Columns[static_cast<size_t>(column)];
    if (!IsIntegerBaseType(AdvancedTypeToBaseType(link.FieldType))) return false;
  }
  for (size_t i = 0; i < Columns.size(); ++i) {
    const TABSFieldLink& link = Columns[i];
    if (link.IsComputed()) {
      if (link.Expression == nullptr || !ReadsGroupColumnsOutsideAggregates(link.Expression->Root())) return false;
    } else if (!link.Hidden && !HoldsColumn(GroupColumns, static_cast<int32_t>(i))) {
      return false;
    }
  }
  return Condition == nullptr || ReadsGroupColumnsOutsideAggregates(Condition->Root());
}

void TABSAOGroupBy::GetFieldValue(TABSVariant& value, int32_t field_no, bool allow_hidden) {
  // Read as they come, the input is on the next group's row by now.
  if (ServesKeptValues()) {
    for (size_t i = 0; i < GroupColumns.size() && i < current_values_.size(); ++i) {
      if (GroupColumns[i] != field_no) continue;
      value.Assign(*current_values_[i], CopyMode::Copy);
      return;
    }
  }
  TABSAO::GetFieldValue(value, field_no, allow_hidden);
}

void TABSAOGroupBy::CollectImageFields() {
  image_fields_.clear();
  // A set operation addresses its result's fields otherwise, and only a
  // materialized input is walked by its reader's own steps.
  if (!Left->Materialized || ExactTypeCast<TABSAOUnion>(Left.get()) != nullptr) return;
  const TABSLocalCursor* cursor = Left->ResultTable->Cursor();
  if (cursor == nullptr) return;
  const TABSFieldDefs& fields = cursor->TableFieldDefs;
  for (const int32_t column : GroupColumns) {
    int32_t field_no = Columns[static_cast<size_t>(column)].FieldNo;
    ResolvePhysicalField(Left.get(), field_no);
    if (field_no < 0 || field_no >= fields.GetCount()) {
      image_fields_.clear();
      return;
    }
    const TABSFieldDef& def = fields.GetItem(field_no);
    // Equal bytes of a floating value need not be equal values (NaN).
    const TABSBaseType type = def.BaseFieldType;
    if (IsBlobBaseType(type) || type == btSingle || type == btFloat || type == btExtended || type == btCurrency ||
        type == btVarBytes || def.DataSize <= 0) {
      image_fields_.clear();
      return;
    }
    image_fields_.push_back({.FieldNo = field_no, .Offset = def.BufferOffset, .Size = def.DataSize});
  }
  image_field_nos_.clear();
  for (const TKeyImageField& field : image_fields_) image_field_nos_.push_back(field.FieldNo);
}

const uint8_t* TABSAOGroupBy::HeldRecord() {
  if (image_fields_.empty() || !Left->Reader().HasRecord()) return nullptr;
  // The reader's last step left its record in the cursor's buffer.
  return Left->ResultTable->Cursor()->CurrentRecordBuffer;
}

bool TABSAOGroupBy::TakeKeyImage(std::string& image) {
  const uint8_t* record = HeldRecord();
  if (record == nullptr) return false;
  image.clear();
  for (const TKeyImageField& field : image_fields_) {
    if (GetBit(field.FieldNo, record)) {
      image.push_back('\0');
      continue;
    }
    image.push_back('\1');
    image.append(reinterpret_cast<const char*>(record + field.Offset), static_cast<size_t>(field.Size));
  }
  return true;
}

bool TABSAOGroupBy::MatchesKeyImage(const std::string& image) {
  const uint8_t* record = HeldRecord();
  if (record == nullptr) return false;
  const char* at = image.data();
  const char* const end = at + image.size();
  for (const TKeyImageField& field : image_fields_) {
    if (at == end) return false;
    const bool null = GetBit(field.FieldNo, record);
    if (*at++ != (null ? '\0' : '\1')) return false;
    if (null) continue;
    const auto size = static_cast<size_t>(field.Size);
    if (static_cast<size_t>(end - at) < size || std::memcmp(at, record + field.Offset, size) != 0) return false;
    at += size;
  }
  return at == end;
}

void TABSAOGroupBy::CollectAggregates() {
  aggregates_.clear();
  condition_has_aggregates_ = false;
  if (Condition != nullptr && Condition->Root() != nullptr && Condition->Root()->IsAggregated()) {
    aggregates_.push_back(Condition->Root());
    condition_has_aggregates_ = true;
  }
  for (TABSFieldLink& link : Columns) {
    if (link.IsComputed() && link.IsAggregate && link.Expression != nullptr && link.Expression->Root() != nullptr) {
      aggregates_.push_back(link.Expression->Root());
    }
  }
}

void TABSAOGroupBy::OfferKeyOnlyRead() {
  if (WholeInput || !Left->IsTable || Left->ResultTable == nullptr) return;
  TABSCursor* cursor = Left->ResultTable->Cursor();
  if (cursor == nullptr) return;
  cursor->KeyOnlyFields.clear();
  // The input's columns are the table's fields in their order.
  const TABSFieldDefs& table_fields = cursor->TableFieldDefs;
  std::vector<int32_t> wanted;
  const auto want_input_column = [&](int32_t column) {
    if (column < 0 || column >= Left->ColumnCount() || column >= table_fields.GetCount()) return false;
    if (!SameName(table_fields.GetItem(column).Name(), Left->Columns[static_cast<size_t>(column)].Name)) return false;
    if (std::find(wanted.begin(), wanted.end(), column) == wanted.end()) wanted.push_back(column);
    return true;
  };
  for (const int32_t input_column : input_columns_) {
    if (!want_input_column(input_column)) return;
  }
  std::vector<const TABSExprNodeField*> fields;
  if (Condition != nullptr && !CollectFieldNames(Condition->Root(), fields)) return;
  for (const TABSFieldLink& link : Columns) {
    if (!link.IsComputed()) continue;
    if (link.Expression == nullptr || !CollectFieldNames(link.Expression->Root(), fields)) return;
  }
  std::vector<int32_t> found;
  for (const TABSExprNodeField* field : fields) {
    if (field->IsOuter) continue;
    found.clear();
    const TFindFieldsOptions options{.SkipHidden = false, .KeepHidden = false, .Unhide = false};
    if (Left->FindFields(field->FieldName, field->TableName, options, &found) == 0) return;
    for (const int32_t column : found) {
      if (!want_input_column(column)) return;
    }
  }
  for (const int32_t column : wanted) {
    if (IsBlobBaseType(table_fields.GetItem(column).BaseFieldType)) return;
  }
  cursor->KeyOnlyFields = std::move(wanted);
}

void TABSAOGroupBy::ResetAggregates() {
  for (TABSExprNode* root : aggregates_) root->ResetAggregate();
}

void TABSAOGroupBy::AccumulateAggregates() {
  for (TABSExprNode* root : aggregates_) root->AccumulateAggregate();
}

bool TABSAOGroupBy::CountsWithoutReading() {
  // With a HAVING here every row is read, so that it sees the aggregates
  // the select list sees.
  if (Condition != nullptr && !Condition->IsEmpty()) return false;
  if (aggregates_.empty()) return false;
  for (TABSExprNode* root : aggregates_) {
    if (!root->IsCountAll()) return false;
  }
  // A join read as it comes knows its rows only by walking them; a table
  // read through its condition counts the records its search lets through.
  return Left->Materialized;
}

void TABSAOGroupBy::ReadGroupKey(std::vector<std::unique_ptr<TABSVariant>>& values) {
  for (size_t i = 0; i < input_columns_.size(); ++i) {
    try {
      Left->GetFieldValue(*values[i], input_columns_[i], true);
    } catch (const EABSException& error) {
      const std::string& name = Columns[static_cast<size_t>(GroupColumns[i])].Name;
      throw EABSException(kCompareFailedCode, "Cannot compare values for fields: %s, %s. Error: %s",
                          {name, name, error.Message()})
          .WithOSError(error.OSError());
    }
  }
}

void TABSAOGroupBy::CompareGroup() {
  CompareResult = 0;
  for (size_t i = 0; i < input_columns_.size(); ++i) {
    const TABSVariant& current = *current_values_[i];
    const TABSVariant& next = *next_values_[i];
    const int order = CompareTypedValuesSigned({current.Data(), current.DataSize(), current.BaseType(), current.IsNull()},
                                               {next.Data(), next.DataSize(), next.BaseType(), next.IsNull()}, -1,
                                               platform::CaseSensitivity::Sensitive);
    if (order != 0) {
      CompareResult = order < 0 ? 1 : 2;
      return;
    }
  }
}

void TABSAOGroupBy::First() {
  AtEnd = false;
  next_group_held_ = false;
  CollectAggregates();
  counts_rows_only_ = !aggregates_.empty() && std::all_of(aggregates_.begin(), aggregates_.end(),
                                                          [](TABSExprNode* root) { return root->IsCountAll(); });
  OfferKeyOnlyRead();
  // An empty input has no groups. One group over the whole input starts
  // its walk in Next, once, or counts its rows unread: no column outside
  // the aggregates reads a row of it.
  if (!WholeInput) {
    Left->ResultFirst();
    AtEnd = Left->ResultEof();
  }
  FirstCall = true;
  Next();
}

// From the group's first row: accumulates its rows and leaves the input on
// its last one, which the output columns read. The end of a group shows
// only on the row after it, so the input steps back one row there; at the
// end of the input the cursor still holds the last row.
void TABSAOGroupBy::GroupStep() {
  ReadGroupKey(current_values_);
  const bool by_image = TakeKeyImage(group_image_);
  int32_t rows = 0;
  bool ended = false;
  for (;;) {
    if (counts_rows_only_) {
      ++rows;
      // The rows after it that the input's index shows alike are counted unread.
      if (by_image) rows += static_cast<int32_t>(Left->Reader().SkipEqualKeys(image_field_nos_));
    } else {
      AccumulateAggregates();
    }
    Left->ResultNext();
    if (Left->ResultEof()) break;
    if (by_image && MatchesKeyImage(group_image_)) continue;
    ReadGroupKey(next_values_);
    CompareGroup();
    if (CompareResult != 0) {
      ended = true;
      break;
    }
  }
  if (counts_rows_only_) {
    for (TABSExprNode* root : aggregates_) root->SetAggregateCount(rows);
  }
  if (!ended) return;
  if (Left->Materialized) {
    Left->Reader().Prior();
  } else {
    next_group_held_ = true;
  }
}

void TABSAOGroupBy::Next() {
  if (WholeInput) {
    if (!FirstCall) {
      AtEnd = true;
      return;
    }
    FirstCall = false;
    if (CountsWithoutReading()) {
      const auto count = static_cast<int32_t>(Left->ResultRecordCount());
      for (TABSExprNode* root : aggregates_) root->SetAggregateCount(count);
      return;
    }
    ResetAggregates();
    for (Left->ResultFirst(); !Left->ResultEof(); Left->ResultNext()) AccumulateAggregates();
    // The input is not walked again: nothing reads its rows once the
    // aggregates hold their values (a column outside them is refused).
    return;
  }
  if (input_columns_.empty()) {
    AtEnd = true;
    return;
  }
  if (FirstCall) {
    FirstCall = false;
    ResetAggregates();
    if (Left->ResultEof()) {
      if (!HasComputedColumns) AtEnd = true;
      return;
    }
  } else {
    // On to the next group's first row, unless the last group's end read
    // it already.
    if (!std::exchange(next_group_held_, false)) Left->ResultNext();
    ResetAggregates();
    if (Left->ResultEof()) {
      AtEnd = true;
      return;
    }
  }
  GroupStep();
}

}  // namespace roz
