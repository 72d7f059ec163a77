#include "platform/db/field_type.h"

#include <gtest/gtest.h>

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
  static_assert(std::size(kNames) == kLastFieldType + 1);
  for (int code = 0; code <= kLastFieldType; ++code) {
    EXPECT_EQ(FieldTypeName(static_cast<FieldType>(code)), kNames[code]);
  }
  EXPECT_EQ(static_cast<int>(ftWideString), 24);
  EXPECT_EQ(static_cast<int>(ftTimeStamp), 36);
  EXPECT_EQ(FieldTypeName(static_cast<FieldType>(38)), "");
  EXPECT_EQ(FieldTypeName(static_cast<FieldType>(255)), "");
}

TEST(FieldTypeTest, BlobKinds) {
  for (int code = 0; code <= 255; ++code) {
    auto type = static_cast<FieldType>(code);
    bool expected = (code >= 15 && code <= 21) || code == 30 || code == 31;
    EXPECT_EQ(IsBlobFieldType(type), expected) << code;
  }
}

}  // namespace field_type_test
}  // namespace platform
