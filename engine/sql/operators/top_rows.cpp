#include "engine/sql/operators/top_rows.h"

#include <algorithm>
#include <utility>

#include "engine/datasets/records/record_reader.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/operators/algebra_operator_base.h"

namespace roz {

namespace top_rows {

// Index entries of equal keys lie in the order of their record addresses:
// by signed page number, then slot.
bool AddressBefore(const RecordID& left, const RecordID& right) {
  const auto left_page = static_cast<int32_t>(left.PageNo);
  const auto right_page = static_cast<int32_t>(right.PageNo);
  return left_page != right_page ? left_page < right_page : left.RecordNo < right.RecordNo;
}

}  // namespace top_rows

std::unique_ptr<TABSTopRows> TABSTopRows::ForSort(const TABSLocalCursor& cursor, const TABSSortLists& sort,
                                                  int64_t limit) {
  if (limit <= 0 || limit > kMostRows) return nullptr;
  // The rows kept are whole records: wide ones within the sort's budget.
  if (limit * static_cast<int64_t>(cursor.RecordSize) > TABSSortedRows::MemoryBudget()) return nullptr;
  std::vector<TABSSortedRows::Column> columns;
  if (!TABSSortedRows::SortColumns(cursor, sort, columns)) return nullptr;
  return std::unique_ptr<TABSTopRows>(new TABSTopRows(cursor.RecordSize, std::move(columns), limit));
}

TABSTopRows::TABSTopRows(int32_t record_size, std::vector<TABSSortedRows::Column> columns, int64_t limit)
    : record_size_(record_size), columns_(std::move(columns)), limit_(static_cast<size_t>(limit)) {}

bool TABSTopRows::Before(size_t a, size_t b) const {
  const int order = TABSSortedRows::CompareRecords(columns_, Kept(a), Kept(b));
  if (order != 0) return order < 0;
  return top_rows::AddressBefore(addresses_[a], addresses_[b]);
}

void TABSTopRows::Collect(TABSAO& input) {
  records_.clear();
  addresses_.clear();
  order_.clear();
  at_ = 0;
  const auto heap_order = [this](size_t a, size_t b) { return Before(a, b); };
  const auto size = static_cast<size_t>(record_size_);
  TABSRecordReader& reader = input.Reader();
  for (input.ResultFirst(); !input.ResultEof(); input.ResultNext()) {
    if (!reader.HasRecord()) continue;
    // The reader's step left its record in the cursor's buffer.
    const uint8_t* record = reader.Cursor().CurrentRecordBuffer;
    const RecordID address = reader.Position();
    if (order_.size() < limit_) {
      records_.insert(records_.end(), record, record + size);
      addresses_.push_back(address);
      order_.push_back(order_.size());
      std::push_heap(order_.begin(), order_.end(), heap_order);
      continue;
    }
    // On top of the heap: the last row kept. A row that does not come
    // before it is not among the first.
    const size_t last = order_.front();
    const int compared = TABSSortedRows::CompareRecords(columns_, record, Kept(last));
    if (compared > 0 || (compared == 0 && !top_rows::AddressBefore(address, addresses_[last]))) continue;
    std::pop_heap(order_.begin(), order_.end(), heap_order);
    std::copy(record, record + size, records_.begin() + static_cast<std::ptrdiff_t>(last * size));
    addresses_[last] = address;
    std::push_heap(order_.begin(), order_.end(), heap_order);
  }
  std::sort_heap(order_.begin(), order_.end(), heap_order);
}

void TABSTopRows::Position(TABSAO& input) {
  if (at_ < order_.size()) input.Reader().GoTo(addresses_[order_[at_]]);
}

void TABSTopRows::First(TABSAO& input) {
  Collect(input);
  Position(input);
}

void TABSTopRows::Next(TABSAO& input) {
  if (at_ < order_.size()) ++at_;
  Position(input);
}

}  // namespace roz
