#include "engine/sql/operators/projection_operator.h"

#include <string>
#include <utility>

#include "engine/sql/operators/table_operator.h"

namespace roz {

namespace {

// A sort handed over by a table names the table's columns; the operator
// over it names them as the output does, where an alias may be another
// column's name (SELECT a AS b, b AS a).
void NameSortAsOutput(TABSSortLists& sort, const TABSAO& table, const TABSAO& over) {
  for (std::string& field : sort.Fields) {
    int32_t source = -1;
    for (int32_t k = 0; k < table.ColumnCount() && source < 0; ++k) {
      if (SameName(table.Columns[static_cast<size_t>(k)].Name, field)) source = k;
    }
    if (source < 0) continue;
    for (const TABSFieldLink& link : over.Columns) {
      if (link.Source == &table && link.FieldNo == source) {
        field = link.Name;
        break;
      }
    }
  }
}

}  // namespace

void AddColumnsFromInput(TABSAO& op) {
  TABSAO& input = *op.Left;
  if (input.ResultFieldsSet) {
    for (const int32_t entry : input.Projection) op.AddColumnFromInput(entry, true);
  } else {
    for (int32_t i = 0; i < input.ColumnCount(); ++i) op.AddColumnFromInput(i, true);
  }
}

TABSAOTableExpr::TABSAOTableExpr(std::unique_ptr<TABSAO> input) : TABSAO(std::move(input), nullptr, "", "") {
  Materialized = false;
  AddColumnsFromInput(*this);
}

void TABSAOTableExpr::Execute(bool is_root, const TABSOuterContext& outer) {
  // A sort of its own (an enclosing query's ORDER BY over a derived table)
  // wins over the one the table below could not serve.
  if (!HasSort() && Left != nullptr && Left->IsTable) {
    std::unique_ptr<TABSSortLists> handed;
    if (static_cast<TABSAOTable&>(*Left).HandOverSort(handed)) {
      NameSortAsOutput(*handed, *Left, *this);
      Sort = std::move(handed);
    }
  }
  if (HasSort() && Left != nullptr) {
    int32_t own = 0;
    int32_t input = 0;
    for (std::string& name : Sort->Fields) {
      if (FindFieldByName(name, own) || !Left->FindFieldByName(name, input)) continue;
      const std::string& display = Left->Columns[static_cast<size_t>(input)].DisplayName;
      if (!display.empty()) name = display;
    }
    for (const std::string& name : Sort->Fields) {
      if (FindFieldByName(name, own)) {
        // Sorted by, so it must be a field of the result table.
        Columns[static_cast<size_t>(own)].Hidden = false;
        continue;
      }
      if (!Left->FindFieldByName(name, input)) continue;
      AddColumnFromInput(input, false);
      // A sort column the output does not show still becomes a field of the
      // result table, which is then sorted by it.
      Columns.back().Hidden = false;
    }
  }
  TABSAO::Execute(is_root, outer);
}

void TABSAOTableExpr::SetRowWindow(int64_t first_row, int64_t row_count) {
  TABSAO::SetRowWindow(first_row, row_count);
  if (TopCount >= 0 && Left != nullptr) Left->SetRowWindow(FirstRow, TopCount);
}

void SortCopyWhenUnserved(std::vector<TABSFieldLink>& columns, std::unique_ptr<TABSAO>& input) {
  auto* table = dynamic_cast<TABSAOTable*>(input.get());
  if (table == nullptr) return;
  std::unique_ptr<TABSSortLists> sort;
  if (!table->HandOverSort(sort)) return;
  // An index built on the base table would be read in key order, one
  // random record read per row, which leaves the page cache once the table
  // outgrows it; a copy read in storage order and sorted in the work table
  // costs one pass.
  auto copy = std::make_unique<TABSAOTableExpr>(std::move(input));
  // Made as the plan runs: it keeps its work room for the next run as the
  // operators planned before it do.
  copy->UseResultTablePool(table->ResultTables);
  copy->Sort = std::move(sort);
  NameSortAsOutput(*copy->Sort, *table, *copy);
  for (TABSFieldLink& link : columns) {
    if (link.Source != table) continue;
    int32_t at = -1;
    for (int32_t j = 0; j < copy->ColumnCount() && at < 0; ++j) {
      if (copy->Columns[static_cast<size_t>(j)].FieldNo == link.FieldNo) at = j;
    }
    if (at < 0) {
      copy->AddColumnFromInput(link.FieldNo, false);
      at = copy->ColumnCount() - 1;
    }
    link.Source = copy.get();
    link.FieldNo = at;
  }
  for (TABSFieldLink& link : copy->Columns) link.Hidden = false;
  input = std::move(copy);
}

}  // namespace roz
