// TABSInPlaceResult: a read-only result of one table served by the
// table's own cursor (its condition and column list applied in the scan)
// instead of a copy of its rows taken when the statement ran.
//
// The query's result is a snapshot: it must show the rows as they were when
// it ran, whatever changes later. The result is read in place only where
// every change of the table passes through this process (a disk file this
// process alone writes, or a table in memory or "TEMP"), and the table
// change watch tells it of each before it is made: it then copies the rows
// it shows into a table in "TEMP", in the order it reads them, and the
// query reads on from that copy at the record it shows.
//
// A result of some of the cursor's rows (TOP n, from a first row) is read
// in place while the query reads it forward from its first row; any other
// access (moving back, to the end, counting, positioning, a filter) takes
// the copy of the window's rows first (TABSForwardWindow).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/values/record_address.h"
#include "engine/datasets/local/table_change_watch.h"

namespace roz {

class TABSDataSet;
class TABSLocalCursor;
class TABSTable;

// Whether plain one-table results may be read in place (on by default;
// tests compare both ways).
void AllowInPlaceResults(bool allowed) noexcept;
bool InPlaceResultsAllowed() noexcept;

class TABSInPlaceResult final : public ITableChangeWatcher {
 public:
  // `table` is the open table read in place, `reader` the dataset that
  // shows it (it may not show it yet); both outlive this. A window of
  // `top_count` rows (-1: every one) from row `first_row` (1-based; below 1
  // the first) limits what the result shows.
  TABSInPlaceResult(TABSDataSet& reader, TABSTable& table, int64_t first_row = -1, int64_t top_count = -1);
  ~TABSInPlaceResult();
  TABSInPlaceResult(const TABSInPlaceResult&) = delete;
  TABSInPlaceResult& operator=(const TABSInPlaceResult&) = delete;

  void BeforeTableChange() override;
  // Copies the rows the result shows and switches the query to the copy;
  // once only.
  void TakeCopy();

  // The cursor the result is read through now: the copy's once taken.
  TABSLocalCursor* ResultCursor() const;
  bool Copied() const { return copy_ != nullptr; }

 private:
  // A table in "TEMP" of the table's fields as stored, filled with the
  // rows the table's cursor reads, in that order; `shown_place` becomes the
  // place (from 0) of the record `shown`, -1 when it was not read.
  std::unique_ptr<TABSTable> CopyRows(TABSLocalCursor& base, const RecordID* shown, int64_t& shown_place);

  TABSDataSet& reader_;
  TABSTable& table_;
  int64_t skip_ = 0;
  int64_t count_ = -1;
  std::unique_ptr<TABSTable> copy_;
};

}  // namespace roz
