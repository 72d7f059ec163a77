// FieldType: the dataset framework's field types, with their ordinals and
// their names ("ftString"). The ordinals appear in error messages and in the
// type tables of the engine, so they never change.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

enum class FieldType : uint8_t {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftWord = 4,
  ftBoolean = 5,
  ftFloat = 6,
  ftCurrency = 7,
  ftBCD = 8,
  ftDate = 9,
  ftTime = 10,
  ftDateTime = 11,
  ftBytes = 12,
  ftVarBytes = 13,
  ftAutoInc = 14,
  ftBlob = 15,
  ftMemo = 16,
  ftGraphic = 17,
  ftFmtMemo = 18,
  ftParadoxOle = 19,
  ftDBaseOle = 20,
  ftTypedBinary = 21,
  ftCursor = 22,
  ftFixedChar = 23,
  ftWideString = 24,
  ftLargeint = 25,
  ftADT = 26,
  ftArray = 27,
  ftReference = 28,
  ftDataSet = 29,
  ftOraBlob = 30,
  ftOraClob = 31,
  ftVariant = 32,
  ftInterface = 33,
  ftIDispatch = 34,
  ftGuid = 35,
  ftTimeStamp = 36,
  ftFMTBcd = 37,
};
using enum FieldType;
using TFieldType = FieldType;

inline constexpr uint8_t kLastFieldType = static_cast<uint8_t>(ftFMTBcd);

// "ftString" for ftString; "" for a code past ftFMTBcd.
std::string_view FieldTypeName(FieldType type);

// The types whose fields hold their value as a BLOB (memo, graphic and the
// binary kinds).
bool IsBlobFieldType(FieldType type);

// Integers: smallint, word, integer, autoinc, largeint.
bool IsIntegerFieldType(FieldType type);
// Numbers with a fraction: float, currency and the two BCD kinds.
bool IsFloatFieldType(FieldType type);
// Date, time, date-time and time stamp.
bool IsDateTimeFieldType(FieldType type);
// Single-byte text: string, fixed char and GUID (kept as its text).
bool IsTextFieldType(FieldType type);
// The types held at a fixed place in the record buffer: the numbers,
// boolean, the dates, text, wide text and the two byte kinds.
bool IsFixedSizeFieldType(FieldType type);

}  // namespace platform
