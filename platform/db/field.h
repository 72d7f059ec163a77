// TField: one field of a dataset record, as code outside the dataset sees it:
// what copying a value between two datasets needs (the type, the null test,
// clearing, integer and wide-text access, the value as a whole, and the
// bytes of a BLOB field).
//
// Field: the one field class of DataSet, for every field type. It reads and
// writes its value in the native buffer form of its type through the
// dataset (DataSet::GetFieldData / SetFieldData):
//   ftSmallint int16, ftWord uint16, ftBoolean int16 (0 false), ftInteger
//   and ftAutoInc int32, ftLargeint int64; ftFloat, ftCurrency, ftBCD and
//   ftFMTBcd double; ftDate int32 (day number + 693594), ftTime int32
//   (milliseconds since midnight), ftDateTime double ((date-time + 693594) x
//   86400000 milliseconds), ftTimeStamp double (the date-time itself);
//   ftString, ftFixedChar and ftGuid Size + 1 bytes of code-page text ending
//   in a zero; ftWideString Size + 1 UTF-16 units ending in a zero; ftBytes
//   Size bytes, ftVarBytes a uint16 length and Size bytes. BLOB, memo and
//   graphic fields have no buffer form: their content goes through
//   DataSet::CreateBlobStream.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/db/dataset_variant.h"
#include "platform/db/field_type.h"
#include "platform/text/date_time.h"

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

class DataSet;

enum class FieldKind : uint8_t { Data, Calculated };

// Bytes of a type's native buffer form (0 for BLOB kinds).
int32_t NativeDataSize(FieldType type, int32_t size);

// A float read as an integer: rounded to the nearest, ties to the even one;
// outside [low, high] it raises EConvertError "... is not a valid integer
// value".
int64_t FloatToInteger(double value, int64_t low, int64_t high);

class Field : public TField {
 public:
  using FieldNotifyEvent = std::function<void(Field&)>;

  // `size`: bytes of an 8-bit string, characters of a wide one, else 0.
  Field(std::string field_name, FieldType type, int32_t size = 0,
        platform::FieldKind kind = platform::FieldKind::Data);
  ~Field() override;
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  // UTF-8.
  const std::string& FieldName() const { return field_name_; }
  // The display label when one is set, else the field name.
  const std::string& DisplayName() const { return display_label_.empty() ? field_name_ : display_label_; }
  void SetDisplayLabel(std::string label) { display_label_ = std::move(label); }
  FieldType DataType() const override { return data_type_; }
  int32_t Size() const { return size_; }
  // Bytes of the native buffer form.
  int32_t DataSize() const { return data_size_; }
  // 1-based position among the record source's fields; 0 for calculated
  // fields and unbound ones.
  int32_t FieldNo() const { return field_no_; }
  platform::FieldKind FieldKind() const { return kind_; }
  bool Calculated() const { return kind_ == platform::FieldKind::Calculated; }
  // Where a calculated field's slot (its has-value byte, then the value)
  // begins inside the calculated-field area.
  int32_t Offset() const { return offset_; }
  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  DataSet* GetDataSet() const { return dataset_; }

  // Runs before a value is stored; reading the field inside it gives the
  // new value. Raising refuses the value.
  FieldNotifyEvent OnValidate;
  // Runs after a value was stored.
  FieldNotifyEvent OnChange;

  // A BLOB whose stream was written since the record change began.
  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }

  // The value in native form into `buffer` (DataSize bytes; nullptr only
  // asks). False for a null value.
  bool GetData(void* buffer) const;
  // Stores a native value; nullptr stores null.
  void SetData(const void* buffer);

  bool IsNull() const override;
  void Clear() override { SetData(nullptr); }

  // Text is UTF-8. A null reads as "", 0, false.
  std::string AsString() const;
  void SetAsString(std::string_view utf8);
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const;
  void SetAsFloat(double value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime value);
  std::u16string AsWideString() const override;
  void SetAsWideString(std::u16string_view value) override;
  // 8-bit text in the engine code page, unconverted.
  std::string AsEngineString() const;
  void SetAsEngineString(std::string_view text);
  Variant AsVariant() const;
  void SetAsVariant(const Variant& value);

  FieldValue Value() const override;
  void SetValue(const FieldValue& value) override;
  Bytes ReadBlob() const override;
  void WriteBlob(std::span<const uint8_t> bytes) override;

 private:
  friend class DataSet;
  [[noreturn]] void AccessError(const char* type_name) const;
  void CheckRange(int64_t value, int64_t low, int64_t high) const;
  double ReadDouble() const;  // of a float or date-time kind, native read
  std::string ReadEngineText() const;

  std::string field_name_;
  std::string display_label_;
  FieldType data_type_;
  int32_t size_;
  int32_t data_size_;
  platform::FieldKind kind_;
  bool required_ = false;
  bool modified_ = false;
  bool default_field_ = false;  // made by the dataset from a definition
  DataSet* dataset_ = nullptr;
  int32_t field_no_ = 0;
  int32_t offset_ = 0;
  // While OnValidate runs: the value being stored, and whether it is null.
  const void* validating_ = nullptr;
  bool validating_null_ = false;
  bool validating_active_ = false;
};

}  // namespace platform
