// TABSAOTableExpr: the projection operator over one input. It adds
// computed columns, DISTINCT and ORDER BY, and copies its output into a
// result table, sorted by an index added after filling.
#pragma once

#include <memory>
#include <vector>

#include "engine/sql/operators/algebra_operator_base.h"

namespace roz {

class TABSAOTableExpr final : public TABSAO {
 public:
  explicit TABSAOTableExpr(std::unique_ptr<TABSAO> input);

  void First() override { Left->ResultFirst(); }
  void Next() override { Left->ResultNext(); }
  bool Eof() override { return Left->ResultEof(); }
  int64_t GetRecordCount() override { return Left->ResultRecordCount(); }
  void Execute(bool is_root, const TABSOuterContext& outer) override;
  void SetRowWindow(int64_t first_row, int64_t row_count) override;
};

// Columns relayed from the input's chosen output, or from all its columns.
void AddColumnsFromInput(TABSAO& op);

// A base table input whose sort no index of the table serves becomes a
// copy sorted in its work table; columns (the caller's) that relayed the
// table relay the copy. Every column of the copy is kept.
void SortCopyWhenUnserved(std::vector<TABSFieldLink>& columns, std::unique_ptr<TABSAO>& input);

}  // namespace roz
