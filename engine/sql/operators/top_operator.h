// TABSAOSQLTopRowCount: keeps RowCount rows from row FirstRow on, in the
// order its input delivers them.
//
// Over an unfiltered base table whose ORDER BY no index serves, and a
// window of a few rows, the input's sort is taken over here: the table is read once in
// storage order and only the rows the window needs are kept, in the order
// the sort index would have given (TABSTopRows), instead of an index
// being built over every row for them.
#pragma once

#include <memory>

#include "engine/sql/operators/algebra_operator_base.h"

namespace roz {

class TABSTopRows;

class TABSAOSQLTopRowCount final : public TABSAO {
 public:
  explicit TABSAOSQLTopRowCount(std::unique_ptr<TABSAO> input);
  ~TABSAOSQLTopRowCount() override;

  void Execute(bool is_root, const TABSOuterContext& outer) override;
  void First() override;
  void Next() override;
  bool Eof() override;
  int64_t GetRecordCount() override { return Left->ResultRecordCount(); }
  // The window is applied here once; the input gets only a limit (first
  // row 1), so no rows are skipped twice.
  void SetRowWindow(int64_t first_row, int64_t row_count) override;

 private:
  // Takes the input's sort where the first rows are found by TABSTopRows,
  // and gives it back where they no longer are (a run without a window).
  void RankUnservedSort();

  std::unique_ptr<TABSSortLists> taken_sort_;
  std::unique_ptr<TABSTopRows> ranked_;
};

}  // namespace roz
