// TABSAOSQLTopRowCount: keeps RowCount rows from row FirstRow on, in the
// order its input delivers them.
#pragma once

#include <memory>

#include "engine/sql/operators/algebra_operator_base.h"

namespace roz {

class TABSAOSQLTopRowCount : public TABSAO {
 public:
  explicit TABSAOSQLTopRowCount(std::unique_ptr<TABSAO> input);

  void First() override { Left->ResultFirst(); }
  void Next() override { Left->ResultNext(); }
  bool Eof() override { return Left->ResultEof(); }
  int64_t GetRecordCount() override { return Left->ResultRecordCount(); }
  // The window is applied here once; the input gets only a limit (first
  // row 1), so no rows are skipped twice.
  void SetRowWindow(int64_t first_row, int64_t row_count) override;
};

}  // namespace roz
