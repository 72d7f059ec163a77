/*
 * Turns a row's DISTINCT values into one byte string and looks it up in a hash set. The
 * constructor settles once whether the columns qualify, following relays down to a dataset field;
 * SeenBefore then encodes the values in order and inserts the key. A false answer is no proof that
 * the row is new.
 */
#include "engine/sql/operators/distinct_keys.h"

#include <cmath>
#include <cstring>

#include "engine/core/values/variant.h"
#include "engine/sql/operators/algebra_operator_base.h"

namespace roz {

namespace distinct_keys {

// Whether the column's value comes from a dataset field, here or through
// the inputs it relays.
bool ReadsStoredValue(const TABSAO& op, int32_t column) {
  const TABSAO* at = &op;
  // The bound ends the walk on an overlong or circular chain of sources; the answer is then false,
  // which turns matching off.
  for (int32_t depth = 0; depth < 64 && at != nullptr; ++depth) {
    if (column < 0 || static_cast<size_t>(column) >= at->Columns.size()) return false;
    const TABSFieldLink& link = at->Columns[static_cast<size_t>(column)];
    if (link.IsComputed() || link.Expression != nullptr) return false;
    if (link.Dataset != nullptr) return true;
    column = link.FieldNo;
    at = link.Source;
  }
  return false;
}

bool IsNaN(const TABSVariant& value) {
  switch (value.BaseType()) {
    case btSingle:
      return std::isnan(value.GetAsSingle());
    case btFloat:
    case btCurrency:
      return std::isnan(value.GetAsDouble());
    case btExtended:
      return std::isnan(static_cast<long double>(value.GetAsExtended()));
    default:
      return false;
  }
}

// The value's bytes as the key takes them: type, then length and bytes;
// a text ends at its terminator.
bool AppendValue(std::string& key, const TABSVariant& value) {
  key.push_back(static_cast<char>(value.BaseType()));
  if (value.IsNull()) {
    key.push_back('\0');
    return true;
  }
  if (IsNaN(value)) return false;
  const auto* data = static_cast<const char*>(value.Data());
  size_t size = value.DataSize() > 0 ? static_cast<size_t>(value.DataSize()) : 0;
  if (value.IsWideString()) {
    // Counts two-byte units up to a zero unit or the end of the data: bytes 41 00 42 00 00 00 give
    // 2 units, so 4 bytes.
    size_t units = 0;
    while ((units + 1) * 2 <= size && (data[units * 2] != 0 || data[units * 2 + 1] != 0)) ++units;
    size = units * 2;
  } else if (value.IsString()) {
    size = strnlen(data, size);
  }
  key.push_back('\1');
  const auto length = static_cast<uint32_t>(size);
  // The length keeps neighbouring values apart: "ab","c" and "a","bc" would otherwise append the
  // same text bytes.
  key.append(reinterpret_cast<const char*>(&length), sizeof length);
  key.append(data, size);
  return true;
}

}  // namespace distinct_keys

TABSDistinctKeys::TABSDistinctKeys(const TABSAO& op) {
  enabled_ = op.Distinct && !op.DistinctColumns.empty();
  for (const int32_t column : op.DistinctColumns) {
    enabled_ = enabled_ && distinct_keys::ReadsStoredValue(op, column);
  }
}

bool TABSDistinctKeys::SeenBefore(const std::vector<std::unique_ptr<TABSVariant>>& values) {
  if (!enabled_) return false;
  key_.clear();
  for (const std::unique_ptr<TABSVariant>& value : values) {
    // Leaves before the insert, so a partial key is never remembered.
    if (!distinct_keys::AppendValue(key_, *value)) return false;
  }
  // The insert both tests and remembers, so call this once per row.
  return !seen_.insert(key_).second;
}

}  // namespace roz
