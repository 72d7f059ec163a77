// TABSVariant: the engine's nullable value of any base type.
//
// It holds the raw bytes of one value in the in-memory form of its base type
// (8-bit texts with one 0 byte at the end, UTF-16 texts with one 0 unit,
// MEMO, WIDEMEMO and BLOB bytes without a terminator) in a block of the
// memory manager, owned or borrowed. A value keeps its type: storing another
// type converts to it, and only an untyped value (btUnknown) takes the type
// of the first value stored into it. An empty text is never stored.
//
// The typed getters and setters, raw access, conversion and platform
// variants live in variant.cpp; the stream form in variant_stream.cpp;
// comparison and arithmetic in variant_compare.cpp and
// variant_arithmetic.cpp.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/core/values/data_types.h"
#include "engine/core/values/date_encoding.h"
#include "platform/db/dataset_variant.h"
#include "platform/text/collation.h"

namespace roz {

class TABSStream;

// Assign and SetBuffer: take a copy of the bytes, or borrow them.
enum class CopyMode : bool { Borrow = false, Copy = true };
// Compare: nulls reported as such (codes 3-5), or folded into less, greater
// and equal (0-2).
enum class CompareResultForm : bool { Folded = false, Raw = true };
// Compare: compare only over the other value's length.
enum class PrefixMatch : bool { No = false, Yes = true };

class TABSVariant {
 public:
  explicit TABSVariant(TABSBaseType base_type = btUnknown) noexcept : FBaseType(base_type) {}
  ~TABSVariant() { Clear(btUnknown); }
  TABSVariant(const TABSVariant&) = delete;
  TABSVariant& operator=(const TABSVariant&) = delete;

  // ---- life cycle and raw access ----
  void Clear(TABSBaseType base_type) noexcept;
  void SetNull() noexcept { FNullFlag = kNull; }
  bool IsNull() const noexcept { return FNullFlag != 0 || FData == nullptr; }
  void CheckNotNull() const;  // 30016 "Value is Null"
  void Assign(const TABSVariant& source, CopyMode mode);
  // Stores the bytes as a value of the given type (not null). A copy reuses
  // an owned block large enough; a borrowed block must outlive the value.
  void SetBuffer(const void* buffer, int32_t size, TABSBaseType base_type, CopyMode mode);
  // Copies the block to destination; false for a null value or a text that
  // is only its terminator; raises 20056 when max_size (other than -1) is
  // smaller than the data.
  bool GetBuffer(void* destination, int32_t max_size = -1) const;
  void SetDataType(TABSBaseType base_type);  // converts, or becomes null of that type
  void ConvertTo(TABSBaseType base_type);    // converts in place; cast errors pass

  TABSBaseType BaseType() const noexcept { return FBaseType; }
  int32_t DataSize() const noexcept { return FDataSize; }
  const void* Data() const noexcept { return FData; }
  bool IsOwned() const noexcept { return FNotOwned == 0; }

  // Characters without the terminator (bytes of the code page for 8-bit
  // texts, UTF-16 units for wide ones); -1 for a null value or a non-text.
  int32_t GetStringLength() const;
  bool IsNumeric() const { return IsNumericBaseType(FBaseType); }
  bool IsString() const { return IsStringBaseType(FBaseType); }
  bool IsWideString() const { return IsWideStringBaseType(FBaseType); }
  bool IsBlob() const { return IsBlobBaseType(FBaseType); }
  bool IsDateTime() const { return IsDateTimeBaseType(FBaseType); }

  void SaveToStream(TABSStream& stream) const;
  void LoadFromStream(TABSStream& stream);

  // ---- typed access ----
  void SetAsInt8(int8_t value) { SetTypedValue(&value, sizeof value, btShortInt); }
  void SetAsInt16(int16_t value) { SetTypedValue(&value, sizeof value, btSmallInt); }
  void SetAsInt32(int32_t value) { SetTypedValue(&value, sizeof value, btInteger); }
  void SetAsInt64(int64_t value) { SetTypedValue(&value, sizeof value, btLargeInt); }
  void SetAsUInt8(uint8_t value) { SetTypedValue(&value, sizeof value, btByte); }
  void SetAsUInt16(uint16_t value) { SetTypedValue(&value, sizeof value, btWord); }
  void SetAsUInt32(uint32_t value) { SetTypedValue(&value, sizeof value, btCardinal); }
  void SetAsString(std::string_view engine_text);  // up to the first 0 byte
  void SetAsWideString(std::u16string_view text);  // up to the first 0 unit
  void SetAsSingle(float value) { SetTypedValue(&value, sizeof value, btSingle); }
  void SetAsDouble(double value) { SetTypedValue(&value, sizeof value, btFloat); }
  void SetAsExtended(TExtended value);
  void SetAsDateValue(int32_t day_number) { SetTypedValue(&day_number, sizeof day_number, btDate); }
  void SetAsDate(TDateTime value) { SetAsDateValue(DateTimeToDate(value)); }
  void SetAsTimeValue(int32_t milliseconds) { SetTypedValue(&milliseconds, sizeof milliseconds, btTime); }
  void SetAsTime(TDateTime value) { SetAsTimeValue(DateTimeToTime(value)); }
  void SetAsTimeStampValue(const TABSTimeStamp& value);
  void SetAsTimeStamp(TDateTime value) { SetAsTimeStampValue(DateTimeToTimeStamp(value)); }
  // 0 is false, any other value true; the engine passes -1 for true. A
  // truth stored again in its own block (a condition's node, row after
  // row) is written in place here.
  void SetAsBoolean(int16_t value) {
    if (FBaseType == btLogical && FDataSize == sizeof value && FData != nullptr && FNotOwned == 0) {
      std::memcpy(FData, &value, sizeof value);
      FNullFlag = 0;
      return;
    }
    SetTypedValue(&value, sizeof value, btLogical);
  }
  void SetAsCurrency(double amount) { SetTypedValue(&amount, sizeof amount, btCurrency); }

  int8_t GetAsInt8() const { return GetFixed<int8_t>(btShortInt); }
  int16_t GetAsInt16() const { return GetFixed<int16_t>(btSmallInt); }
  int32_t GetAsInt32() const { return GetFixed<int32_t>(btInteger); }
  int64_t GetAsInt64() const { return GetFixed<int64_t>(btLargeInt); }
  uint8_t GetAsUInt8() const { return GetFixed<uint8_t>(btByte); }
  uint16_t GetAsUInt16() const { return GetFixed<uint16_t>(btWord); }
  uint32_t GetAsUInt32() const { return GetFixed<uint32_t>(btCardinal); }
  std::string GetAsString() const;  // empty for a null value
  std::u16string GetAsWideString() const;  // empty for a null value
  float GetAsSingle() const { return GetFixed<float>(btSingle); }
  double GetAsDouble() const { return GetFixed<double>(btFloat); }
  TExtended GetAsExtended() const;
  int32_t GetAsDateValue() const { return GetFixed<int32_t>(btDate); }
  TDateTime GetAsDate() const { return DateToDateTime(GetAsDateValue()); }
  int32_t GetAsTimeValue() const { return GetFixed<int32_t>(btTime); }
  TDateTime GetAsTime() const { return TimeToDateTime(GetAsTimeValue()); }
  TABSTimeStamp GetAsTimeStampValue() const;
  TDateTime GetAsTimeStamp() const { return TimeStampToDateTime(GetAsTimeStampValue()); }
  int16_t GetAsBoolean() const {
    int16_t value = 0;
    if (FNullFlag == 0 && FData != nullptr && FBaseType == btLogical && FDataSize == sizeof value) {
      std::memcpy(&value, FData, sizeof value);
      return value;
    }
    return GetFixed<int16_t>(btLogical);
  }
  double GetAsCurrency() const { return GetFixed<double>(btCurrency); }

  // ---- platform variants ----
  void SetAsVariant(const platform::Variant& value);  // 30113 for other codes
  platform::Variant GetAsVariant() const;             // 30114 for other types

  // ---- comparison and arithmetic ----
  // 0 equal, 1 less, 2 greater; raw: also 3 only self null, 4 only other
  // null, 5 both null.
  uint8_t Compare(const TABSVariant& other, CompareResultForm form, platform::CaseSensitivity case_sensitivity,
                  PrefixMatch prefix) const;
  void Negate();
  void Add(const TABSVariant& other);
  void Multiply(const TABSVariant& other);
  void Divide(const TABSVariant& other);

 private:
  void NegateInPlace();
  // A running sum's common steps, added in the value's own block: a 64-bit
  // integer plus an integer no wider, a FLOAT plus a FLOAT. False where the
  // general rules decide (other types, a null, an overflow).
  bool AddsInPlace(const TABSVariant& other) noexcept;
  static constexpr uint8_t kNull = 0xFF;
  static constexpr uint8_t kNotOwned = 0xFF;

  enum class ArithmeticOp : uint8_t { Add, Multiply, Divide };

  // Stores one native value of type `type`; texts are (characters, count)
  // without their terminator.
  void SetTypedValue(const void* value, int32_t size, TABSBaseType type);
  // Reads a fixed-width native value of type `type`; raises 30016 when null.
  void GetTypedValue(void* value, int32_t size, TABSBaseType type) const;
  template <typename T>
  T GetFixed(TABSBaseType type) const {
    T value{};
    GetTypedValue(&value, sizeof value, type);
    return value;
  }
  // Takes `block` (a memory-manager block) as the owned, non-null value.
  void AdoptOwned(void* block, int32_t size) noexcept;
  void Arithmetic(const TABSVariant& other, ArithmeticOp op);

  TABSBaseType FBaseType = btUnknown;
  int32_t FDataSize = 0;
  uint8_t* FData = nullptr;
  // Bytes of the owned block (at least FDataSize), so that a value read
  // again and again (a field per record) keeps its block.
  int32_t FCapacity = 0;
  uint8_t FNotOwned = 0;
  uint8_t FNullFlag = kNull;
};

}  // namespace roz
