// TABSDistinctScan: the rows a DISTINCT copy reads from its input. Where
// the input is a base table on disk read whole, the one column shown is a
// field of it and an ascending, case-sensitive index leads with that
// field, the scan reads one row per key of that index (each step passes
// over the rows sharing the key it leaves) instead of every row of the
// table: the index compares keys as the result's unique index does, so
// the same keys come out. Those rows are then read in storage order, the
// order the whole scan would have met them in (a key's first entry in the
// index is its first row). Otherwise it reads the input row by row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/values/record_address.h"

namespace roz {

class TABSAO;
class TABSTable;

class TABSDistinctScan {
 public:
  explicit TABSDistinctScan(TABSAO& op);
  // The table is put back in storage order with plain steps.
  ~TABSDistinctScan();
  TABSDistinctScan(const TABSDistinctScan&) = delete;
  TABSDistinctScan& operator=(const TABSDistinctScan&) = delete;

  void First();
  bool Eof();
  void Next();

 private:
  // The first row of each key in storage order; false where a row has no
  // address.
  bool CollectKeys();
  void Position();
  void Restore() noexcept;

  TABSAO& op_;
  TABSTable* table_ = nullptr;
  bool walking_ = false;
  std::vector<RecordID> rows_;
  size_t at_ = 0;
};

}  // namespace roz
