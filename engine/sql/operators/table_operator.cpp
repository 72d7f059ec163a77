/*
 * Opens a base table for a plan, lists its fields as columns and sets up its cursor before each
 * run. The constructor opens the table, and SetResultFields may then narrow what it shows. Execute
 * first settles the index that gives the order, then binds the condition, then leaves the run to
 * the base class. HandOverSort must be asked before Execute, while the sort lists are still there
 * to give away. The binding kept in bound_ lets repeated runs skip the work of setting the same
 * condition again.
 */
#include "engine/sql/operators/table_operator.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/operator_codes.h"
#include "engine/sql/operators/enclosing_row_index.h"
#include "engine/sql/subqueries/subquery_node.h"
#include "platform/text/case_mapping.h"

namespace roz {

TABSAOTable::TABSAOTable(std::string_view table_name, std::string_view alias, TABSDatabase* database,
                         std::unique_ptr<TABSTable> table)
    : TABSAO(nullptr, nullptr, table_name, alias), Database(database) {
  ResultTable = std::move(table);
  if (ResultTable == nullptr) ThrowNilPointer(10513);
  DisableTempFiles = database != nullptr && database->DisableTempFiles();
  IsTable = true;
  // Both kinds of failure below leave as 10303 with the table's name. Only an EABSException
  // carries an OS error to pass on, so others report 0.
  const auto raise = [&](std::string_view message, int os_error) {
    throw EABSException(10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s",
                        {ResultTable->TableName(), ResultTable->InMemory() ? 1 : 0, message})
        .WithOSError(os_error);
  };
  try {
    // A table the caller has already opened is used as it stands.
    if (!ResultTable->Active()) ResultTable->Open();
  } catch (const EABSException& error) {
    raise(error.Message(), error.OSError());
  } catch (const std::exception& error) {
    raise(error.what(), 0);
  }
  const TABSFieldDefs& fields = ResultTable->Cursor()->TableFieldDefs;
  // Columns[i] is field i of the table, so a column's position and its FieldNo agree.
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const TABSFieldDef& field = fields.GetItem(i);
    TABSFieldLink link;
    link.Dataset = ResultTable.get();
    link.FieldNo = i;
    link.Hidden = true;
    link.Name = std::string(field.Name());
    link.FieldType = field.AdvancedFieldType;
    link.Size = field.FieldSize;
    link.BlobCompressionAlgorithm = field.BlobCompressionAlgorithm;
    link.BlobCompressionMode = field.BlobCompressionMode;
    link.BlobBlockSize = field.BlobBlockSize;
    Columns.push_back(std::move(link));
  }
}

void TABSAOTable::SetResultFields(std::span<TABSSelectListItem> items, bool distinct) {
  if (items.empty()) {
    TABSAO::SetResultFields(items, distinct);
    return;
  }
  CheckQualifiers(items);
  std::vector<std::string> names;
  std::vector<std::string> aliases;
  for (const TABSSelectListItem& item : items) {
    // A "*" at any place leaves before the base class or the table is told anything: for the list
    // a, * the name collected so far is dropped and no projection is applied.
    if (item.AllFields) return;
    names.push_back(item.FieldName);
    aliases.push_back(item.Alias);
  }
  TABSAO::SetResultFields(items, distinct);
  // A reader made for the old field list must not outlive the change of the fields shown.
  DropReader();
  ResultTable->ApplyProjection(names, aliases);
}

void TABSAOTable::CheckQualifiers(std::span<const TABSSelectListItem> items) const {
  for (const TABSSelectListItem& item : items) {
    if (!item.TableName.empty() && !AnswersTo(item.TableName)) {
      throw EABSException(30327, "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s",
                          {platform::UpperCase(TableName), platform::UpperCase(Alias),
                           platform::UpperCase(item.TableName)});
    }
    if (item.AllFields) return;
  }
}

void TABSAOTable::Execute(bool is_root, const TABSOuterContext& outer) {
  if (HasSort()) ApplySortIndex(!Distinct);
  if (Distinct) {
    // DISTINCT needs equal rows next to each other, so its columns join the sort. The sort's own
    // fields stay in front to keep the order asked for: sorting by b with distinct columns a and b
    // gives b, a. The three lists run in parallel and must grow together.
    TABSSortLists order;
    if (Sort != nullptr) order = *Sort;
    std::vector<std::string> names;
    for (const int32_t column : DistinctColumns) {
      const std::string& name = Columns[static_cast<size_t>(column)].Name;
      bool present = false;
      for (const std::string& field : order.Fields) present = present || SameName(field, name);
      if (present) continue;
      order.Fields.push_back(name);
      order.Directions.emplace_back("ASC");
      order.Cases.emplace_back("CASE");
    }
    ResultTable->SetIndexFields(order.AsIndexColumns());
    FreeSortLists();
  }
  if (RunsPerEnclosingRow && !enclosing_row_index_asked_) {
    // Set before the call, so the index is asked for once even if the call makes none or raises.
    enclosing_row_index_asked_ = true;
    IndexEnclosingRowEquality(*this);
  }
  BindCondition(outer);
  TABSAO::Execute(is_root, outer);
}

// A snapshot of addresses, not of values: new values in the same buffers compare equal, while a
// replaced cursor or buffer does not.
TABSAOTable::ConditionBinding TABSAOTable::BindingFor(const TABSOuterContext& outer) const {
  const TABSCursor* cursor = ResultTable->Cursor();
  return ConditionBinding{.Condition = Condition.get(),
                          .OuterOperator = outer.OuterOperator,
                          .OuterCursor = outer.OuterCursor,
                          .OwnBuffer = cursor != nullptr ? cursor->CurrentRecordBuffer : nullptr,
                          .OuterBuffer = outer.OuterCursor != nullptr ? outer.OuterCursor->CurrentRecordBuffer : nullptr};
}

void TABSAOTable::BindCondition(const TABSOuterContext& outer) {
  // Within one run of the enclosing statement nothing but the enclosing
  // row's values changes between runs of such a plan: the fields read them
  // through the same cursors and buffers. Between runs of a statement whose
  // kept plan reads no value that may change, nothing does. Anything that
  // set another condition on the cursor since is told by the cursor itself.
  if ((RunsPerEnclosingRow || ConditionStaysBound) && bound_.has_value()) {
    TABSCursor* cursor = ResultTable->Cursor();
    if (cursor != nullptr && cursor->ConditionExpression == Condition.get() && *bound_ == BindingFor(outer)) {
      // The condition stands, but the records it chose in the last run may not fit the enclosing
      // row's new values.
      cursor->ResetRecordBitmap();
      return;
    }
  }
  // Cleared first: if a step below raises, the next run finds no binding and binds afresh.
  bound_.reset();
  if (Condition != nullptr) SetSubqueryScanOperator(Condition->Root(), this, outer.OuterOperator, outer.OuterCursor);
  // Called with a null condition too, so that the cursor does not keep an earlier one.
  ResultTable->SetConditionExpression(Condition.get(), outer.OuterOperator, outer.OuterCursor);
  if ((RunsPerEnclosingRow || ConditionStaysBound) && Condition != nullptr) bound_ = BindingFor(outer);
}

namespace {

// Whether a term may give another value at the next run of its statement
// with the same rows: a subquery, the clock, a random number, a row number
// or the last autoincrement value.
bool ReadsChangingValue(const TABSExprNode* node) {
  if (node == nullptr) return false;
  // A subquery counts as changing whatever it reads; its own terms are not looked into.
  if (AsSubqueryNode(node) != nullptr || VariesBetweenReads(node->Operator)) return true;
  return std::any_of(node->Children.begin(), node->Children.end(),
                     [](const std::unique_ptr<TABSExprNode>& child) { return ReadsChangingValue(child.get()); });
}

}  // namespace

void MarkConditionsStayBound(TABSAO& root) {
  // The cast below relies on IsTable being set by TABSAOTable's constructor. A table without a
  // condition is marked as well, though BindCondition then records no binding.
  if (root.IsTable && (root.Condition == nullptr || !ReadsChangingValue(root.Condition->Root()))) {
    static_cast<TABSAOTable&>(root).ConditionStaysBound = true;
  }
  if (root.Left != nullptr) MarkConditionsStayBound(*root.Left);
  if (root.Right != nullptr) MarkConditionsStayBound(*root.Right);
}

bool TABSAOTable::HandOverSort(std::unique_ptr<TABSSortLists>& sort) {
  if (ResultTable == nullptr) ThrowNilPointer(10513);
  // On each false return both sort lists are left untouched. A table already switched to an index
  // keeps its sort, as does one with an index on these fields. After a true return Sort is null
  // and the caller owns the lists.
  if (!HasSort() || !ResultTable->IndexName().empty()) return false;
  if (ResultTable->FindIndexByFields(Sort->AsIndexColumns())) return false;
  sort = std::move(Sort);
  return true;
}

}  // namespace roz
