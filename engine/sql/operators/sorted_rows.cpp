#include "engine/sql/operators/sorted_rows.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <string>
#include <utility>

#include "engine/core/containers/bit_array.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/values/little_endian.h"
#include "engine/datasets/records/record_appender.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/sql/operators/algebra_operator_base.h"

namespace roz {

namespace {

std::atomic<int64_t> g_memory_budget{0};

}  // namespace

int64_t TABSSortedRows::MemoryBudget() noexcept {
  const int64_t budget = g_memory_budget.load();
  return budget > 0 ? budget : kMemoryBudget;
}

void TABSSortedRows::SetMemoryBudget(int64_t bytes) noexcept { g_memory_budget.store(bytes < 0 ? 0 : bytes); }

std::unique_ptr<TABSSortedRows> TABSSortedRows::ForSort(const TABSLocalCursor& cursor, const TABSSortLists& sort) {
  const TABSFieldDefs& fields = cursor.TableFieldDefs;
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    if (IsBlobBaseType(fields.GetItem(i).BaseFieldType)) return nullptr;
  }
  std::vector<Column> columns;
  if (!SortColumns(cursor, sort, columns)) return nullptr;
  return std::unique_ptr<TABSSortedRows>(new TABSSortedRows(cursor.RecordSize, std::move(columns)));
}

bool TABSSortedRows::SortColumns(const TABSLocalCursor& cursor, const TABSSortLists& sort,
                                 std::vector<Column>& columns) {
  columns.clear();
  const TABSFieldDefs& fields = cursor.TableFieldDefs;
  if (sort.Fields.empty() || cursor.RecordSize <= 0) return false;
  for (size_t i = 0; i < sort.Fields.size(); ++i) {
    if (sort.Directions[i] != "ASC" || sort.Cases[i] != "CASE") return false;
    const int32_t field_no = fields.IndexOfName(sort.Fields[i]);
    if (field_no < 0) return false;
    const TABSFieldDef& field = fields.GetItem(field_no);
    if (!SortableType(field.BaseFieldType)) return false;
    columns.push_back({field_no, field.BufferOffset, field.ValueSize(), field.BaseFieldType});
  }
  return true;
}

TABSSortedRows::TABSSortedRows(int32_t record_size, std::vector<Column> columns)
    : record_size_(record_size), columns_(std::move(columns)) {}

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

// A radix sort, a byte at a time from the lowest: stable, so rows of equal
// keys keep the order they came in. Bytes that every key shares (the high
// bytes of small numbers) take no pass.
void SortByKeyStable(std::vector<std::pair<uint64_t, int64_t>>& keyed) {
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
    const SortPart a = SortPartOf(column, left);
    const SortPart b = SortPartOf(column, right);
    const int order = CompareSortParts(a, b, IsIntegerBaseType(column.Type));
    if (order != 0) return order;
  }
  return 0;
}

bool TABSSortedRows::SortableType(TABSBaseType type) { return IsIntegerBaseType(type) || type == btSingle || type == btFloat; }

void TABSSortedRows::AppendSorted(TABSRecordAppender& appender) {
  const size_t width = columns_.size();
  std::vector<uint8_t> integer(width);
  for (size_t c = 0; c < width; ++c) integer[c] = IsIntegerBaseType(columns_[c].Type) ? 1 : 0;
  const auto read = [&](const uint8_t* row, size_t c, SortPart& part) { part = SortPartOf(columns_[c], row); };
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
      read(Row(i), 0, part);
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
      for (size_t c = 0; c < width; ++c) read(Row(i), c, parts[static_cast<size_t>(i) * width + c]);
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
