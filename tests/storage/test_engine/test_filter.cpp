// The test engine's filter, reading cursor and SQL services.
#include "tests/storage/test_engine/test_filter.h"

#include <algorithm>
#include <cstring>

#include "engine/core/containers/bit_array.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/cursor/scan_condition.h"
#include "engine/core/values/string_utils.h"
#include "engine/core/values/variant_compare.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/table_data.h"

namespace roz::test {

namespace {

using Kind = TABSSearchConditionKind;

// Evaluates a conjunction of field comparisons and hands its conjuncts to indexes as scan
// conditions. The conjuncts live in owned_, while active_ points to those still to be evaluated.
// CollectScanConditions starts conditions on first index columns, ExtractScanCondition extends one
// by a further column, and RemoveScanConditions takes the conjuncts of the chosen conditions out
// of active_; AddCondition can put them back. After Rebind, RefreshScanConditionKeys can write new
// values into the keys of a kept condition. A small cursor that reads straight from a table data
// completes the search support.
Kind KindOf(TestOp op, bool descending) {
  switch (op) {
    case TestOp::Equal: return Kind::Equal;
    // A null test is an equality with a key whose null bit is set, which WriteKey takes care of.
    case TestOp::IsNull: return Kind::Equal;
    // Kinds speak of key order, which a descending column reverses: among the keys 9, 7, 5, 3 the
    // values less than 5 come after 5, so Less becomes Greater.
    case TestOp::Less: return descending ? Kind::Greater : Kind::Less;
    case TestOp::Greater: return descending ? Kind::Less : Kind::Greater;
    case TestOp::LessOrEqual: return descending ? Kind::GreaterOrEqual : Kind::LessOrEqual;
    case TestOp::GreaterOrEqual: return descending ? Kind::LessOrEqual : Kind::GreaterOrEqual;
    // Nulls sort first: every non-null key lies after the null key.
    case TestOp::NotNull: return descending ? Kind::Less : Kind::Greater;
  }
  return Kind::None;
}

bool SameName(const std::string& a, const std::string& b) {
  // The sizes are compared first because this form of std::equal would read past the end of a
  // shorter b. The casts are needed since tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

void TestFilter::Rebind(const uint8_t* record_buffer, int32_t conjunct_no) {
  for (size_t i = 0; i < owned_.size(); ++i) {
    const auto& conjunct = owned_[i];
    // The number counts in owned_, so it stays valid for conjuncts that a scan has taken out of
    // active_.
    if (conjunct_no >= 0 && static_cast<size_t>(conjunct_no) != i) continue;
    if (conjunct->Op == TestOp::IsNull || conjunct->Op == TestOp::NotNull) continue;
    const TABSFieldDef& field = fields_.GetItem(conjunct->FieldNo);
    std::memcpy(conjunct->Value.data(), record_buffer + field.BufferOffset, conjunct->Value.size());
  }
}

void TestFilter::Add(int32_t field_no, TestOp op, const uint8_t* record_buffer) {
  auto conjunct = std::make_unique<TestConjunct>();
  conjunct->FieldNo = field_no;
  conjunct->Op = op;
  const TABSFieldDef& field = fields_.GetItem(field_no);
  // Zeros at the field's full size, so that WriteKey has bytes to copy for null tests and for a
  // conjunct added without a buffer.
  conjunct->Value.assign(static_cast<size_t>(field.DataSize), 0);
  if (record_buffer != nullptr && op != TestOp::IsNull && op != TestOp::NotNull) {
    std::memcpy(conjunct->Value.data(), record_buffer + field.BufferOffset, conjunct->Value.size());
  }
  // Taken before the move. The conjunct itself stays at its heap address, so this pointer remains
  // valid when owned_ grows.
  active_.push_back(conjunct.get());
  owned_.push_back(std::move(conjunct));
}

bool TestFilter::Holds(const TestConjunct& conjunct, const uint8_t* record_buffer) const {
  const TABSFieldDef& field = fields_.GetItem(conjunct.FieldNo);
  const bool null = GetBit(conjunct.FieldNo, record_buffer);
  if (conjunct.Op == TestOp::IsNull) return null;
  if (conjunct.Op == TestOp::NotNull) return !null;
  // From here on both sides are non-null, which is why the two references below are built with a
  // false null flag.
  if (null) return false;
  TypedValueRef value{record_buffer + field.BufferOffset, field.DataSize, field.BaseFieldType, false};
  TypedValueRef operand{conjunct.Value.data(), field.DataSize, field.BaseFieldType, false};
  const int c = CompareTypedValuesSigned(value, operand, -1, platform::CaseSensitivity::Sensitive);
  switch (conjunct.Op) {
    case TestOp::Equal: return c == 0;
    case TestOp::Less: return c < 0;
    case TestOp::Greater: return c > 0;
    case TestOp::LessOrEqual: return c <= 0;
    case TestOp::GreaterOrEqual: return c >= 0;
    default: return false;
  }
}

bool TestFilter::Matches(const uint8_t* record_buffer) const {
  // With no active conjuncts left, as when a scan has taken them all, every record matches.
  return std::all_of(active_.begin(), active_.end(),
                     [&](const TestConjunct* conjunct) { return Holds(*conjunct, record_buffer); });
}

bool TestFilter::Serves(const TestConjunct& conjunct, const TABSIndexColumn& column) const {
  const TABSFieldDef& field = fields_.GetItem(conjunct.FieldNo);
  if (!SameName(column.FieldName.str(), field.Name().str())) return false;
  // The case flag of a column matters only for text; a number is served either way.
  return column.CaseInsensitive == 0 || !IsStringBaseType(field.BaseFieldType);
}

void TestFilter::WriteKey(const TestConjunct& conjunct, const TABSIndexColumn& column,
                          TABSScanSearchCondition& condition) const {
  const TABSFieldDef& field = fields_.GetItem(conjunct.FieldNo);
  // The key buffer is laid out like a record buffer: null bit by field number, value at the
  // field's offset.
  uint8_t* key = condition.KeyBuffer();
  const bool null_key = conjunct.Op == TestOp::IsNull || conjunct.Op == TestOp::NotNull;
  SetBit(null_key, conjunct.FieldNo, key);
  std::memcpy(key + field.BufferOffset, conjunct.Value.data(), conjunct.Value.size());
  // Each further column overwrites the kind, so it describes the last one; the columns before it
  // are equalities, as ExtractScanCondition demands.
  condition.Kind = KindOf(conjunct.Op, column.Descending != 0);
}

bool TestFilter::RefreshScanConditionKeys(TABSScanSearchCondition& condition, const TABSIndexDef& index_def,
                                          int32_t) {
  if (!refresh_keys_) return false;
  for (size_t k = 0; k < condition.TakenNodes.size(); ++k) {
    // A node from another expression is left for that expression to refresh.
    if (condition.SourceExpressions[k] != this) continue;
    // Searched in owned_, because a conjunct taken for the scan is no longer in active_.
    const auto owned = std::find_if(owned_.begin(), owned_.end(),
                                    [&](const auto& conjunct) { return conjunct.get() == condition.TakenNodes[k]; });
    // Apply adds one key field and one taken node together, so node k belongs to index column k.
    const auto position = static_cast<int32_t>(k);
    if (owned == owned_.end() || position >= index_def.GetColumnCount() ||
        !Serves(**owned, index_def.GetColumn(position))) {
      return false;
    }
    WriteKey(**owned, index_def.GetColumn(position), condition);
  }
  return true;
}

void TestFilter::Apply(const TestConjunct& conjunct, const TABSIndexColumn& column,
                       TABSScanSearchCondition& condition) {
  WriteKey(conjunct, column, condition);
  condition.KeyFieldCount += 1;
  condition.AddTakenNode(*this, const_cast<TestConjunct&>(conjunct));
}

void TestFilter::CollectScanConditions(const TABSIndexDefs& index_defs, TABSScanSearchConditionArray& conditions,
                                       int32_t) {
  for (TestConjunct* conjunct : active_) {
    for (int32_t i = 0; i < index_defs.GetCount(); ++i) {
      const TABSIndexDef& def = index_defs.GetItem(i);
      // An index is usable for a start only through its first column. With conjuncts on A and B
      // and indexes (A) and (A, B), A yields two conditions and B none.
      if (def.GetColumnCount() == 0 || !Serves(*conjunct, def.GetColumn(0))) continue;
      TABSScanSearchCondition condition;
      condition.AllocKeyBuffer(fields_.GetRecordBufferSize());
      condition.IndexID = def.ObjectID;
      condition.Removable = true;
      Apply(*conjunct, def.GetColumn(0), condition);
      conditions.AddCopy(condition);
    }
  }
}

bool TestFilter::ExtractScanCondition(TABSScanSearchCondition& condition, const TABSIndexDef& index_def) {
  // Only a run of equalities can go on to the next column.
  if (condition.Kind != Kind::Equal || condition.KeyFieldCount >= index_def.GetColumnCount()) return false;
  // The count of key fields is also the zero-based number of the next column. For an index (A, B)
  // with A = 1 taken it is 1, so B < 5 can follow; the kind is then no longer Equal and the next
  // call returns false.
  const TABSIndexColumn& column = index_def.GetColumn(condition.KeyFieldCount);
  for (TestConjunct* conjunct : active_) {
    // NotNull enters a condition only through CollectScanConditions, on the first column.
    if (conjunct->Op == TestOp::NotNull || !Serves(*conjunct, column)) continue;
    if (std::find(condition.TakenNodes.begin(), condition.TakenNodes.end(), conjunct) != condition.TakenNodes.end()) {
      continue;
    }
    // One conjunct for each call; further columns need further calls.
    Apply(*conjunct, column, condition);
    return true;
  }
  return false;
}

void TestFilter::RemoveScanConditions(const TABSScanSearchConditionArray& conditions, int32_t a, int32_t b) {
  for (int32_t position : {a, b}) {
    // Either position may lie outside the array, and is then skipped.
    if (position < 0 || position >= conditions.Count()) continue;
    const TABSScanSearchCondition& condition = conditions[position];
    for (size_t j = 0; j < condition.TakenNodes.size(); ++j) {
      if (condition.SourceExpressions[j] != this) continue;
      auto found = std::find(active_.begin(), active_.end(), condition.TakenNodes[j]);
      // Not finding the conjunct is normal when both conditions took the same one.
      if (found != active_.end()) active_.erase(found);
    }
  }
}

void TableReadingCursor::Bind(TABSTableData& table_data) {
  table_ = &table_data;
  table_fields.Assign(table_data.FieldManager->FieldDefs);
  // The offsets have to be there before the record size is computed from the fields.
  table_fields.CalculateFieldOffsets();
  InitFieldDefs();
  RecordSize = table_fields.GetRecordBufferSize() + kRecordBufferTrailer;
  // Placed before the first record, so that reading forward begins with it.
  Bof = true;
  Eof = false;
}

TABSGetRecordResult TableReadingCursor::GetRecord(TABSGetRecordMode mode) { return table_->GetRecord(*this, mode); }

std::unique_ptr<TABSCursor> SearchSQLServices::CreateLocalCursor() { return std::make_unique<TableReadingCursor>(); }

void SearchSQLServices::OpenOnTableData(TABSCursor& cursor, TABSTableData& table_data) {
  // Throws std::bad_cast for a cursor that is not a TableReadingCursor.
  dynamic_cast<TableReadingCursor&>(cursor).Bind(table_data);
}

}  // namespace roz::test
