/*
 * Passes its input's rows through, or walks them in the order ranked_ found. Execute decides
 * between the two at each run, and First, Next and Eof follow that choice, so Execute comes first.
 * Between runs the sort lists rest either in the input or in taken_sort_.
 */
#include "engine/sql/operators/top_operator.h"

#include <algorithm>
#include <utility>

#include "engine/datasets/table/table.h"
#include "engine/sql/operators/projection_operator.h"
#include "engine/sql/operators/table_operator.h"
#include "engine/sql/operators/top_rows.h"

namespace roz {

TABSAOSQLTopRowCount::TABSAOSQLTopRowCount(std::unique_ptr<TABSAO> input)
    : TABSAO(std::move(input), nullptr, "", "") {
  Materialized = false;
  AddColumnsFromInput(*this);
}

// Defined here because the header only declares TABSTopRows, which unique_ptr must see whole to
// delete.
TABSAOSQLTopRowCount::~TABSAOSQLTopRowCount() = default;

void TABSAOSQLTopRowCount::SetRowWindow(int64_t first_row, int64_t row_count) {
  TABSAO::SetRowWindow(first_row, row_count);
  if (Left == nullptr) return;
  int64_t limit = -1;
  if (row_count == 0) {
    limit = 0;
  } else if (row_count > 0) {
    // The input must also deliver the rows before the window: first row 11 and count 5 give 15. A
    // negative count leaves -1, no limit.
    limit = std::max<int64_t>(first_row, 1) + row_count - 1;
  }
  Left->SetRowWindow(1, limit);
}

void TABSAOSQLTopRowCount::RankUnservedSort() {
  ranked_.reset();
  auto* table = dynamic_cast<TABSAOTable*>(Left.get());
  if (table == nullptr || table->Distinct || table->ResultTable == nullptr) return;
  // A filtered walk plans its search at every step: over a whole table
  // that costs more than the index it would spare.
  if (table->Condition != nullptr && !table->Condition->IsEmpty()) {
    if (taken_sort_ != nullptr) table->Sort = std::move(taken_sort_);
    return;
  }
  const TABSLocalCursor* cursor = table->ResultTable->Cursor();
  const int64_t limit = TopCount > 0 ? std::max<int64_t>(FirstRow, 1) + TopCount - 1 : -1;
  if (cursor != nullptr && taken_sort_ == nullptr && table->Sort != nullptr && !table->Sort->Empty()) {
    // The trial comes first, since HandOverSort moves the lists out of the table.
    if (TABSTopRows::ForSort(*cursor, *table->Sort, limit) == nullptr || !table->HandOverSort(taken_sort_)) return;
  }
  if (taken_sort_ == nullptr) return;
  if (cursor != nullptr) ranked_ = TABSTopRows::ForSort(*cursor, *taken_sort_, limit);
  // Given back before the input runs, so that an index can serve the sort.
  if (ranked_ == nullptr) table->Sort = std::move(taken_sort_);
}

void TABSAOSQLTopRowCount::Execute(bool is_root, const TABSOuterContext& outer) {
  RankUnservedSort();
  TABSAO::Execute(is_root, outer);
}

void TABSAOSQLTopRowCount::First() {
  if (ranked_ != nullptr) {
    ranked_->First(*Left);
    return;
  }
  Left->ResultFirst();
}

void TABSAOSQLTopRowCount::Next() {
  if (ranked_ != nullptr) {
    ranked_->Next(*Left);
    return;
  }
  Left->ResultNext();
}

bool TABSAOSQLTopRowCount::Eof() { return ranked_ != nullptr ? ranked_->Eof() : Left->ResultEof(); }

}  // namespace roz
