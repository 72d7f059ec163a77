#include "engine/sql/operators/sorted_rows.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/core/containers/bit_array.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/values/variant_compare.h"
#include "engine/datasets/records/record_appender.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/sql/operators/algebra_operator_base.h"
#include "engine/sql/operators/result_table_pool.h"

namespace roz {

namespace {

std::atomic<int64_t> g_memory_budget{0};

}  // namespace

int64_t TABSSortedRows::MemoryBudget() noexcept {
  const int64_t budget = g_memory_budget.load();
  return budget > 0 ? budget : kMemoryBudget;
}

void TABSSortedRows::SetMemoryBudget(int64_t bytes) noexcept { g_memory_budget.store(bytes < 0 ? 0 : bytes); }

std::unique_ptr<TABSSortedRows> TABSSortedRows::ForSort(const TABSLocalCursor& cursor, const TABSSortLists& sort,
                                                        TABSResultTablePool* pool) {
  const TABSFieldDefs& fields = cursor.TableFieldDefs;
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    if (IsBlobBaseType(fields.GetItem(i).BaseFieldType)) return nullptr;
  }
  std::vector<Column> columns;
  // A text column is ranked whole before the sort: worth it alone, where
  // it decides every order, not behind a column that decides most.
  if (!SortColumns(cursor, sort, columns, sort.Fields.size() == 1 ? Types::NumbersAndTexts : Types::Numbers)) {
    return nullptr;
  }
  return std::unique_ptr<TABSSortedRows>(new TABSSortedRows(cursor.RecordSize, std::move(columns), pool));
}

bool TABSSortedRows::SortColumns(const TABSLocalCursor& cursor, const TABSSortLists& sort,
                                 std::vector<Column>& columns, Types types) {
  columns.clear();
  const TABSFieldDefs& fields = cursor.TableFieldDefs;
  if (sort.Fields.empty() || cursor.RecordSize <= 0) return false;
  for (size_t i = 0; i < sort.Fields.size(); ++i) {
    if (sort.Directions[i] != "ASC" || sort.Cases[i] != "CASE") return false;
    const int32_t field_no = fields.IndexOfName(sort.Fields[i]);
    if (field_no < 0) return false;
    const TABSFieldDef& field = fields.GetItem(field_no);
    if (!SortableType(field.BaseFieldType, types)) return false;
    columns.push_back({field_no, field.BufferOffset, field.ValueSize(), field.BaseFieldType});
  }
  return true;
}

TABSSortedRows::TABSSortedRows(int32_t record_size, std::vector<Column> columns, TABSResultTablePool* pool)
    : record_size_(record_size), columns_(std::move(columns)), pool_(pool) {
  if (pool_ != nullptr) rows_ = pool_->TakeSortRoom();
}

TABSSortedRows::~TABSSortedRows() {
  if (pool_ != nullptr) pool_->GiveSortRoom(std::move(rows_));
}

bool TABSSortedRows::Keep(const uint8_t* record) {
  rows_.insert(rows_.end(), record, record + record_size_);

  ++count_;
  return static_cast<int64_t>(rows_.size()) <= MemoryBudget();
}

void TABSSortedRows::Append(TABSRecordAppender& appender, const uint8_t* row) const {
  appender.Start();
  TABSLocalCursor& cursor = appender.Cursor();
  std::memcpy(cursor.CurrentRecordBuffer, row, static_cast<size_t>(record_size_));
  appender.Post();
}

void TABSSortedRows::AppendAsKept(TABSRecordAppender& appender) {
  for (int64_t i = 0; i < count_; ++i) Append(appender, Row(i));
  rows_.clear();
  count_ = 0;
}

namespace {

bool IsNumberType(TABSBaseType type) { return IsIntegerBaseType(type) || type == btSingle || type == btFloat; }

// Two rows' values of a column as the index compares them: NULL first,
// then the typed comparison (a text's by the collation, case-sensitive).
int CompareColumnValues(const TABSSortedRows::Column& column, const uint8_t* left, const uint8_t* right) {
  const TypedValueRef a{left + column.Offset, column.Size, column.Type, GetBit(column.FieldNo, left)};
  const TypedValueRef b{right + column.Offset, column.Size, column.Type, GetBit(column.FieldNo, right)};
  return CompareTypedValuesSigned(a, b, -1, platform::CaseSensitivity::Sensitive);
}

// The bytes of a row's text value that make it the value it is: an 8-bit
// text ends at its first 0, as the comparison reads it.
std::string_view TextBytes(const TABSSortedRows::Column& column, const uint8_t* row) {
  const auto* value = reinterpret_cast<const char*>(row + column.Offset);
  const auto size = static_cast<size_t>(column.Size);
  if (column.Type != btChar && column.Type != btString) return {value, size};
  const void* zero = std::memchr(value, 0, size);
  return {value, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - value) : size};
}

// One sort column's value of one row: NULL first, then by number.
struct SortPart {
  int64_t Integer = 0;
  double Real = 0;
  bool Null = false;
};

int64_t LoadInteger(const uint8_t* at, TABSBaseType type) {
  switch (type) {
    case btShortInt: return LoadLE<int8_t>(at);
    case btSmallInt: return LoadLE<int16_t>(at);
    case btInteger: return LoadLE<int32_t>(at);
    case btByte: return LoadLE<uint8_t>(at);
    case btWord: return LoadLE<uint16_t>(at);
    case btCardinal: return LoadLE<uint32_t>(at);
    default: return LoadLE<int64_t>(at);
  }
}

// Numbers as unsigned numbers of the same order.
uint64_t OrderedBits(int64_t value) { return static_cast<uint64_t>(value) ^ (uint64_t{1} << 63); }
uint64_t OrderedBits(double value) {
  if (value == 0) value = 0;  // -0 and 0 are equal
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
}

// Below this many rows an insertion sort costs less than the radix
// sort's counting of 256 buckets per byte.
constexpr size_t kFewRowsToSort = 32;

// A radix sort, a byte at a time from the lowest: stable, so rows of equal
// keys keep the order they came in. Bytes that every key shares (the high
// bytes of small numbers) take no pass. A few rows are sorted by insertion,
// stable too.
void SortByKeyStable(std::vector<std::pair<uint64_t, int64_t>>& keyed) {
  if (keyed.size() < kFewRowsToSort) {
    for (size_t i = 1; i < keyed.size(); ++i) {
      const std::pair<uint64_t, int64_t> entry = keyed[i];
      size_t j = i;
      for (; j > 0 && keyed[j - 1].first > entry.first; --j) keyed[j] = keyed[j - 1];
      keyed[j] = entry;
    }
    return;
  }
  std::vector<std::pair<uint64_t, int64_t>> scratch(keyed.size());
  for (int shift = 0; shift < 64; shift += 8) {
    size_t counts[257] = {};
    for (const auto& entry : keyed) ++counts[((entry.first >> shift) & 0xFF) + 1];
    bool one_bucket = false;
    for (size_t b = 1; b <= 256 && !one_bucket; ++b) one_bucket = counts[b] == keyed.size();
    if (one_bucket) continue;
    for (size_t b = 1; b <= 256; ++b) counts[b] += counts[b - 1];
    for (const auto& entry : keyed) scratch[counts[(entry.first >> shift) & 0xFF]++] = entry;
    keyed.swap(scratch);
  }
}

SortPart SortPartOf(const TABSSortedRows::Column& column, const uint8_t* row) {
  SortPart part;
  part.Null = GetBit(column.FieldNo, row);
  if (part.Null) return part;
  const uint8_t* at = row + column.Offset;
  if (IsIntegerBaseType(column.Type)) {
    part.Integer = LoadInteger(at, column.Type);
  } else if (column.Type == btSingle) {
    part.Real = LoadLE<float>(at);
  } else {
    part.Real = LoadLE<double>(at);
  }
  return part;
}

int CompareSortParts(const SortPart& a, const SortPart& b, bool is_integer) {
  if (a.Null != b.Null) return a.Null ? -1 : 1;
  if (a.Null) return 0;
  if (is_integer) return a.Integer < b.Integer ? -1 : a.Integer > b.Integer ? 1 : 0;
  return a.Real < b.Real ? -1 : a.Real > b.Real ? 1 : 0;
}

}  // namespace

int TABSSortedRows::CompareRecords(const std::vector<Column>& columns, const uint8_t* left, const uint8_t* right) {
  for (const Column& column : columns) {
    if (!IsNumberType(column.Type)) {
      const int order = CompareColumnValues(column, left, right);
      if (order != 0) return order;
      continue;
    }
    const SortPart a = SortPartOf(column, left);
    const SortPart b = SortPartOf(column, right);
    const int order = CompareSortParts(a, b, IsIntegerBaseType(column.Type));
    if (order != 0) return order;
  }
  return 0;
}

bool TABSSortedRows::SortableType(TABSBaseType type, Types types) {
  return IsNumberType(type) || (types == Types::NumbersAndTexts && IsStringBaseType(type));
}

std::vector<uint32_t> TABSSortedRows::RankTexts(const Column& column) const {
  const auto count = static_cast<size_t>(count_);
  // Equal bytes are equal values: each distinct text is collated once,
  // whatever the number of rows that hold it.
  std::unordered_map<std::string_view, uint32_t> ids;
  std::vector<const uint8_t*> distinct;  // a row holding each
  std::vector<uint32_t> id(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* row = Row(static_cast<int64_t>(i));
    if (GetBit(column.FieldNo, row)) continue;
    const auto [at, fresh] = ids.try_emplace(TextBytes(column, row), static_cast<uint32_t>(distinct.size()));
    if (fresh) distinct.push_back(row);
    id[i] = at->second;
  }
  const auto compare = [&](uint32_t a, uint32_t b) { return CompareColumnValues(column, distinct[a], distinct[b]); };
  std::vector<uint32_t> order(distinct.size());
  std::iota(order.begin(), order.end(), uint32_t{0});
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return compare(a, b) < 0; });
  // Texts the collation finds equal share a rank.
  std::vector<uint32_t> rank_of(distinct.size());
  uint32_t rank = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    if (k > 0 && compare(order[k - 1], order[k]) != 0) ++rank;
    rank_of[order[k]] = rank;
  }
  std::vector<uint32_t> ranks(count, 0);
  for (size_t i = 0; i < count; ++i) {
    if (!GetBit(column.FieldNo, Row(static_cast<int64_t>(i)))) ranks[i] = rank_of[id[i]];
  }
  return ranks;
}

void TABSSortedRows::AppendSorted(TABSRecordAppender& appender) {
  const size_t width = columns_.size();
  std::vector<uint8_t> integer(width);
  // A text column sorts by its values' ranks, which are integers.
  std::vector<std::vector<uint32_t>> ranks(width);
  for (size_t c = 0; c < width; ++c) {
    const bool text = !IsNumberType(columns_[c].Type);
    if (text) ranks[c] = RankTexts(columns_[c]);
    integer[c] = text || IsIntegerBaseType(columns_[c].Type) ? 1 : 0;
  }
  const auto read = [&](int64_t i, size_t c, SortPart& part) {
    if (ranks[c].empty()) {
      part = SortPartOf(columns_[c], Row(i));
      return;
    }
    part.Null = GetBit(columns_[c].FieldNo, Row(i));
    part.Integer = ranks[c][static_cast<size_t>(i)];
  };
  // Equal keys keep the order they came in, as the index keeps them by
  // record address: the row number breaks every tie.
  const auto before = [](const SortPart& a, const SortPart& b, bool is_integer) { return CompareSortParts(a, b, is_integer); };
  std::vector<int64_t> order(static_cast<size_t>(count_));
  if (width == 1) {
    // One column, the usual case: NULLs first in the order they came, then
    // the values as unsigned numbers in their order, each with its row
    // number, which breaks ties.
    std::vector<std::pair<uint64_t, int64_t>> keyed;
    keyed.reserve(static_cast<size_t>(count_));
    size_t nulls = 0;
    SortPart part;
    for (int64_t i = 0; i < count_; ++i) {
      read(i, 0, part);
      if (part.Null) {
        order[nulls++] = i;
        continue;
      }
      keyed.emplace_back(integer[0] != 0 ? OrderedBits(part.Integer) : OrderedBits(part.Real), i);
    }
    SortByKeyStable(keyed);
    for (size_t i = 0; i < keyed.size(); ++i) order[nulls + i] = keyed[i].second;
  } else {
    std::vector<SortPart> parts(static_cast<size_t>(count_) * width);
    for (int64_t i = 0; i < count_; ++i) {
      for (size_t c = 0; c < width; ++c) read(i, c, parts[static_cast<size_t>(i) * width + c]);
    }
    std::iota(order.begin(), order.end(), int64_t{0});
    std::sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
      const SortPart* pa = &parts[static_cast<size_t>(a) * width];
      const SortPart* pb = &parts[static_cast<size_t>(b) * width];
      for (size_t c = 0; c < width; ++c) {
        const int order_of = before(pa[c], pb[c], integer[c] != 0);
        if (order_of != 0) return order_of < 0;
      }
      return a < b;
    });
  }
  for (const int64_t i : order) Append(appender, Row(i));
  rows_.clear();
  count_ = 0;
}

}  // namespace roz
