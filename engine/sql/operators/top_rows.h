// TABSTopRows: the first rows of a base table in an order no index of it
// serves, found in one pass in storage order keeping only as many as the
// window needs, instead of an index built over every row and read for a
// few of them.
//
// The order is the sort index's: the sort columns compared as
// TABSSortedRows compares them (integer and floating-point columns,
// ascending: NULL first, then by number), ties by record address as the
// index breaks them. The rows kept are then visited in that order by
// address through the input's reader.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/values/record_address.h"
#include "engine/sql/operators/sorted_rows.h"

namespace roz {

class TABSAO;
class TABSLocalCursor;
struct TABSSortLists;

class TABSTopRows {
 public:
  // The most rows kept (past it, or past TABSSortedRows' memory budget,
  // the index serves as before).
  static constexpr int64_t kMostRows = 10000;

  // Null where the sort is not one ranked here or limit is out of range.
  static std::unique_ptr<TABSTopRows> ForSort(const TABSLocalCursor& cursor, const TABSSortLists& sort, int64_t limit);

  // Reads the input whole, as its reader walks it, and keeps the best
  // rows; then stands on the first of them.
  void First(TABSAO& input);
  bool Eof() const noexcept { return at_ >= order_.size(); }
  void Next(TABSAO& input);

 private:
  TABSTopRows(int32_t record_size, std::vector<TABSSortedRows::Column> columns, int64_t limit);
  // Whether kept row a comes before kept row b.
  bool Before(size_t a, size_t b) const;
  const uint8_t* Kept(size_t slot) const { return records_.data() + slot * static_cast<size_t>(record_size_); }
  void Collect(TABSAO& input);
  void Position(TABSAO& input);

  int32_t record_size_;
  std::vector<TABSSortedRows::Column> columns_;
  size_t limit_;
  std::vector<uint8_t> records_;
  std::vector<RecordID> addresses_;
  // The slots kept, as a heap with the last row in order on top; then in
  // order.
  std::vector<size_t> order_;
  size_t at_ = 0;
};

}  // namespace roz
