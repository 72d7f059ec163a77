#include "engine/sql/operators/enclosing_row_index.h"

#include <atomic>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/cursor/base_session.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/comparison_nodes.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/operator_codes.h"
#include "engine/sql/operators/table_operator.h"

namespace roz {

namespace {

// Below this many rows a read of the whole table costs no more than the
// index would save.
constexpr int64_t kLeastIndexedRows = 64;

std::atomic<int64_t> g_index_builds{0};

// The column of the operator that the reference names, or -1 where it
// names none (it is the enclosing row's) or more than one; one that names
// nothing here is told by `elsewhere`.
int32_t ColumnNamed(TABSAOTable& op, const TABSExprNodeField& field, bool& elsewhere) {
  constexpr TFindFieldsOptions kLookOnly{.SkipHidden = false, .KeepHidden = true, .Unhide = false};
  std::vector<int32_t> found;
  const int32_t count = op.FindFields(field.FieldName, field.TableName, kLookOnly, &found);
  elsewhere = count == 0;
  return count == 1 ? found.front() : -1;
}

bool IsNumberColumn(TABSAdvancedType type) {
  return IsNumericBaseType(AdvancedTypeToBaseType(NonAutoincAdvancedType(type)));
}

// An index the cursor's session may use that leads with the field; a
// lasting one before a temporary one. Nil where none does.
const TABSIndexDef* IndexLeadingWith(TABSLocalCursor& cursor, const std::string& field_name) {
  const int32_t session_id = cursor.Session != nullptr ? cursor.Session->SessionID : -1;
  TABSIndexDefs& defs = cursor.GetIndexDefs();
  const TABSIndexDef* found = nullptr;
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TABSIndexDef& def = defs.GetItem(i);
    if (def.Temporary != 0 && def.OwnerSessionID != session_id) continue;
    if (def.GetColumnCount() == 0 || !SameName(def.Columns.front().FieldName.str(), field_name)) continue;
    if (def.Temporary == 0) return &def;
    found = &def;
  }
  return found;
}

}  // namespace

int64_t EnclosingRowIndexBuildCount() noexcept { return g_index_builds.load(); }

bool IndexLeadsWithColumn(TABSAOTable& op, int32_t column) {
  TABSLocalCursor* cursor = op.ResultTable != nullptr ? op.ResultTable->Cursor() : nullptr;
  if (cursor == nullptr || column < 0 || static_cast<size_t>(column) >= op.Columns.size()) return false;
  return IndexLeadingWith(*cursor, op.Columns[static_cast<size_t>(column)].Name) != nullptr;
}

int32_t EnclosingRowEqualityColumn(TABSAOTable& op, TABSExprNode& node) {
  auto* comparison = dynamic_cast<TABSExprNodeComparison*>(&node);
  if (comparison == nullptr || comparison->Operator != doEQ || comparison->Quantifier != kQuantifierNone ||
      comparison->PartialCompare || comparison->ChildCount() != 2) {
    return -1;
  }
  auto* left = dynamic_cast<TABSExprNodeField*>(comparison->Child(0));
  auto* right = dynamic_cast<TABSExprNodeField*>(comparison->Child(1));
  if (left == nullptr || right == nullptr) return -1;
  bool left_elsewhere = false;
  bool right_elsewhere = false;
  const int32_t left_column = ColumnNamed(op, *left, left_elsewhere);
  const int32_t right_column = ColumnNamed(op, *right, right_elsewhere);
  if (left_column >= 0 && right_elsewhere) return left_column;
  if (right_column >= 0 && left_elsewhere) return right_column;
  return -1;
}

void MarkRunsPerEnclosingRow(TABSAO& root) {
  if (root.IsTable) static_cast<TABSAOTable&>(root).RunsPerEnclosingRow = true;
  if (root.Left != nullptr) MarkRunsPerEnclosingRow(*root.Left);
  if (root.Right != nullptr) MarkRunsPerEnclosingRow(*root.Right);
}

void IndexEnclosingRowEquality(TABSAOTable& op) {
  if (op.Condition == nullptr || op.Condition->Root() == nullptr || op.ResultTable == nullptr) return;
  TABSLocalCursor* cursor = op.ResultTable->Cursor();
  if (cursor == nullptr) return;
  TABSExprNode& root = *op.Condition->Root();
  std::vector<TABSExprNode*> conjuncts;
  if (root.Operator == doAND && dynamic_cast<TABSExprNodeBoolean*>(&root) != nullptr) {
    for (const auto& child : root.Children) conjuncts.push_back(child.get());
  } else {
    conjuncts.push_back(&root);
  }
  for (TABSExprNode* conjunct : conjuncts) {
    if (conjunct == nullptr) continue;
    const int32_t column = EnclosingRowEqualityColumn(op, *conjunct);
    if (column < 0) continue;
    const TABSFieldLink& link = op.Columns[static_cast<size_t>(column)];
    if (!IsNumberColumn(link.FieldType)) continue;
    if (const TABSIndexDef* leading = IndexLeadingWith(*cursor, link.Name); leading != nullptr) {
      // One made by an earlier run, still there while the table is held.
      if (leading->Temporary != 0) op.SeeksTemporaryIndex = true;
      continue;
    }
    if (cursor->GetRecordCount() < kLeastIndexedRows) return;
    std::string index_name;
    bool created = false;
    cursor->FindOrCreateIndex(TABSIndexColumnLists{.FieldNames = {link.Name}, .DescFields = {}, .NoCaseFields = {}},
                              index_name, created);
    if (created) g_index_builds.fetch_add(1);
    op.SeeksTemporaryIndex = true;
    // One index serves the seek: the scan takes the best one it finds.
    return;
  }
}

}  // namespace roz
