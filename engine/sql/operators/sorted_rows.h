// TABSSortedRows: the rows of a result table kept in memory while it is
// filled and appended in the order of its sort, so that the table is read
// in that order without an index.
//
// An index built after the fill takes one B-tree insert per row, and an
// input read through it fetches one record per index entry in key order;
// rows appended in order are read in storage order. The order is the
// index's: the sort columns compared as the B-tree compares them (NULL
// first, then by value), ties in the order the rows came, as the index
// breaks them by record address. Integer and floating-point columns, and a
// text column that is the sort's only one, ascending and case-sensitive,
// are sorted here; dates, decimals and texts beside other columns keep the
// index. A text column's distinct values are collated once each and its
// rows sorted by their value's rank, not by a collation per comparison;
// behind a column that decides most of the order, ranking every text
// would cost more than the index's few ties.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/values/data_types.h"

namespace roz {

class TABSLocalCursor;
class TABSRecordAppender;
class TABSResultTablePool;
struct TABSSortLists;

class TABSSortedRows {
 public:
  // The rows kept at most, in bytes: past it the rows go into the table as
  // they came and the index sorts them as before. Tests set a smaller one
  // (0: the default).
  static constexpr int64_t kMemoryBudget = int64_t{256} << 20;
  static int64_t MemoryBudget() noexcept;
  static void SetMemoryBudget(int64_t bytes) noexcept;

  // Null when the cursor's table cannot be sorted so: a sort column that is
  // not a field of it, descending, case-insensitive or not of an integer or
  // floating-point type (or text, as the only sort column), or a BLOB field
  // (its value lives outside the record).
  // The rows are kept in the room `pool` kept from the last run (when
  // given), which gets the room back.
  static std::unique_ptr<TABSSortedRows> ForSort(const TABSLocalCursor& cursor, const TABSSortLists& sort,
                                                 TABSResultTablePool* pool);
  ~TABSSortedRows();
  TABSSortedRows(const TABSSortedRows&) = delete;
  TABSSortedRows& operator=(const TABSSortedRows&) = delete;

  // A sort column's place in the table's records.
  struct Column {
    int32_t FieldNo = 0;  // of the table: its null bit
    int32_t Offset = 0;
    int32_t Size = 0;
    TABSBaseType Type = btUnknown;
  };
  // The column types a caller sorts: numbers alone, or texts too.
  enum class Types : uint8_t { Numbers, NumbersAndTexts };
  // The sort's columns in the cursor's records; false where the order is
  // not one compared here (see ForSort; BLOB fields elsewhere are allowed).
  static bool SortColumns(const TABSLocalCursor& cursor, const TABSSortLists& sort, std::vector<Column>& columns,
                          Types types = Types::Numbers);
  // The order of two records on those columns as the sort index orders
  // them, ties left to the caller: NULL first, then by value.
  static int CompareRecords(const std::vector<Column>& columns, const uint8_t* left, const uint8_t* right);

  // Keeps the record the cursor's buffer holds; false once the rows kept
  // passed the budget.
  bool Keep(const uint8_t* record);
  // Appends the rows kept: sorted, or in the order they came.
  void AppendSorted(TABSRecordAppender& appender);
  void AppendAsKept(TABSRecordAppender& appender);
  int64_t Count() const noexcept { return count_; }

 private:
  TABSSortedRows(int32_t record_size, std::vector<Column> columns, TABSResultTablePool* pool);
  static bool SortableType(TABSBaseType type, Types types);
  // Per row, the rank of its value of a text column among the column's
  // distinct values in the index's order (equal values, equal ranks; a
  // NULL's rank is not read).
  std::vector<uint32_t> RankTexts(const Column& column) const;
  const uint8_t* Row(int64_t i) const { return rows_.data() + i * record_size_; }
  void Append(TABSRecordAppender& appender, const uint8_t* row) const;

  int32_t record_size_;
  std::vector<Column> columns_;
  std::vector<uint8_t> rows_;
  int64_t count_ = 0;
  TABSResultTablePool* pool_;
};

}  // namespace roz
