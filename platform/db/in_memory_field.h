// InMemoryField: a TField that keeps its value in itself, outside any
// dataset. Used where a field is needed without a dataset (tests, scratch
// values).
#pragma once

#include "platform/db/field.h"

namespace platform {

class InMemoryField : public TField {
 public:
  explicit InMemoryField(FieldType type) : type_(type) {}
  InMemoryField(FieldType type, FieldValue value) : type_(type) { SetValue(value); }

  FieldType DataType() const override { return type_; }
  bool IsNull() const override { return std::holds_alternative<std::monostate>(value_); }
  void Clear() override { value_ = std::monostate{}; }

  int32_t AsInteger() const override { return static_cast<int32_t>(AsLargeInt()); }
  void SetAsInteger(int32_t value) override { value_ = int64_t{value}; }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override { value_ = value; }
  std::u16string AsWideString() const override;
  void SetAsWideString(std::u16string_view value) override;

  FieldValue Value() const override { return value_; }
  void SetValue(const FieldValue& value) override { value_ = value; }

  Bytes ReadBlob() const override;
  // Empty content leaves the field null.
  void WriteBlob(std::span<const uint8_t> bytes) override;

 private:
  FieldType type_;
  FieldValue value_;
};

}  // namespace platform
