/*
 * Checks how a value passes from one dataset field to another, also when the two differ in type.
 * Each test builds a source and a destination in memory, copies once or more and looks at what the
 * destination then holds. Destinations often start with an old value, so that a copy which did
 * nothing can't pass. The cases cover skipped writes of equal bytes, 64-bit integers, BLOBs with
 * and without a graphic header, wide text as bytes, and nulls.
 */
#include "engine/datasets/records/field_value_copy.h"

#include <gtest/gtest.h>

#include "platform/db/in_memory_field.h"

namespace roz {
namespace field_value_copy_test {

using platform::Bytes;
using platform::FieldType;
using platform::FieldValue;
using platform::InMemoryField;

// Counts how often its value is written.
class CountingField : public InMemoryField {
 public:
  using InMemoryField::InMemoryField;
  // Counts before handing the value on, so a write of an equal value is counted as well.
  void SetValue(const FieldValue& value) override {
    ++writes;
    InMemoryField::SetValue(value);
  }
  int writes = 0;
};

// Builds eight bytes: four fixed ones, then the size with its lowest byte first. A size of 5 gives
// 1, 0, 0, 1, 5, 0, 0, 0.
Bytes GraphicHeader(int32_t size) {
  return Bytes{1, 0, 0, 1, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
               static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CopyDataSetFieldValueTest, VarBytesAreWrittenOnlyWhenTheyDiffer) {
  InMemoryField source(platform::ftVarBytes, Bytes{1, 2, 3});
  CountingField destination(platform::ftVarBytes);
  CopyDataSetFieldValue(source, destination);
  EXPECT_EQ(destination.Value(), FieldValue(Bytes{1, 2, 3}));
  EXPECT_EQ(destination.writes, 1);
  // The destination already holds these bytes, so the count must stay at 1.
  CopyDataSetFieldValue(source, destination);
  EXPECT_EQ(destination.writes, 1);

  source.Clear();
  // Null differs from the stored bytes, so this copy does write, and the count shows that the null
  // arrives through SetValue.
  CopyDataSetFieldValue(source, destination);
  EXPECT_TRUE(destination.IsNull());
  EXPECT_EQ(destination.writes, 2);
}

TEST(CopyDataSetFieldValueTest, LargeIntsCopyAllSixtyFourBitsOrTheNull) {
  // The number needs more than 32 bits; cut to 32 it would read 0x56789ABC.
  InMemoryField source(platform::ftLargeint, int64_t{0x123456789ABCLL});
  for (FieldType type : {platform::ftLargeint, platform::ftBlob}) {  // ahead of the BLOB cases
    InMemoryField destination(type);
    CopyDataSetFieldValue(source, destination);
    EXPECT_EQ(destination.AsLargeInt(), 0x123456789ABCLL);
  }
  InMemoryField null_source(platform::ftLargeint);
  // Starts at 5, so a null that was skipped instead of copied would be noticed.
  InMemoryField destination(platform::ftLargeint, int64_t{5});
  CopyDataSetFieldValue(null_source, destination);
  EXPECT_TRUE(destination.IsNull());
}

TEST(CopyDataSetFieldValueTest, BlobToBlobCopiesTheBytes) {
  const Bytes picture = {0x42, 0x4D, 9, 9, 9};
  const Bytes with_header = Concat(GraphicHeader(5), picture);
  struct Case {
    const char* what;
    FieldType source_type;
    Bytes content;
    Bytes expected;
  };
  // The header is dropped if the source is a graphic field, the size in the header equals the
  // number of bytes behind it, and there is at least one such byte. Size 5 before five bytes is
  // removed; size 4 before the same five stays, as does size 0 with nothing behind it.
  const Case kCases[] = {
      {"plain bytes", platform::ftBlob, {1, 2, 3}, {1, 2, 3}},
      {"memo into blob", platform::ftMemo, {'a', 'b'}, {'a', 'b'}},
      {"graphic header dropped", platform::ftGraphic, with_header, picture},
      // Binary data that merely starts like the header keeps every byte.
      {"blob that looks like a graphic", platform::ftBlob, with_header, with_header},
      {"header with a wrong size", platform::ftGraphic, Concat(GraphicHeader(4), picture),
       Concat(GraphicHeader(4), picture)},
      {"header and nothing behind it", platform::ftGraphic, GraphicHeader(0), GraphicHeader(0)},
      {"shorter than a header", platform::ftGraphic, {1, 0, 0, 1}, {1, 0, 0, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    InMemoryField source(c.source_type);
    source.WriteBlob(c.content);
    // The old byte 7 must be gone afterwards: the content is replaced, not added to.
    InMemoryField destination(platform::ftBlob, Bytes{7});
    CopyDataSetFieldValue(source, destination);
    EXPECT_EQ(destination.ReadBlob(), c.expected);
  }
  InMemoryField empty(platform::ftGraphic);
  InMemoryField destination(platform::ftMemo, std::string("old"));
  // A source without content clears the old text and leaves null.
  CopyDataSetFieldValue(empty, destination);
  EXPECT_TRUE(destination.IsNull());
}

TEST(CopyDataSetFieldValueTest, WideTextGoesIntoABlobAsUtf16) {
  InMemoryField source(platform::ftWideString, std::u16string(u"中A"));
  InMemoryField destination(platform::ftBlob);
  CopyDataSetFieldValue(source, destination);
  // The character 中 is U+4E2D, and the low byte comes first: 2D 4E. The letter A follows as 41 00.
  EXPECT_EQ(destination.ReadBlob(), (Bytes{0x2D, 0x4E, 0x41, 0x00}));
}

TEST(CopyDataSetFieldValueTest, ABlobGoesIntoWideTextDroppingAnOddByte) {
  // Five bytes make two UTF-16 units, and the fifth, 0x42, has no partner and is left out.
  InMemoryField source(platform::ftBlob, Bytes{0x2D, 0x4E, 0x41, 0x00, 0x42});
  InMemoryField destination(platform::ftWideString);
  CopyDataSetFieldValue(source, destination);
  EXPECT_EQ(destination.AsWideString(), u"中A");
}

TEST(CopyDataSetFieldValueTest, ALargeIntTakesTheSignExtendedInteger) {
  // Without sign extension a 32-bit -5 would arrive as 4294967291.
  for (FieldType type : {platform::ftInteger, platform::ftSmallint, platform::ftAutoInc}) {
    InMemoryField source(type, int64_t{-5});
    InMemoryField destination(platform::ftLargeint);
    CopyDataSetFieldValue(source, destination);
    EXPECT_EQ(destination.AsLargeInt(), -5);
  }
  // A null stays null instead of becoming 0.
  InMemoryField source(platform::ftInteger);
  // The old 9 tells the wrong outcomes apart: 9 would mean nothing was copied, 0 that the null was
  // read as a number.
  InMemoryField destination(platform::ftLargeint, int64_t{9});
  CopyDataSetFieldValue(source, destination);
  EXPECT_TRUE(destination.IsNull());
}

TEST(CopyDataSetFieldValueTest, OtherFieldsAssignTheValue) {
  InMemoryField text(platform::ftString, std::string("abc"));
  InMemoryField text_copy(platform::ftString);
  CopyDataSetFieldValue(text, text_copy);
  EXPECT_EQ(text_copy.Value(), FieldValue(std::string("abc")));

  InMemoryField number(platform::ftFloat, 2.5);
  InMemoryField number_copy(platform::ftFloat, 1.0);
  CopyDataSetFieldValue(number, number_copy);
  EXPECT_EQ(number_copy.Value(), FieldValue(2.5));

  InMemoryField null_source(platform::ftFloat);
  // The destination still holds 2.5 from the copy before, so the null has to overwrite a real
  // value.
  CopyDataSetFieldValue(null_source, number_copy);
  EXPECT_TRUE(number_copy.IsNull());
}

}  // namespace field_value_copy_test
}  // namespace roz
