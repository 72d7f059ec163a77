/*
 * Checks the engine's type tables and the conversions between SQL type names, declared types, base
 * types and field types against plain numbers written out here. The expected values are kept apart
 * from the engine's enumerators, so a renumbered enumerator makes a test fail. Where several table
 * rows match, the conversions give the first one, which makes the row order part of what is
 * tested. Further tests cover storage sizes, the type predicates over all codes from 0 to 255, and
 * the ten-byte form of extended values.
 */
#include "engine/core/values/data_types.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "engine/core/errors/exception.h"

namespace roz {
namespace data_types_test {

using platform::FieldType;

// The casts turn plain numbers into the enum types, which lets the tests also pass codes that have
// no enumerator, such as 200. The Code overloads go the other way, so that failures print numbers.
TABSBaseType Base(int code) { return static_cast<TABSBaseType>(code); }
TABSAdvancedType Declared(int code) { return static_cast<TABSAdvancedType>(code); }
FieldType Ft(int code) { return static_cast<FieldType>(code); }
int Code(TABSBaseType type) { return static_cast<int>(type); }
int Code(TABSAdvancedType type) { return static_cast<int>(type); }
int Code(FieldType type) { return static_cast<int>(type); }

// The 62 rows with plain numbers: name, declared type, base type, field-type
// ordinal.
struct Row {
  const char* name;
  int declared;
  int base;
  int field;
};
// The order matters because lookups stop at the first match. Field type 6 stands in the rows of
// FLOAT, SINGLE, DOUBLE and EXTENDED, and FLOAT comes first, so it converts to 21. In the same way
// SMALLINT before SHORTINT makes field type 2 convert to 6.
constexpr Row kRows[] = {
    {"CHAR", 1, 1, 23},          {"FIXEDCHAR", 1, 1, 23},       {"STRING", 2, 3, 1},
    {"VARCHAR", 2, 3, 1},        {"VARCHAR2", 2, 3, 1},         {"WIDECHAR", 3, 2, 24},
    {"FIXEDWIDECHAR", 3, 2, 24}, {"WIDESTRING", 4, 4, 24},      {"WIDEVARCHAR", 4, 4, 24},
    {"SMALLINT", 6, 6, 2},       {"SIGNEDINT16", 6, 6, 2},      {"SHORTINT", 5, 5, 2},
    {"SIGNEDINT8", 5, 5, 2},     {"INTEGER", 7, 7, 3},          {"SIGNEDINT32", 7, 7, 3},
    {"LARGEINT", 8, 8, 25},      {"INT64", 8, 8, 25},           {"SIGNEDINT64", 8, 8, 25},
    {"WORD", 10, 10, 4},         {"UNSIGNEDINT16", 10, 10, 4},  {"BYTE", 9, 9, 4},
    {"UNSIGNEDINT8", 9, 9, 4},   {"CARDINAL", 11, 11, 25},      {"UNSIGNEDINT32", 11, 11, 25},
    {"AUTOINC", 12, 7, 14},      {"AUTOINCSHORTINT", 13, 5, 14}, {"AUTOINCSMALLINT", 14, 6, 14},
    {"AUTOINCINTEGER", 15, 7, 14}, {"AUTOINCLARGEINT", 16, 8, 25}, {"AUTOINCBYTE", 17, 9, 14},
    {"AUTOINCWORD", 18, 10, 14}, {"AUTOINCCARDINAL", 19, 11, 14}, {"FLOAT", 21, 13, 6},
    {"FLOAT", 21, 13, 8},        {"SINGLE", 20, 12, 6},         {"DOUBLE", 21, 13, 6},
    {"EXTENDED", 22, 14, 6},     {"LOGICAL", 23, 21, 5},        {"BOOLEAN", 23, 21, 5},
    {"BOOL", 23, 21, 5},         {"BIT", 23, 21, 5},            {"CURRENCY", 24, 22, 7},
    {"MONEY", 24, 22, 7},        {"DATE", 25, 15, 9},           {"TIME", 26, 16, 10},
    {"DATETIME", 27, 17, 11},    {"TIMESTAMP", 28, 17, 36},     {"BYTES", 29, 23, 12},
    {"VARBYTES", 30, 24, 13},    {"BLOB", 31, 18, 15},          {"BLOB", 31, 18, 19},
    {"BLOB", 31, 18, 21},        {"BLOB", 31, 18, 20},          {"BLOB", 31, 18, 30},
    {"BLOB", 31, 18, 31},        {"GRAPHIC", 32, 18, 17},       {"MEMO", 33, 19, 16},
    {"CLOB", 33, 19, 16},        {"FORMATTEDMEMO", 34, 19, 18}, {"WIDEMEMO", 35, 20, 15},
    {"WIDECLOB", 35, 20, 16},    {"GUID", 36, 1, 35},
};
// The row test indexes both tables with one counter, so a row added to only one of them has to
// stop the build.
static_assert(std::size(kRows) == kSQLFieldTypeCount);

TEST(SQLFieldTypesTest, EveryRowHoldsItsCodesInOrder) {
  for (int i = 0; i < kSQLFieldTypeCount; ++i) {
    // The trace counts rows from 1, while the index starts at 0.
    SCOPED_TRACE("row " + std::to_string(i + 1));
    const TSQLFieldType& row = kSQLFieldTypes[i];
    EXPECT_EQ(row.Name, kRows[i].name);
    EXPECT_EQ(Code(row.AdvancedType), kRows[i].declared);
    EXPECT_EQ(Code(row.BaseType), kRows[i].base);
    EXPECT_EQ(Code(row.FieldType), kRows[i].field);
  }
}

// A name gives the declared type of its first row; the lookup ignores the
// case of ASCII letters.
TEST(SQLFieldTypesTest, EveryNameGivesTheDeclaredTypeOfItsFirstRow) {
  // Names that occur more than once, FLOAT and BLOB, have the same declared type in each of their
  // rows, so every row can be checked against its own number.
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Code(SQLTypeNameToAdvancedType(row.name)), row.declared);
    std::string lower = row.name;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Code(SQLTypeNameToAdvancedType(lower)), row.declared);
  }
  EXPECT_EQ(SQLTypeNameToAdvancedType("VarChar2"), atString);
  // Near misses that must not match: a trailing blank, a name cut short, one letter too many, and
  // bytes above 127. The literal "\x81" "CHAR" is split because a hex escape takes in every hex
  // digit that follows, and C is one.
  for (const char* name : {"", "NUMERIC", "VARCHAR ", "CHA", "CHARS", "\x81" "CHAR", "\xd7\xd6\xb7\xfb"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SQLTypeNameToAdvancedType(name), atUnknown);
  }
}

// The declared types: name, base type and field type, each of the first row.
TEST(DeclaredTypesTest, NameBaseAndFieldTypeComeFromTheFirstRow) {
  struct Case {
    int code;
    const char* name;
    int base;
    int field;
  };
  // Only the first row of a declared type counts: 1 is named CHAR and not FIXEDCHAR, and 21 is
  // FLOAT with field type 6, not DOUBLE and not the 8 of the second FLOAT row. Code 0 has no row
  // and gives "Unknown" and zeros.
  constexpr Case kCases[] = {
      {0, "Unknown", 0, 0},          {1, "CHAR", 1, 23},           {2, "STRING", 3, 1},
      {3, "WIDECHAR", 2, 24},        {4, "WIDESTRING", 4, 24},     {5, "SHORTINT", 5, 2},
      {6, "SMALLINT", 6, 2},         {7, "INTEGER", 7, 3},         {8, "LARGEINT", 8, 25},
      {9, "BYTE", 9, 4},             {10, "WORD", 10, 4},          {11, "CARDINAL", 11, 25},
      {12, "AUTOINC", 7, 14},        {13, "AUTOINCSHORTINT", 5, 14}, {14, "AUTOINCSMALLINT", 6, 14},
      {15, "AUTOINCINTEGER", 7, 14}, {16, "AUTOINCLARGEINT", 8, 25}, {17, "AUTOINCBYTE", 9, 14},
      {18, "AUTOINCWORD", 10, 14},   {19, "AUTOINCCARDINAL", 11, 14}, {20, "SINGLE", 12, 6},
      {21, "FLOAT", 13, 6},          {22, "EXTENDED", 14, 6},      {23, "LOGICAL", 21, 5},
      {24, "CURRENCY", 22, 7},       {25, "DATE", 15, 9},          {26, "TIME", 16, 10},
      {27, "DATETIME", 17, 11},      {28, "TIMESTAMP", 17, 36},    {29, "BYTES", 23, 12},
      {30, "VARBYTES", 24, 13},      {31, "BLOB", 18, 15},         {32, "GRAPHIC", 18, 17},
      {33, "MEMO", 19, 16},          {34, "FORMATTEDMEMO", 19, 18}, {35, "WIDEMEMO", 20, 15},
      {36, "GUID", 1, 35},
  };
  // Codes start at 0, hence the + 1: a new declared type needs a line here before the test
  // compiles.
  static_assert(std::size(kCases) == kLastAdvancedType + 1);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(AdvancedTypeName(Declared(c.code)), c.name);
    EXPECT_EQ(Code(AdvancedTypeToBaseType(Declared(c.code))), c.base);
    EXPECT_EQ(Code(AdvancedTypeToFieldType(Declared(c.code))), c.field);
  }
  // Codes past the last declared type give the unknown values without an exception, unlike
  // GetBaseTypeSize and FieldTypeToAdvancedType, which raise.
  for (int code = kLastAdvancedType + 1; code <= 255; ++code) {
    EXPECT_EQ(AdvancedTypeName(Declared(code)), "Unknown");
    EXPECT_EQ(AdvancedTypeToBaseType(Declared(code)), btUnknown);
    EXPECT_EQ(AdvancedTypeToFieldType(Declared(code)), platform::ftUnknown);
  }
}

// The base types: name, size for a declared size of 10, and declared type.
TEST(BaseTypesTest, NameSizeAndDeclaredType) {
  struct Case {
    int code;
    const char* name;
    // Strings and bytes get one unit more than declared: CHAR gives 10 + 1 = 11 and WIDECHAR (10 +
    // 1) * 2 = 22. The three blob types return the declared size as it is, and the others have a
    // fixed size that ignores it.
    int size_of_10;
    // Several declared types can share a base type, and the first one wins: INTEGER gives 7 and
    // not AUTOINC (12), CHAR gives 1 and not GUID (36).
    int declared;
  };
  constexpr Case kCases[] = {
      {1, "CHAR", 11, 1},       {2, "WIDECHAR", 22, 3},   {3, "STRING", 11, 2},    {4, "WIDESTRING", 22, 4},
      {5, "SHORTINT", 1, 5},    {6, "SMALLINT", 2, 6},    {7, "INTEGER", 4, 7},    {8, "LARGEINT", 8, 8},
      {9, "BYTE", 1, 9},        {10, "WORD", 2, 10},      {11, "CARDINAL", 4, 11}, {12, "SINGLE", 4, 20},
      {13, "FLOAT", 8, 21},     {14, "EXTENDED", 10, 22}, {15, "DATE", 4, 25},     {16, "TIME", 4, 26},
      {17, "DATETIME", 8, 27},  {18, "BLOB", 10, 31},     {19, "MEMO", 10, 33},    {20, "WIDEMEMO", 10, 35},
      {21, "LOGICAL", 2, 23},   {22, "CURRENCY", 8, 24},  {23, "BYTES", 11, 29},   {24, "VARBYTES", 11, 30},
  };
  // There is no + 1 here because the list starts at 1; code 0 is checked with the unknown codes.
  static_assert(std::size(kCases) == kLastBaseType);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(BaseTypeName(Base(c.code)), c.name);
    EXPECT_EQ(GetBaseTypeSize(Base(c.code), 10), c.size_of_10);
    EXPECT_EQ(Code(BaseTypeToAdvancedType(Base(c.code))), c.declared);
  }
  // A declared size of 0 still takes the one extra unit, 1 byte for narrow text and 2 for wide.
  EXPECT_EQ(GetBaseTypeSize(btString, 0), 1);
  EXPECT_EQ(GetBaseTypeSize(btWideString, 0), 2);
  EXPECT_EQ(GetBaseTypeSize(btInteger, 1000), 4);
}

TEST(BaseTypesTest, UnknownCodesHaveNoNameAndNoSize) {
  // 0 and 25 lie directly on either side of the valid range 1 to 24.
  for (int code : std::initializer_list<int>{0, 25, 26, 100, 255}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(BaseTypeName(Base(code)), "Unknown");
    EXPECT_EQ(BaseTypeToAdvancedType(Base(code)), atUnknown);
  }
  for (int code = 0; code <= 255; ++code) {
    if (code >= 1 && code <= kLastBaseType) continue;
    SCOPED_TRACE(code);
    try {
      GetBaseTypeSize(Base(code), 10);
      // ADD_FAILURE does not end the test, so the loop goes on and reports each code that failed
      // to raise.
      ADD_FAILURE() << "no error";
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), 30050);
      // The text names the type and not the code, so it is the same for every unknown code; the
      // trace tells which one failed.
      EXPECT_EQ(e.Message(), "Unknown DataType: 'Unknown' - Native error: 30050");
    }
  }
}

// Sizes follow 32-bit arithmetic instead of overflowing.
TEST(BaseTypesTest, HugeDeclaredSizesWrapAround) {
  // INT32_MAX + 1 wraps to INT32_MIN. For wide text the doubling follows: (INT32_MAX + 1) * 2 is
  // 2^32, which leaves 0, and (0x40000000 + 1) * 2 is 2^31 + 2, which becomes INT32_MIN + 2. A
  // declared size of -1 plus one gives 0.
  EXPECT_EQ(GetBaseTypeSize(btChar, INT32_MAX), INT32_MIN);
  EXPECT_EQ(GetBaseTypeSize(btWideString, INT32_MAX), 0);
  EXPECT_EQ(GetBaseTypeSize(btWideChar, 0x40000000), INT32_MIN + 2);
  EXPECT_EQ(GetBaseTypeSize(btVarBytes, -1), 0);
}

TEST(FieldTypesTest, FieldTypeGivesTheDeclaredTypeOfItsFirstRow) {
  // Field-type ordinal -> declared type; -1 for those without a row.
  constexpr int kExpected[] = {
      -1, 2,  6,  7,  10, 23, 21, 24, 21, 25, 26, 27, 29, 30, 12, 31, 33, 32, 34,
      31, 31, 31, -1, 1,  3,  8,  -1, -1, -1, -1, 31, 31, -1, -1, -1, 36, 28, -1,
  };
  // The array is indexed by ordinal, so it needs one entry for each field type from 0 to the last.
  static_assert(std::size(kExpected) == platform::kLastFieldType + 1);
  for (int ft = 0; ft <= platform::kLastFieldType; ++ft) {
    SCOPED_TRACE(platform::FieldTypeName(Ft(ft)));
    if (kExpected[ft] >= 0) {
      EXPECT_EQ(Code(FieldTypeToAdvancedType(Ft(ft))), kExpected[ft]);
      continue;
    }
    try {
      FieldTypeToAdvancedType(Ft(ft));
      ADD_FAILURE() << "no error";
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), 30289);
      // Here the message holds the field type's ordinal in quotes, not a name.
      EXPECT_EQ(e.Message(), "Unknown DataType: '" + std::to_string(ft) + "' - Native error: 30289");
    }
  }
}

// Each predicate against the exact set of codes it accepts, over 0-255.
TEST(PredicatesTest, EachPredicateIsTrueExactlyForItsCodes) {
  struct BaseCase {
    const char* name;
    bool (*predicate)(TABSBaseType);
    std::set<int> codes;
  };
  // The sets hold the exceptions that a simple range would miss: CURRENCY (22) is numeric although
  // it lies outside 5 to 14, and LOGICAL (21) is not.
  const BaseCase kBaseCases[] = {
      {"IsStringBaseType", IsStringBaseType, {1, 2, 3, 4}},
      {"IsWideStringBaseType", IsWideStringBaseType, {2, 4}},
      {"IsNumericBaseType", IsNumericBaseType, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 22}},
      {"IsDateTimeBaseType", IsDateTimeBaseType, {15, 16, 17}},
      {"IsBlobBaseType", IsBlobBaseType, {18, 19, 20}},
  };
  for (const auto& c : kBaseCases) {
    for (int code = 0; code <= 255; ++code) {
      // Compares in both directions: a code accepted by mistake fails just as a code wrongly left
      // out does.
      EXPECT_EQ(c.predicate(Base(code)), c.codes.count(code) == 1) << c.name << " " << code;
    }
  }
  struct DeclaredCase {
    const char* name;
    bool (*predicate)(TABSAdvancedType);
    std::set<int> codes;
  };
  // Has to be filled before the table below, which copies it. It takes 1 to 28 and the three memo
  // types 33 to 35, which leaves out 29 to 32 and also GUID (36), although GUID counts as a string
  // type.
  std::set<int> non_binary;
  for (int code = 1; code <= 28; ++code) non_binary.insert(code);
  non_binary.insert({33, 34, 35});
  const DeclaredCase kDeclaredCases[] = {
      {"IsStringAdvancedType", IsStringAdvancedType, {1, 2, 3, 4, 36}},
      {"IsWideStringAdvancedType", IsWideStringAdvancedType, {3, 4}},
      {"IsSizedAdvancedType", IsSizedAdvancedType, {1, 2, 3, 4, 29, 30}},
      {"IsBytesAdvancedType", IsBytesAdvancedType, {29, 30}},
      {"IsAutoincAdvancedType", IsAutoincAdvancedType, {12, 13, 14, 15, 16, 17, 18, 19}},
      {"IsBlobAdvancedType", IsBlobAdvancedType, {31, 32, 33, 34, 35}},
      {"IsNonBinaryAdvancedType", IsNonBinaryAdvancedType, non_binary},
  };
  for (const auto& c : kDeclaredCases) {
    for (int code = 0; code <= 255; ++code) {
      EXPECT_EQ(c.predicate(Declared(code)), c.codes.count(code) == 1) << c.name << " " << code;
    }
  }
}

TEST(ExtendedTest, TenBytesHoldTheX87Value) {
  // Two bytes longer than the value, so there is room for a guard after it and for storing it one
  // byte further in.
  uint8_t bytes[12];
  std::fill(std::begin(bytes), std::end(bytes), 0xEE);
  StoreExtended(bytes, 1.0L);
  // The value 1.0 in little-endian order: eight significand bytes with only the top bit set, as
  // this format stores the leading 1, then the biased exponent 0x3FFF.
  const uint8_t kOne[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_TRUE(std::equal(kOne, kOne + 10, bytes));
  EXPECT_EQ(bytes[10], 0xEE);  // nothing past the 10 bytes
  EXPECT_EQ(LoadExtended(bytes), 1.0L);

  // One third has no finite binary form, so a detour through a 64-bit double would lose bits and
  // the comparison below would fail.
  const TExtended third = 1.0L / 3.0L;  // needs the full 64-bit significand
  // Of bytes and bytes + 1 one is an odd address, so storing and loading must work without
  // alignment. The value fills bytes 1 to 10 and stays inside the array.
  StoreExtended(bytes + 1, third);
  EXPECT_EQ(LoadExtended(bytes + 1), third);
}

}  // namespace data_types_test
}  // namespace roz
