#include "engine/sql/operators/top_operator.h"

#include <algorithm>
#include <utility>

#include "engine/sql/operators/projection_operator.h"

namespace roz {

TABSAOSQLTopRowCount::TABSAOSQLTopRowCount(std::unique_ptr<TABSAO> input)
    : TABSAO(std::move(input), nullptr, "", "") {
  Materialized = false;
  AddColumnsFromInput(*this);
}

void TABSAOSQLTopRowCount::SetRowWindow(int64_t first_row, int64_t row_count) {
  TABSAO::SetRowWindow(first_row, row_count);
  if (Left == nullptr) return;
  int64_t limit = -1;
  if (row_count == 0) {
    limit = 0;
  } else if (row_count > 0) {
    limit = std::max<int64_t>(first_row, 1) + row_count - 1;
  }
  Left->SetRowWindow(1, limit);
}

}  // namespace roz
