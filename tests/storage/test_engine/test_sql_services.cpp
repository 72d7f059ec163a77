// Test expressions and services.
#include "tests/storage/test_engine/test_sql_services.h"

#include <stdexcept>

#include "engine/core/errors/exception.h"

namespace roz::test {

// Evaluates simple default-value expressions: =COUNTER yields a rising number, and other text
// after the = yields itself as a string. ParseValueExpression must succeed before GetValue returns
// a value; GetBooleanValue builds on GetValue and throws without one. IsDefaultValueExpression
// recognises such text in a variant, while the cursor and BLOB stream services just throw.
bool TestExpression::ParseValueExpression(std::string_view text) {
  if (text.empty() || text[0] != '=') return false;
  text_ = std::string(text.substr(1));
  counter_ = text_ == "COUNTER";
  parsed_ = true;
  return true;
}

TABSVariant* TestExpression::GetValue(KeepNull) {
  if (!parsed_) return nullptr;
  if (counter_) {
    value_.SetAsInt64(++next_);
  } else {
    value_.SetAsString(text_);
  }
  // Points at the object's own value, which the next call overwrites.
  return &value_;
}

bool TestExpression::GetBooleanValue() {
  // For a COUNTER expression this also advances the counter.
  TABSVariant* value = GetValue(KeepNull::No);
  if (value == nullptr) throw EABSException(30110, "Value is Null");
  return !value->IsNull();
}

bool TestSQLServices::IsDefaultValueExpression(const TABSVariant& value) {
  if (value.IsNull() || !IsStringBaseType(value.BaseType())) return false;
  std::string text = value.GetAsString();
  // A lone = is refused here, though ParseValueExpression accepts it.
  return text.size() > 1 && text[0] == '=';
}

std::unique_ptr<TABSCursor> TestSQLServices::CreateLocalCursor() {
  throw std::logic_error("the test engine reads tables without a local cursor");
}

void TestSQLServices::OpenOnTableData(TABSCursor&, TABSTableData&) {
  throw std::logic_error("the test engine reads tables without a local cursor");
}

std::unique_ptr<ILocalBLOBStream> TestSQLServices::CreateLocalBLOBStream(std::unique_ptr<TABSCompressedBLOBStream>,
                                                                         int32_t, uint8_t, TABSCursor&) {
  throw std::logic_error("no BLOB streams in the test engine");
}

}  // namespace roz::test
