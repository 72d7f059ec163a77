/*
 * Exercises a field that holds its type and value itself, with no dataset behind it. Values go in
 * through the constructor, the typed setters, WriteBlob or Assign, and the tests compare what the
 * typed readers return with the FieldValue held inside. That held form depends on the field type,
 * and an empty one means null.
 */
#include "platform/db/in_memory_field.h"

#include <gtest/gtest.h>

#include "platform/os/errors.h"
#include "platform/text/code_page.h"

namespace platform {
namespace in_memory_field_test {

TEST(InMemoryFieldTest, ANullFieldReadsAsZeroAndEmpty) {
  InMemoryField field(ftInteger);
  EXPECT_TRUE(field.IsNull());
  EXPECT_EQ(field.AsInteger(), 0);
  EXPECT_EQ(field.AsLargeInt(), 0);
  EXPECT_EQ(field.AsWideString(), u"");
  EXPECT_TRUE(field.ReadBlob().empty());
}

TEST(InMemoryFieldTest, IntegersKeepTheLowBits) {
  InMemoryField field(ftLargeint);
  // 0x100000005 is 2^32 + 5, so the low 32 bits are 5.
  field.SetAsLargeInt(0x100000005LL);
  EXPECT_EQ(field.AsInteger(), 5);
  field.SetAsInteger(-2);
  EXPECT_EQ(field.AsLargeInt(), -2);
  EXPECT_EQ(field.AsWideString(), u"-2");
  // Text is not parsed here, even when it is a number.
  EXPECT_THROW(InMemoryField(ftString, std::string("12")).AsInteger(), EConvertError);
}

// A float reads as an integer as a dataset field reads it: to the nearest,
// ties to the even one; past the 64-bit range it is a conversion error.
TEST(InMemoryFieldTest, FloatsRoundToTheNearestTiesToEven) {
  // 1e15 + 0.5 is exact in a double and lies halfway between two integers, so it goes to the even
  // 1000000000000000.
  const struct {
    double value;
    int64_t expected;
  } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.4999, 1}, {2.6, 3}, {-2.6, -3}, {1e15 + 0.5, 1000000000000000}};
  for (const auto& c : cases) {
    EXPECT_EQ(InMemoryField(ftFloat, c.value).AsLargeInt(), c.expected) << c.value;
  }
  EXPECT_EQ(InMemoryField(ftFloat, 2.5).AsInteger(), 2);
  try {
    (void)InMemoryField(ftFloat, 1e19).AsLargeInt();
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& error) {
    // 1e19 is above the 64-bit limit of about 9.22e18.
    EXPECT_EQ(std::string(error.what()), "1E19 is not a valid integer value");
  }
}

TEST(InMemoryFieldTest, WideTextOf8BitFieldsIsInTheEngineCodePage) {
  InMemoryField text(ftString);
  text.SetAsWideString(u"中文");
  // The 8-bit field holds the text converted to engine bytes and converts it back on reading; the
  // wide field below keeps the UTF-16 text itself.
  EXPECT_EQ(text.Value(), FieldValue(Utf16ToEngine(u"中文")));
  EXPECT_EQ(text.AsWideString(), u"中文");

  InMemoryField wide(ftWideString);
  wide.SetAsWideString(u"中文");
  EXPECT_EQ(wide.Value(), FieldValue(std::u16string(u"中文")));
}

TEST(InMemoryFieldTest, BlobContentReplacesTheValueAndEmptyMeansNull) {
  InMemoryField memo(ftMemo);
  // A memo keeps its content as a string, a plain blob as bytes.
  memo.WriteBlob(Bytes{'a', 'b'});
  EXPECT_EQ(memo.Value(), FieldValue(std::string("ab")));
  InMemoryField blob(ftBlob);
  blob.WriteBlob(Bytes{0, 1});
  EXPECT_EQ(blob.Value(), FieldValue(Bytes{0, 1}));
  EXPECT_EQ(blob.ReadBlob(), (Bytes{0, 1}));
  blob.WriteBlob(Bytes{});
  EXPECT_TRUE(blob.IsNull());
}

TEST(InMemoryFieldTest, AssignCopiesTheValueOrTheNull) {
  InMemoryField source(ftFloat, 1.5);
  InMemoryField destination(ftFloat);
  destination.Assign(source);
  EXPECT_EQ(destination.Value(), FieldValue(1.5));
  // The destination still holds 1.5, so the second Assign must overwrite it with the null.
  source.Clear();
  destination.Assign(source);
  EXPECT_TRUE(destination.IsNull());
}

}  // namespace in_memory_field_test
}  // namespace platform
