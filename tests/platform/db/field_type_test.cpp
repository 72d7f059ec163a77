/*
 * Pins the numeric codes of the field types, their names and the predicates that group them. The
 * first test ties each code to its name by position in a list; the others run the predicates over
 * all 256 byte values, so codes with no type must be rejected too.
 */
#include "platform/db/field_type.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace platform {
namespace field_type_test {

TEST(FieldTypeTest, OrdinalsAndNames) {
  constexpr const char* kNames[] = {
      "ftUnknown",    "ftString",     "ftSmallint",   "ftInteger",   "ftWord",     "ftBoolean",   "ftFloat",
      "ftCurrency",   "ftBCD",        "ftDate",       "ftTime",      "ftDateTime", "ftBytes",     "ftVarBytes",
      "ftAutoInc",    "ftBlob",       "ftMemo",       "ftGraphic",   "ftFmtMemo",  "ftParadoxOle", "ftDBaseOle",
      "ftTypedBinary", "ftCursor",    "ftFixedChar",  "ftWideString", "ftLargeint", "ftADT",      "ftArray",
      "ftReference",  "ftDataSet",    "ftOraBlob",    "ftOraClob",   "ftVariant",  "ftInterface", "ftIDispatch",
      "ftGuid",       "ftTimeStamp",  "ftFMTBcd",
  };
  // The position in the list is the code, so the list must have one name for each code from 0 to
  // kLastFieldType, here 37.
  static_assert(std::size(kNames) == kLastFieldType + 1);
  for (int code = 0; code <= kLastFieldType; ++code) {
    EXPECT_EQ(FieldTypeName(static_cast<FieldType>(code)), kNames[code]);
  }
  EXPECT_EQ(static_cast<int>(ftWideString), 24);
  EXPECT_EQ(static_cast<int>(ftTimeStamp), 36);
  // The first code past the last type and the largest byte both give an empty name rather than a
  // read beyond the names.
  EXPECT_EQ(FieldTypeName(static_cast<FieldType>(38)), "");
  EXPECT_EQ(FieldTypeName(static_cast<FieldType>(255)), "");
}

TEST(FieldTypeTest, BlobKinds) {
  for (int code = 0; code <= 255; ++code) {
    auto type = static_cast<FieldType>(code);
    // Codes 15 to 21 run from ftBlob to ftTypedBinary; 30 and 31 are ftOraBlob and ftOraClob.
    // ftCursor, 22, lies just outside.
    bool expected = (code >= 15 && code <= 21) || code == 30 || code == 31;
    EXPECT_EQ(IsBlobFieldType(type), expected) << code;
  }
}

// Each predicate against its codes, over every byte value.
TEST(FieldTypeTest, KindPredicates) {
  struct Case {
    const char* name;
    bool (*predicate)(FieldType);
    // The codes for which the predicate must hold; for any other byte it must be false. Groups may
    // overlap: ftFixedChar, 23, is both text and fixed size, while ftWideString, 24, is fixed size
    // but not in the text group.
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"integer", IsIntegerFieldType, {2, 3, 4, 14, 25}},
      {"float", IsFloatFieldType, {6, 7, 8, 37}},
      {"date-time", IsDateTimeFieldType, {9, 10, 11, 36}},
      {"text", IsTextFieldType, {1, 23, 35}},
      {"fixed size", IsFixedSizeFieldType, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 23, 24, 25, 35, 36, 37}},
  };
  for (const Case& c : cases) {
    for (int code = 0; code <= 255; ++code) {
      bool expected = std::find(c.codes.begin(), c.codes.end(), code) != c.codes.end();
      EXPECT_EQ(c.predicate(static_cast<FieldType>(code)), expected) << c.name << " " << code;
    }
  }
}

}  // namespace field_type_test
}  // namespace platform
