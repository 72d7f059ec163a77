// The SQL type-name table, its lookups, the type predicates and sizes.
#include "engine/core/values/data_types.h"

#include <algorithm>
#include <string>

#include "engine/core/errors/exception.h"

namespace roz {

namespace {

constexpr int32_t kUnknownFieldTypeCode = 30289;
constexpr int32_t kUnknownBaseTypeCode = 30050;

}  // namespace

using enum platform::FieldType;

// Row order matters: each lookup takes the first matching row.
constexpr std::array<TSQLFieldType, kSQLFieldTypeCount> kSQLFieldTypes = {{
    {"CHAR", atChar, btChar, ftFixedChar},
    {"FIXEDCHAR", atChar, btChar, ftFixedChar},
    {"STRING", atString, btString, ftString},
    {"VARCHAR", atString, btString, ftString},
    {"VARCHAR2", atString, btString, ftString},
    {"WIDECHAR", atWideChar, btWideChar, ftWideString},
    {"FIXEDWIDECHAR", atWideChar, btWideChar, ftWideString},
    {"WIDESTRING", atWideString, btWideString, ftWideString},
    {"WIDEVARCHAR", atWideString, btWideString, ftWideString},
    {"SMALLINT", atSmallInt, btSmallInt, ftSmallint},
    {"SIGNEDINT16", atSmallInt, btSmallInt, ftSmallint},
    {"SHORTINT", atShortInt, btShortInt, ftSmallint},
    {"SIGNEDINT8", atShortInt, btShortInt, ftSmallint},
    {"INTEGER", atInteger, btInteger, ftInteger},
    {"SIGNEDINT32", atInteger, btInteger, ftInteger},
    {"LARGEINT", atLargeInt, btLargeInt, ftLargeint},
    {"INT64", atLargeInt, btLargeInt, ftLargeint},
    {"SIGNEDINT64", atLargeInt, btLargeInt, ftLargeint},
    {"WORD", atWord, btWord, ftWord},
    {"UNSIGNEDINT16", atWord, btWord, ftWord},
    {"BYTE", atByte, btByte, ftWord},
    {"UNSIGNEDINT8", atByte, btByte, ftWord},
    {"CARDINAL", atCardinal, btCardinal, ftLargeint},
    {"UNSIGNEDINT32", atCardinal, btCardinal, ftLargeint},
    {"AUTOINC", atAutoInc, btInteger, ftAutoInc},
    {"AUTOINCSHORTINT", atAutoIncShortInt, btShortInt, ftAutoInc},
    {"AUTOINCSMALLINT", atAutoIncSmallInt, btSmallInt, ftAutoInc},
    {"AUTOINCINTEGER", atAutoIncInteger, btInteger, ftAutoInc},
    {"AUTOINCLARGEINT", atAutoIncLargeInt, btLargeInt, ftLargeint},
    {"AUTOINCBYTE", atAutoIncByte, btByte, ftAutoInc},
    {"AUTOINCWORD", atAutoIncWord, btWord, ftAutoInc},
    {"AUTOINCCARDINAL", atAutoIncCardinal, btCardinal, ftAutoInc},
    {"FLOAT", atFloat, btFloat, ftFloat},
    {"FLOAT", atFloat, btFloat, ftBCD},
    {"SINGLE", atSingle, btSingle, ftFloat},
    {"DOUBLE", atFloat, btFloat, ftFloat},
    {"EXTENDED", atExtended, btExtended, ftFloat},
    {"LOGICAL", atLogical, btLogical, ftBoolean},
    {"BOOLEAN", atLogical, btLogical, ftBoolean},
    {"BOOL", atLogical, btLogical, ftBoolean},
    {"BIT", atLogical, btLogical, ftBoolean},
    {"CURRENCY", atCurrency, btCurrency, ftCurrency},
    {"MONEY", atCurrency, btCurrency, ftCurrency},
    {"DATE", atDate, btDate, ftDate},
    {"TIME", atTime, btTime, ftTime},
    {"DATETIME", atDateTime, btDateTime, ftDateTime},
    {"TIMESTAMP", atTimeStamp, btDateTime, ftTimeStamp},
    {"BYTES", atBytes, btBytes, ftBytes},
    {"VARBYTES", atVarBytes, btVarBytes, ftVarBytes},
    {"BLOB", atBlob, btBlob, ftBlob},
    {"BLOB", atBlob, btBlob, ftParadoxOle},
    {"BLOB", atBlob, btBlob, ftTypedBinary},
    {"BLOB", atBlob, btBlob, ftDBaseOle},
    {"BLOB", atBlob, btBlob, ftOraBlob},
    {"BLOB", atBlob, btBlob, ftOraClob},
    {"GRAPHIC", atGraphic, btBlob, ftGraphic},
    {"MEMO", atMemo, btMemo, ftMemo},
    {"CLOB", atMemo, btMemo, ftMemo},
    {"FORMATTEDMEMO", atFormattedMemo, btMemo, ftFmtMemo},
    {"WIDEMEMO", atWideMemo, btWideMemo, ftBlob},
    {"WIDECLOB", atWideMemo, btWideMemo, ftMemo},
    {"GUID", atGuid, btChar, ftGuid},
}};

namespace {

constexpr std::string_view kUnknownName = "Unknown";

// Linear scan shared by the lookups below. Null means that no row matched, and the caller picks
// its own answer for that; any other result points into the static table and stays valid.
template <typename Pred>
const TSQLFieldType* FirstRow(Pred pred) {
  auto it = std::find_if(kSQLFieldTypes.begin(), kSQLFieldTypes.end(), pred);
  return it == kSQLFieldTypes.end() ? nullptr : &*it;
}

const TSQLFieldType* FirstRowOf(TABSAdvancedType type) {
  return FirstRow([type](const TSQLFieldType& row) { return row.AdvancedType == type; });
}

const TSQLFieldType* FirstRowOf(TABSBaseType type) {
  return FirstRow([type](const TSQLFieldType& row) { return row.BaseType == type; });
}

// Both bounds are included. The predicates below lean on the numeric order of the enumerators, so
// a type inserted inside a range would change their answers.
bool InRange(uint8_t code, uint8_t low, uint8_t high) { return code >= low && code <= high; }
uint8_t Code(TABSBaseType type) { return static_cast<uint8_t>(type); }
uint8_t Code(TABSAdvancedType type) { return static_cast<uint8_t>(type); }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Table names are ASCII, so a byte of a double-byte character never matches.
bool EqualsAsciiUpper(std::string_view text, std::string_view upper_name) {
  // The size test comes first because std::equal with three iterators reads as many characters
  // from upper_name as text has. Only text is folded, so the names in the table must be upper
  // case.
  return text.size() == upper_name.size() &&
         std::equal(text.begin(), text.end(), upper_name.begin(),
                    [](char a, char b) { return AsciiUpper(a) == b; });
}

}  // namespace

// Answers with one array read. The lambda runs at compile time, which works because the rows of
// kSQLFieldTypes are constexpr and defined above.
TABSBaseType AdvancedTypeToBaseType(TABSAdvancedType type) {
  // Asked for every value a plan converts or checks: a table by code
  // rather than a search of the rows.
  static constexpr std::array<TABSBaseType, 256> kBaseTypes = [] {
    std::array<TABSBaseType, 256> base_types{};
    // Every value of the one-byte code has a slot, so the read needs no index check, and a code
    // without a row answers btUnknown.
    base_types.fill(btUnknown);
    // Runs from the last row to the first, so the first row of a type is written last and wins, as
    // in FirstRow.
    for (size_t i = kSQLFieldTypes.size(); i-- > 0;) {
      base_types[static_cast<uint8_t>(kSQLFieldTypes[i].AdvancedType)] = kSQLFieldTypes[i].BaseType;
    }
    return base_types;
  }();
  return kBaseTypes[static_cast<uint8_t>(type)];
}

// Where several declared types share a base type, row order picks one: btInteger gives atInteger,
// whose row stands above AUTOINC, and btChar gives atChar, not atGuid.
TABSAdvancedType BaseTypeToAdvancedType(TABSBaseType type) {
  const auto* row = FirstRowOf(type);
  return row ? row->AdvancedType : atUnknown;
}

// Does not reverse AdvancedTypeToFieldType: atByte maps to ftWord, but ftWord meets the WORD row
// first and gives atWord. In the same way ftSmallint gives atSmallInt, never atShortInt.
TABSAdvancedType FieldTypeToAdvancedType(platform::FieldType type) {
  const auto* row = FirstRow([type](const TSQLFieldType& row) { return row.FieldType == type; });
  if (row == nullptr) {
    throw EABSException(kUnknownFieldTypeCode, "Unknown DataType: '%s'", {std::to_string(static_cast<int>(type))});
  }
  return row->AdvancedType;
}

// Types with several rows answer from the first: atFloat gives ftFloat, not ftBCD, and atBlob
// gives ftBlob.
platform::FieldType AdvancedTypeToFieldType(TABSAdvancedType type) {
  const auto* row = FirstRowOf(type);
  return row ? row->FieldType : ftUnknown;
}

// Aliases collapse to the first name: VARCHAR2 is looked up as atString, which is named STRING.
std::string_view AdvancedTypeName(TABSAdvancedType type) {
  const auto* row = FirstRowOf(type);
  return row ? row->Name : kUnknownName;
}

std::string_view BaseTypeName(TABSBaseType type) {
  const auto* row = FirstRowOf(type);
  return row ? row->Name : kUnknownName;
}

// The whole name must match: "money" gives atCurrency, but "INT" is not taken for INTEGER and
// gives atUnknown.
TABSAdvancedType SQLTypeNameToAdvancedType(std::string_view name) {
  const auto* row = FirstRow([name](const TSQLFieldType& row) { return EqualsAsciiUpper(name, row.Name); });
  return row ? row->AdvancedType : atUnknown;
}

bool IsStringBaseType(TABSBaseType type) { return InRange(Code(type), 1, 4); }
bool IsWideStringBaseType(TABSBaseType type) { return type == btWideChar || type == btWideString; }
// CURRENCY has code 22, outside the run from 5 to 14, and needs its own test.
bool IsNumericBaseType(TABSBaseType type) { return InRange(Code(type), 5, 14) || type == btCurrency; }
bool IsDateTimeBaseType(TABSBaseType type) { return InRange(Code(type), 15, 17); }
bool IsBlobBaseType(TABSBaseType type) { return InRange(Code(type), 18, 20); }

// GUID has code 36 but btChar as its base type, so it counts as a string here, while
// IsSizedAdvancedType leaves it out.
bool IsStringAdvancedType(TABSAdvancedType type) { return InRange(Code(type), 1, 4) || type == atGuid; }
bool IsWideStringAdvancedType(TABSAdvancedType type) { return type == atWideChar || type == atWideString; }
bool IsSizedAdvancedType(TABSAdvancedType type) { return InRange(Code(type), 1, 4) || IsBytesAdvancedType(type); }
bool IsBytesAdvancedType(TABSAdvancedType type) { return type == atBytes || type == atVarBytes; }
bool IsAutoincAdvancedType(TABSAdvancedType type) { return InRange(Code(type), 12, 19); }
bool IsBlobAdvancedType(TABSAdvancedType type) { return InRange(Code(type), 31, 35); }
TABSAdvancedType NonAutoincAdvancedType(TABSAdvancedType type) {
  if (!IsAutoincAdvancedType(type)) return type;
  // Handled before the shift below, which would turn atAutoInc (12) into 4, atWideString.
  if (type == atAutoInc) return atInteger;
  // Each remaining autoincrement code lies 13 - 5 = 8 above its plain integer, so
  // atAutoIncCardinal (19) gives 11, atCardinal. This holds only while both runs of codes keep the
  // same order.
  return static_cast<TABSAdvancedType>(Code(type) - (Code(atAutoIncShortInt) - Code(atShortInt)));
}
bool IsNonBinaryAdvancedType(TABSAdvancedType type) {
  // The ranges leave out 29 to 32 and 36; atUnknown gives false as well.
  return InRange(Code(type), 1, 28) || InRange(Code(type), 33, 35);
}

// Strings and byte strings take one unit more than declared: size 20 gives 21 for btString and 42
// for btWideString.
int32_t GetBaseTypeSize(TABSBaseType type, int32_t declared_size) {
  // 32-bit wrap-around, done in 64 bits so that it is never undefined.
  const int64_t n = declared_size;
  // At a declared size of 2147483647, n + 1 is 2^31 and comes back as -2147483648, while the wide
  // case reaches 2^32 and comes back as 0.
  auto wrap = [](int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); };
  switch (type) {
    case btChar:
    case btString:
    case btBytes:
    case btVarBytes:
      return wrap(n + 1);
    case btWideChar:
    case btWideString:
      return wrap((n + 1) * 2);
    case btShortInt:
    case btByte:
      return 1;
    case btSmallInt:
    case btWord:
    case btLogical:
      return 2;
    case btInteger:
    case btCardinal:
    case btSingle:
    case btDate:
    case btTime:
      return 4;
    case btLargeInt:
    case btFloat:
    case btDateTime:
    case btCurrency:
      return 8;
    case btExtended:
      return kExtendedSize;
    case btBlob:
    case btMemo:
    case btWideMemo:
      return kBlobSlotSize;
    // With no default label, a code past the last enumerator also leaves the switch and reaches
    // the throw; BaseTypeName has no row for either case, so the message shows 'Unknown'.
    case btUnknown:
      break;
  }
  throw EABSException(kUnknownBaseTypeCode, "Unknown DataType: '%s'", {BaseTypeName(type)});
}

}  // namespace roz
