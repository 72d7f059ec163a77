#include "engine/sql/statements/dml/target_rows.h"

#include <string_view>
#include <utility>

#include "engine/core/memory/scope_guard.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/records/record_reader.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/statement_storage.h"
#include "engine/datasets/table/database_and_table.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/operator_codes.h"
#include "engine/sql/subqueries/subquery_node.h"
#include "engine/sql/operators/algebra_operator_base.h"
#include "engine/sql/operators/table_hold.h"
#include "engine/sql/statements/dml/internal_select.h"
#include "engine/sql/statements/dml/kept_target.h"
#include "engine/sql/statements/dml/rerun_nodes.h"
#include "engine/sql/statements/dml/statement_locks.h"
#include "engine/sql/statements/select/union_statement.h"

namespace roz {

namespace {

// The one SELECT of the query when it reads one plain table of the
// query's own database with nothing but a WHERE.
const TABSSQLSelect* PlainOneTableSelect(const TABSSQLUnion& query) {
  if (query.Root == nullptr || query.Root->Kind != TABSQueryExprKind::Select || query.Root->Select == nullptr) {
    return nullptr;
  }
  if (!query.SortSpecification.empty() || !query.IntoTableName.empty()) return nullptr;
  const TABSSQLSelect& select = *query.Root->Select;
  if (select.References.size() != 1 || select.Distinct || select.TopCount >= 0 || select.GroupByFields.Count() != 0 ||
      select.HavingCondition != nullptr || !select.IntoTableName.empty() || !select.SortSpecification.empty()) {
    return nullptr;
  }
  const TABSTableReference& reference = *select.References.front();
  if (reference.Kind != TABSReferenceKind::Table || !reference.DatabaseName.empty() || !reference.Password.empty()) {
    return nullptr;
  }
  return &select;
}

// Whether the node's truth or value for a record depends on that record
// alone and names only the target's columns, each of which the cursor has
// (a null cursor: the names are not checked yet).
bool ReadsTheRecordAlone(const TABSExprNode* node, const TABSTableReference& target, const TABSCursor* cursor) {
  if (node == nullptr) return true;
  if (VariesBetweenReads(node->Operator) || IsAggregateOperator(node->Operator) || node->Operator == doEXISTS) {
    return false;
  }
  if (const auto* field = dynamic_cast<const TABSExprNodeField*>(node)) {
    const std::string& qualifier = target.Pseudonym.empty() ? target.TableName : target.Pseudonym;
    if (!field->TableName.empty() && !SameName(field->TableName, qualifier)) return false;
    if (cursor != nullptr && TABSExprNodeField::FindInCursor(*cursor, field->FieldName) < 0) return false;
  }
  for (const auto& child : node->Children) {
    if (!ReadsTheRecordAlone(child.get(), target, cursor)) return false;
  }
  return true;
}

// The definitions the component would load at its open, into the cursor
// OpenCursorOnly opened; the cursor is closed again if that fails.
void LoadCursorDefinitions(TABSTable& table) {
  try {
    TABSLocalCursor& cursor = *table.Cursor();
    cursor.CreateMissing = false;
    cursor.InitFieldDefs();
  } catch (...) {
    table.CloseCursorOnly();
    throw;
  }
}

const TABSExpression* ConditionOf(const TABSSQLSelect& select) {
  return select.WhereCondition != nullptr && !select.WhereCondition->IsEmpty() ? select.WhereCondition.get() : nullptr;
}

}  // namespace

void OpenTargetCursor(TABSTable& table) {
  table.OpenCursorOnly();
  TABSKeptTarget::NoteOpen();
  LoadCursorDefinitions(table);
}

std::unique_ptr<TABSTable> OpenTargetForCursorPath(TABSDataSet& dataset, const TABSSQLUnion& query) {
  const TABSSQLSelect* select = PlainOneTableSelect(query);
  if (select == nullptr) return nullptr;
  const TABSTableReference& reference = *select->References.front();
  const TABSExpression* condition = ConditionOf(*select);
  const TABSExprNode* root = condition != nullptr ? condition->Root() : nullptr;
  if (HoldsSubquery(root) || !ReadsTheRecordAlone(root, reference, nullptr)) return nullptr;
  std::unique_ptr<TABSTable> target = CreateOwnDatabaseTable(dataset, reference.TableName, reference.InMemory);
  try {
    target->OpenCursorOnly();
  } catch (...) {
    // The internal SELECT meets the same failure and raises it its own way.
    return nullptr;
  }
  TABSKeptTarget::NoteOpen();
  LoadCursorDefinitions(*target);
  if (ReadsTheRecordAlone(root, reference, target->Cursor())) return target;
  target->CloseCursorOnly();
  return nullptr;
}

std::unique_ptr<TABSExpression> CopyOfCondition(const TABSSQLUnion& query) {
  const TABSSQLSelect* select = PlainOneTableSelect(query);
  const TABSExpression* condition = select != nullptr ? ConditionOf(*select) : nullptr;
  return condition != nullptr ? condition->Copy() : nullptr;
}

std::vector<RecordID> CollectRows(TABSLocalCursor& cursor, TABSExpression* condition) {
  std::vector<RecordID> rows;
  // Setting the condition, and taking it away, also drops the set of
  // records it let through, so that the changes read each record by its
  // address alone.
  if (condition != nullptr) cursor.SetConditionExpression(condition, nullptr, nullptr);
  ScopeGuard drop_condition([&cursor, condition] {
    if (condition != nullptr) cursor.SetConditionExpression(nullptr, nullptr, nullptr);
  });
  TABSRecordReader reader(cursor);
  reader.First();
  // A search that gathered every passing record as it found the first
  // tells how many there are: no step past the last one looks for more.
  const int64_t passing = condition != nullptr && !reader.Eof() ? ActiveRecordBitmapCount(cursor) : -1;
  for (; !reader.Eof(); reader.Next()) {
    rows.push_back(reader.Position());
    if (static_cast<int64_t>(rows.size()) == passing) break;
  }
  return rows;
}

TABSKeptWhere::TABSKeptWhere() = default;

TABSKeptWhere::~TABSKeptWhere() { Drop(); }

TABSExpression* TABSKeptWhere::ForCursorPath(const TABSSQLUnion& query) {
  if (!copied_) {
    std::unique_ptr<TABSExpression> copy = CopyOfCondition(query);
    auto nodes = std::make_unique<TABSRerunNodes>();
    if (copy != nullptr) nodes->Collect(copy->Root());
    copy_ = std::move(copy);
    nodes_ = std::move(nodes);
    copied_ = true;
  }
  // The copy may come from a query that has not taken this run's values:
  // they are read from the parameter cells it shares with the query.
  nodes_->Renew();
  return copy_.get();
}

void TABSKeptWhere::RenewQuery(TABSSQLUnion& query) {
  if (!query_stale_) return;
  query.PrepareRerun();
  query_stale_ = false;
}

void TABSKeptWhere::Drop() noexcept {
  nodes_.reset();
  copy_.reset();
  copied_ = false;
}

TABSRowSource::TABSRowSource(TABSSQLUnion& query, TABSKeptWhere& where, TABSDataSet& dataset,
                             const TABSExecuteArgs& args, bool cursor_path, int32_t refusal_code,
                             const std::string& table_name, std::unique_ptr<TABSTable> kept) {
  if (cursor_path && kept != nullptr) {
    // The structure it was opened for is unchanged: the watch closes a
    // kept target before any change of it.
    target_ = std::move(kept);
  } else {
    CloseOpenedByCursor(std::move(kept));
    if (cursor_path) target_ = OpenTargetForCursorPath(dataset, query);
  }
  if (target_ != nullptr) {
    try {
      PassReadLockRounds(TableCursor(*target_));
    } catch (...) {
      target_->CloseCursorOnly();
      throw;
    }
    condition_ = where.ForCursorPath(query);
    return;
  }
  where.RenewQuery(query);
  scanned_ = &ExecuteInternalSelect(query, &dataset, args, refusal_code, table_name);
  target_ = SecondTableOn(*scanned_);
  OpenTargetCursor(*target_);
}

TABSRowSource::~TABSRowSource() { CloseOpenedByCursor(std::move(target_)); }

std::unique_ptr<TABSTable> TABSRowSource::TakeOpenTarget() noexcept {
  return ThroughCursor() ? std::move(target_) : nullptr;
}

TABSLocalCursor& TABSRowSource::ReadingCursor() const { return TableCursor(scanned_ != nullptr ? *scanned_ : *target_); }

std::vector<RecordID> TABSRowSource::CollectRows() const {
  return roz::CollectRows(ReadingCursor(), scanned_ != nullptr ? nullptr : condition_);
}

}  // namespace roz
