#include "engine/sql/operators/projection_operator.h"

#include <string>
#include <utility>

#include "engine/sql/operators/table_operator.h"

namespace roz {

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
    if (static_cast<TABSAOTable&>(*Left).HandOverSort(handed)) Sort = std::move(handed);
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

}  // namespace roz
