// How UPDATE and DELETE find the rows they change. Where the statement's
// WHERE reads its target table's own columns alone (no subquery, clock,
// random number, row number, last autoincrement value or aggregate, and no
// other table's name), the rows come straight from the target's cursor with
// the condition set on it, so the storage search serves it from an index
// where one fits; everything else plans the internal SELECT.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/values/record_address.h"

namespace roz {

class TABSDataSet;
class TABSExpression;
class TABSLocalCursor;
class TABSRerunNodes;
class TABSSQLUnion;
class TABSTable;
struct TABSExecuteArgs;

// Opens the table by its cursor alone and loads the field definitions the
// component would load at its open; the cursor is closed again if that
// fails. Counted in TABSKeptTarget::OpenCount.
void OpenTargetCursor(TABSTable& table);

// The target table, opened by its cursor alone with its field definitions
// loaded, when the internal query allows the cursor path: one plain table
// of the query's own database, no password, grouping, DISTINCT, TOP, ORDER
// BY or INTO, and a WHERE as above whose every column the cursor has.
// Null where the path does not serve: the statement then plans its
// internal SELECT, which raises its own errors for a table or column that
// is not there.
std::unique_ptr<TABSTable> OpenTargetForCursorPath(TABSDataSet& dataset, const TABSSQLUnion& query);

// The internal query's WHERE, copied for one run of the cursor path (the
// search may take parts of a condition over); null without one.
std::unique_ptr<TABSExpression> CopyOfCondition(const TABSSQLUnion& query);

// The positions of the cursor's records that meet the condition (every
// record without one), in the cursor's order, all read before the caller
// changes any: a change that moves a record ahead must not meet it again.
// The condition is the cursor's only while they are read.
std::vector<RecordID> CollectRows(TABSLocalCursor& cursor, TABSExpression* condition = nullptr);

// What an UPDATE or DELETE keeps of its internal query between runs: the
// cursor path's copy of the WHERE, made once and given each run's
// parameter values, instead of a copy per run; and whether the query
// itself still has to take the run's values, which it does only where a
// run plans it.
class TABSKeptWhere {
 public:
  TABSKeptWhere();
  ~TABSKeptWhere();
  TABSKeptWhere(const TABSKeptWhere&) = delete;
  TABSKeptWhere& operator=(const TABSKeptWhere&) = delete;

  // A rerun's values are in the parameter cells (the statement's
  // PrepareRerun).
  void MarkRerun() noexcept { query_stale_ = true; }
  // The WHERE for a run of the cursor path, with the run's values; null
  // without one.
  TABSExpression* ForCursorPath(const TABSSQLUnion& query);
  // The query with the run's values, for a run that plans it.
  void RenewQuery(TABSSQLUnion& query);
  void Drop() noexcept;

 private:
  bool query_stale_ = false;
  bool copied_ = false;
  std::unique_ptr<TABSExpression> copy_;
  std::unique_ptr<TABSRerunNodes> nodes_;
};

// Where an UPDATE or DELETE reads its rows and the table it writes
// through; the target's cursor is closed when it goes.
class TABSRowSource {
 public:
  // The cursor path where `cursor_path` allows it and the query does
  // (OpenTargetForCursorPath); else the internal SELECT run live
  // (ExecuteInternalSelect, refusing with refusal_code naming table_name)
  // and a second component on its table. Either way the target is open by
  // its cursor alone, with its field definitions loaded.
  // kept is the target a former run of the cursor path left open
  // (TABSKeptTarget), read again without opening it; where gives the
  // cursor path's WHERE, or renews the query before it is planned.
  TABSRowSource(TABSSQLUnion& query, TABSKeptWhere& where, TABSDataSet& dataset, const TABSExecuteArgs& args,
                bool cursor_path, int32_t refusal_code, const std::string& table_name,
                std::unique_ptr<TABSTable> kept = nullptr);
  ~TABSRowSource();
  TABSRowSource(const TABSRowSource&) = delete;
  TABSRowSource& operator=(const TABSRowSource&) = delete;

  bool ThroughCursor() const noexcept { return scanned_ == nullptr; }
  TABSTable& Target() const noexcept { return *target_; }
  // The cursor the rows are read through: the target's, or the internal
  // SELECT's scan.
  TABSLocalCursor& ReadingCursor() const;
  // The rows' positions, all read before any change (CollectRows).
  std::vector<RecordID> CollectRows() const;
  // The target, still open, for a later run of the cursor path; null on
  // the internal SELECT's path, whose target is closed with the source.
  std::unique_ptr<TABSTable> TakeOpenTarget() noexcept;

 private:
  std::unique_ptr<TABSTable> target_;
  TABSExpression* condition_ = nullptr;  // the cursor path's WHERE, the statement's
  TABSTable* scanned_ = nullptr;               // the internal SELECT's result
};

}  // namespace roz
