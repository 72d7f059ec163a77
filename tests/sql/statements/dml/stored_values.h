// What the record-level DML tests hold the record paths and the field path
// to: the values a statement hands over, an action's outcome as text, and a
// record's fields as their stored bytes.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/table/table.h"
#include "platform/db/database_error.h"
#include "tests/support/hex_text.h"

namespace roz::testing::stored_values {

using ValueMaker = std::function<void(TABSVariant&)>;

struct ValueKind {
  const char* name;
  ValueMaker make;  // nullptr: no value at all
};

inline void Bytes(TABSVariant& value, const std::string& bytes, TABSBaseType type) {
  value.SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), type, CopyMode::Copy);
}

// "ok", or the error the action raised: its kind, and code and message.
inline std::string Outcome(const std::function<void()>& action) {
  try {
    action();
  } catch (const EABSException& error) {
    return "error " + std::to_string(error.NativeError()) + ": " + error.Message();
  } catch (const platform::DatabaseError& error) {
    return std::string("database: ") + error.what();
  } catch (const std::exception& error) {
    return std::string("other: ") + error.what();
  }
  return "ok";
}

// The current record's visible fields from `first` on: each field's stored
// bytes in hex, "NULL" for null.
inline std::vector<std::string> StoredFields(TABSTable& table, int32_t first) {
  std::vector<std::string> row;
  for (int32_t i = first; i < table.FieldCount(); ++i) {
    TABSVariant stored;
    table.GetFieldValue(stored, i, TFieldNumbering::Visible);
    row.push_back(stored.IsNull() ? "NULL" : test::Hex(stored.Data(), stored.DataSize()));
  }
  return row;
}

}  // namespace roz::testing::stored_values
