// TABSSelectedRowsInsert: the rows of INSERT ... SELECT taken from the
// plan's root join as the join gives them, each written once into the
// target through a record appender, without the result table the join
// would fill and the copy that would read it again.
//
// It takes only what lands exactly as the copy through the result table
// would land it, in the same order with the same refusals:
// - a join at the root, without DISTINCT, ORDER BY, a row window or a
//   result row limit (the destination's resolver hands it over only
//   then: planner/result_destination), and without a computed column;
// - every value of the same stored type and size as its target field
//   (the pairs the record copier copies as stored), each value with a
//   field, a target that takes records;
// - inside a transaction, where the target takes no lock of its own that
//   could wait on the plan's read locks;
// - a walk that raises nothing on its own, so that no row lands before a
//   failure the copy would meet before its first row: the conditions read
//   as the rows come compare columns and constants of one kind, the key
//   pairs are of one kind, no subquery is read;
// - no table read during the walk is the target, which must not see its
//   own rows.
// Elsewhere the root fills its result table, and the statement copies it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/datasets/records/record_appender.h"
#include "engine/sql/planner/result_destination.h"

namespace roz {

class TABSAOJoin;
class TABSRecordReader;
class TABSTable;

class TABSSelectedRowsInsert final : public IResultRowTaker {
 public:
  // columns: the statement's column list (engine code page), empty
  // without one; rows_affected grows by one per row stored.
  TABSSelectedRowsInsert(TABSTable& target, const std::vector<std::string>& columns, int32_t& rows_affected)
      : target_(target), columns_(columns), rows_affected_(rows_affected) {}

  bool Takes(TABSAOJoin& root) override;
  bool TakeRows(TABSAOJoin& root) override;
  // Whether TakeRows stored the rows (none, it may be).
  bool Took() const noexcept { return took_; }
  // Statements whose rows were taken so far in the program (tests).
  static int64_t TakenCount() noexcept;

 private:
  // A column copied byte for byte from the record its reader holds; one
  // the root relays only while the root gives its side (nil reader: the
  // column is copied through the root).
  struct TStoredColumn {
    TABSRecordReader* Reader = nullptr;
    bool Relayed = false;
    TABSRecordAppender::TStoredCopy Copy;
  };
  std::vector<TStoredColumn> StoredColumns(TABSAOJoin& root, const TABSRecordAppender& appender) const;

  TABSTable& target_;
  const std::vector<std::string>& columns_;
  int32_t& rows_affected_;
  // The root's columns in the order of the result's fields, and the
  // target's visible field each goes to.
  std::vector<int32_t> sources_;
  std::vector<int32_t> targets_;
  bool took_ = false;
};

}  // namespace roz
