// The engine's type codes and the table that joins them.
//
// A base type (TABSBaseType) says how a value is held in memory, in a record
// buffer and in a TABSVariant; a declared type (TABSAdvancedType) is what a
// column definition carries and maps onto exactly one base type. The 62-row
// SQL type-name table joins both with the dataset field types; every lookup
// scans it from the first row and takes the first row that matches, so the
// row order decides the answers.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/core/values/little_endian.h"
#include "platform/db/field_type.h"

namespace roz {

enum class TABSBaseType : uint8_t {
  btUnknown = 0,
  btChar = 1,
  btWideChar = 2,
  btString = 3,
  btWideString = 4,
  btShortInt = 5,
  btSmallInt = 6,
  btInteger = 7,
  btLargeInt = 8,
  btByte = 9,
  btWord = 10,
  btCardinal = 11,
  btSingle = 12,
  btFloat = 13,
  btExtended = 14,
  btDate = 15,
  btTime = 16,
  btDateTime = 17,
  btBlob = 18,
  btMemo = 19,
  btWideMemo = 20,
  btLogical = 21,
  btCurrency = 22,
  btBytes = 23,
  btVarBytes = 24,
};
using enum TABSBaseType;
inline constexpr uint8_t kLastBaseType = static_cast<uint8_t>(btVarBytes);

enum class TABSAdvancedType : uint8_t {
  atUnknown = 0,
  atChar = 1,
  atString = 2,
  atWideChar = 3,
  atWideString = 4,
  atShortInt = 5,
  atSmallInt = 6,
  atInteger = 7,
  atLargeInt = 8,
  atByte = 9,
  atWord = 10,
  atCardinal = 11,
  atAutoInc = 12,
  atAutoIncShortInt = 13,
  atAutoIncSmallInt = 14,
  atAutoIncInteger = 15,
  atAutoIncLargeInt = 16,
  atAutoIncByte = 17,
  atAutoIncWord = 18,
  atAutoIncCardinal = 19,
  atSingle = 20,
  atFloat = 21,
  atExtended = 22,
  atLogical = 23,
  atCurrency = 24,
  atDate = 25,
  atTime = 26,
  atDateTime = 27,
  atTimeStamp = 28,
  atBytes = 29,
  atVarBytes = 30,
  atBlob = 31,
  atGraphic = 32,
  atMemo = 33,
  atFormattedMemo = 34,
  atWideMemo = 35,
  atGuid = 36,
};
using enum TABSAdvancedType;
inline constexpr uint8_t kLastAdvancedType = static_cast<uint8_t>(atGuid);

// One row of the SQL type-name table.
struct TSQLFieldType {
  std::string_view Name;
  TABSAdvancedType AdvancedType;
  TABSBaseType BaseType;
  platform::FieldType FieldType;
};

inline constexpr int kSQLFieldTypeCount = 62;
extern const std::array<TSQLFieldType, kSQLFieldTypeCount> kSQLFieldTypes;

// Lookups over the table; each takes the first matching row.
TABSBaseType AdvancedTypeToBaseType(TABSAdvancedType type);       // btUnknown when none
TABSAdvancedType BaseTypeToAdvancedType(TABSBaseType type);       // atUnknown when none
TABSAdvancedType FieldTypeToAdvancedType(platform::FieldType type);  // raises 30289 when none
platform::FieldType AdvancedTypeToFieldType(TABSAdvancedType type);  // ftUnknown when none
std::string_view AdvancedTypeName(TABSAdvancedType type);         // "Unknown" when none
std::string_view BaseTypeName(TABSBaseType type);                 // "Unknown" when none
// The declared type of a type name written in SQL, compared without regard
// to the case of ASCII letters; atUnknown when no row has the name.
TABSAdvancedType SQLTypeNameToAdvancedType(std::string_view name);

// Predicates; every code outside the listed ones gives false.
bool IsStringBaseType(TABSBaseType type);        // CHAR, WIDECHAR, STRING, WIDESTRING
bool IsWideStringBaseType(TABSBaseType type);    // WIDECHAR, WIDESTRING
bool IsNumericBaseType(TABSBaseType type);       // SHORTINT..EXTENDED and CURRENCY
// SHORTINT..CARDINAL; inline, as value conversions ask it per value.
inline bool IsIntegerBaseType(TABSBaseType type) { return type >= btShortInt && type <= btCardinal; }
bool IsDateTimeBaseType(TABSBaseType type);      // DATE, TIME, DATETIME
bool IsBlobBaseType(TABSBaseType type);          // BLOB, MEMO, WIDEMEMO
bool IsStringAdvancedType(TABSAdvancedType type);      // CHAR..WIDESTRING and GUID
bool IsWideStringAdvancedType(TABSAdvancedType type);  // WIDECHAR, WIDESTRING
bool IsSizedAdvancedType(TABSAdvancedType type);       // those whose definition carries a size
bool IsBytesAdvancedType(TABSAdvancedType type);       // BYTES, VARBYTES
bool IsAutoincAdvancedType(TABSAdvancedType type);     // AUTOINC..AUTOINCCARDINAL
bool IsBlobAdvancedType(TABSAdvancedType type);        // BLOB..WIDEMEMO
bool IsNonBinaryAdvancedType(TABSAdvancedType type);   // all but BYTES, VARBYTES, BLOB, GRAPHIC, GUID
// The integer type an autoincrement type stores as (AUTOINC: INTEGER); any
// other type as it is. Copies of rows are never autoincrement.
TABSAdvancedType NonAutoincAdvancedType(TABSAdvancedType type);

// The bytes a value of the base type takes in a record buffer; the declared
// size counts characters for strings and bytes for byte strings and is
// ignored for the others. Raises 30050 for a code outside 1-24. Sizes follow
// 32-bit arithmetic: an absurd declared size wraps and never overflows.
int32_t GetBaseTypeSize(TABSBaseType type, int32_t declared_size);

// The size of a BLOB, MEMO or WIDEMEMO slot in a record buffer (see
// record_address.h for its layout).
inline constexpr int32_t kBlobSlotSize = 10;

// EXTENDED is the x87 80-bit format; its first 10 bytes hold the value.
using TExtended = long double;
static_assert(LDBL_MANT_DIG == 64, "EXTENDED needs the x87 80-bit long double");
inline constexpr int32_t kExtendedSize = 10;

inline TExtended LoadExtended(const void* source) {
  TExtended value{};
  std::memcpy(&value, source, kExtendedSize);
  return value;
}

inline void StoreExtended(void* target, TExtended value) { std::memcpy(target, &value, kExtendedSize); }

// A stored value of an integer base type (SHORTINT..CARDINAL), sign- or
// zero-extended to 64 bits; nullopt for any other type.
inline std::optional<int64_t> LoadIntegerValue(const void* data, TABSBaseType type) {
  switch (type) {
    case btShortInt: return LoadLE<int8_t>(data);
    case btSmallInt: return LoadLE<int16_t>(data);
    case btInteger: return LoadLE<int32_t>(data);
    case btLargeInt: return LoadLE<int64_t>(data);
    case btByte: return LoadLE<uint8_t>(data);
    case btWord: return LoadLE<uint16_t>(data);
    case btCardinal: return LoadLE<uint32_t>(data);
    default: return std::nullopt;
  }
}

}  // namespace roz
