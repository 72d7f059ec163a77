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
#include "engine/datasets/dataset/record_appender.h"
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
  if (sort.Fields.empty() || cursor.RecordSize <= 0) return nullptr;
  std::vector<Column> columns;
  for (size_t i = 0; i < sort.Fields.size(); ++i) {
    if (sort.Directions[i] != "ASC" || sort.Cases[i] != "CASE") return nullptr;
    const int32_t field_no = fields.IndexOfName(sort.Fields[i]);
    if (field_no < 0) return nullptr;
    const TABSFieldDef& field = fields.GetItem(field_no);
    if (!SortableType(field.BaseFieldType)) return nullptr;
    columns.push_back({field_no, field.BufferOffset, field.ValueSize(), field.BaseFieldType});
  }
  return std::unique_ptr<TABSSortedRows>(new TABSSortedRows(cursor.RecordSize, std::move(columns)));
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

bool IsIntegerType(TABSBaseType type) {
  switch (type) {
    case btShortInt:
    case btSmallInt:
    case btInteger:
    case btLargeInt:
    case btByte:
    case btWord:
    case btCardinal: return true;
    default: return false;
  }
}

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

}  // namespace

bool TABSSortedRows::SortableType(TABSBaseType type) { return IsIntegerType(type) || type == btSingle || type == btFloat; }

void TABSSortedRows::AppendSorted(TABSRecordAppender& appender) {
  const size_t width = columns_.size();
  std::vector<SortPart> parts(static_cast<size_t>(count_) * width);
  for (int64_t i = 0; i < count_; ++i) {
    const uint8_t* row = Row(i);
    for (size_t c = 0; c < width; ++c) {
      const Column& column = columns_[c];
      SortPart& part = parts[static_cast<size_t>(i) * width + c];
      part.Null = GetBit(column.FieldNo, row);
      if (part.Null) continue;
      const uint8_t* at = row + column.Offset;
      if (IsIntegerType(column.Type)) {
        part.Integer = LoadInteger(at, column.Type);
      } else if (column.Type == btSingle) {
        part.Real = LoadLE<float>(at);
      } else {
        part.Real = LoadLE<double>(at);
      }
    }
  }
  std::vector<int64_t> order(static_cast<size_t>(count_));
  std::iota(order.begin(), order.end(), int64_t{0});
  const auto less = [&](int64_t a, int64_t b) {
    const SortPart* pa = &parts[static_cast<size_t>(a) * width];
    const SortPart* pb = &parts[static_cast<size_t>(b) * width];
    for (size_t c = 0; c < width; ++c) {
      if (pa[c].Null != pb[c].Null) return pa[c].Null;
      if (pa[c].Null) continue;
      if (IsIntegerType(columns_[c].Type)) {
        if (pa[c].Integer != pb[c].Integer) return pa[c].Integer < pb[c].Integer;
      } else if (pa[c].Real != pb[c].Real) {
        return pa[c].Real < pb[c].Real;
      }
    }
    // Equal keys keep the order they came in, as the index keeps them by
    // record address.
    return a < b;
  };
  std::sort(order.begin(), order.end(), less);
  for (const int64_t i : order) Append(appender, Row(i));
  rows_.clear();
  count_ = 0;
}

}  // namespace roz
