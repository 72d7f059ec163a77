// TField: one field of a dataset record, as code outside the dataset sees it.
//
// This first slice offers what copying a value between two datasets needs:
// the type, the null test, clearing, integer and wide-text access, the value
// as a whole, and the bytes of a BLOB field.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/db/field_type.h"

namespace platform {

using Bytes = std::vector<uint8_t>;

// A field's value as a whole: null, an integer, a float (also dates and
// currency), 8-bit text in the engine code page, UTF-16 text, or bytes.
using FieldValue = std::variant<std::monostate, int64_t, double, std::string, std::u16string, Bytes>;

class TField {
 public:
  virtual ~TField() = default;

  virtual FieldType DataType() const = 0;
  bool IsBlob() const { return IsBlobFieldType(DataType()); }

  virtual bool IsNull() const = 0;
  virtual void Clear() = 0;

  // A null field reads as 0 and as an empty text.
  virtual int32_t AsInteger() const = 0;
  virtual void SetAsInteger(int32_t value) = 0;
  virtual int64_t AsLargeInt() const = 0;
  virtual void SetAsLargeInt(int64_t value) = 0;
  virtual std::u16string AsWideString() const = 0;
  virtual void SetAsWideString(std::u16string_view value) = 0;

  virtual FieldValue Value() const = 0;
  virtual void SetValue(const FieldValue& value) = 0;

  // The whole content of a BLOB field; writing replaces it.
  virtual Bytes ReadBlob() const = 0;
  virtual void WriteBlob(std::span<const uint8_t> bytes) = 0;

  // The framework's value copy: null stays null, else the value is taken.
  virtual void Assign(const TField& source) {
    if (source.IsNull()) {
      Clear();
    } else {
      SetValue(source.Value());
    }
  }
};

}  // namespace platform
