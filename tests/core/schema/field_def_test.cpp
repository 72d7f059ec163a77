/*
 * Checks how a field definition is set up, laid out, copied and stored, on its own and in a list.
 * SetDataType derives a field's two sizes from its declared type, CalculateFieldOffsets then
 * places the fields behind a null bitmap, and SaveToStream and LoadFromStream carry the definition
 * without those sizes and offsets. Stored forms are compared with bytes spelled out by hand, and
 * the damage tests overwrite bytes at fixed offsets in them, so a change of the stored layout has
 * to be made in PlainField, the offsets and the expected codes together. Tests of default-value
 * expressions need a FakeSQLServicesScope alive while they run.
 */
#include "engine/core/schema/field_def.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/compression/compressed_blob_stream.h"
#include "engine/core/errors/exception.h"
#include "engine/core/streams/memory_stream.h"
#include "tests/core/fixtures/byte_builder.h"
#include "tests/core/fixtures/fake_sql_services.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace field_def_test {

using testing::ByteBuilder;
using testing::DamageCase;
using testing::Damaged;
using testing::FakeSQLServicesScope;
using testing::FillStream;
using test::NativeErrorOf;
using testing::StreamBytes;

// The constructor's AutoincMaxValue, which is also what a field with default settings stores as
// its upper limit.
constexpr int64_t kMaxInt64 = std::numeric_limits<int64_t>::max();

// Returns the list's own item, so a caller can go on setting it in the same statement, as in
// AddField(list, "A", atInteger).ObjectID = 1. Only the sizes are computed here; a test that reads
// offsets has to call CalculateFieldOffsets after adding its last field.
TABSFieldDef& AddField(TABSFieldDefs& list, const std::string& name, TABSAdvancedType type, int32_t size = 0) {
  TABSFieldDef& field = list.AddCreated();
  field.SetName(name);
  field.SetDataType(type, size);
  return field;
}

// The stored bytes of a non-BLOB field with default settings and the given
// default value bytes.
ByteBuilder PlainField(std::string_view name, int32_t id, uint8_t base, uint8_t declared, int32_t size) {
  ByteBuilder bytes;
  // A name is stored as one length byte and its characters, so "A" takes 2 bytes and this line
  // writes 2 + 4 + 1 + 1 + 4 = 12 for it.
  bytes.ShortText(name).I32(id).U8(base).U8(declared).I32(size);
  // The autoincrement settings: an increment of 1, two zeros for the initial and minimum values,
  // the maximum, and the cycled flag, 33 bytes together. The default value comes next in the
  // stored form and is left to the caller, which appends two bytes for a null one.
  bytes.I64(1).I64(0).I64(0).I64(kMaxInt64).U8(0);
  return bytes;
}

TEST(FieldDefTest, ConstructorValues) {
  TABSFieldDef field;
  EXPECT_EQ(field.ObjectID, -1);
  EXPECT_TRUE(field.Name().empty());
  EXPECT_EQ(field.BlobBlockSize, 102400);
  EXPECT_EQ(field.AutoincIncrement, 1);
  EXPECT_EQ(field.AutoincMaxValue, kMaxInt64);
  EXPECT_TRUE(field.DefaultValue.IsNull());
  EXPECT_EQ(field.DefaultValue.BaseType(), btUnknown);
  EXPECT_EQ(field.DefaultValueExpression, nullptr);
}

TEST(FieldDefTest, SetDataTypeComputesBothSizes) {
  struct Case {
    TABSAdvancedType type;
    int32_t size;
    TABSBaseType base;
    int32_t data_size;
    int32_t stored_size;
  };
  // Columns are declared type, declared size, base type, size in the record buffer and size in the
  // stored record. Text gets room for one more character than declared: a string of 20 takes 21
  // bytes, a wide string of 10 takes (10 + 1) * 2 = 22. BLOB types are the ones where the two
  // sizes part, 10 in the buffer and 6 stored.
  const Case cases[] = {
      {atInteger, 0, btInteger, 4, 4},     {atString, 20, btString, 21, 21},  {atWideString, 10, btWideString, 22, 22},
      {atBlob, 0, btBlob, 10, 6},          {atWideMemo, 0, btWideMemo, 10, 6}, {atAutoInc, 0, btInteger, 4, 4},
      {atGuid, 38, btChar, 39, 39},        {atVarBytes, 10, btVarBytes, 11, 11},
  };
  for (const Case& c : cases) {
    TABSFieldDef field;
    field.SetDataType(c.type, c.size);
    EXPECT_EQ(field.BaseFieldType, c.base) << AdvancedTypeName(c.type);
    EXPECT_EQ(field.AdvancedFieldType, c.type);
    EXPECT_EQ(field.FieldSize, c.size);
    EXPECT_EQ(field.DataSize, c.data_size) << AdvancedTypeName(c.type);
    EXPECT_EQ(field.StoredSize, c.stored_size) << AdvancedTypeName(c.type);
  }
}

TEST(FieldDefTest, SetDataTypeRefusesATypeWithoutBaseType) {
  TABSFieldDef field;
  try {
    // A declared type that maps to no base type raises an error instead of leaving the field with
    // sizes that mean nothing.
    field.SetDataType(atUnknown, 0);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30007);
    EXPECT_EQ(e.Message(), "Unsupported data type 'Unknown' - Native error: 30007");
  }
}

TEST(FieldDefsTest, RecordLayoutOfEmptyAndBitmapBoundaryLists) {
  struct Case {
    int fields;
    int32_t bitmap;
  };
  // The bitmap takes one bit a field, rounded up to whole bytes, so the counts sit on both sides
  // of 8 and 16. Nine fields need 2 bytes: the record is 2 + 4 * 9 = 38 bytes long and the last
  // field starts at 2 + 4 * 8 = 34. An empty list has no bitmap and a record of length 0.
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{8, 1}, Case{9, 2}, Case{16, 2}, Case{17, 3}}) {
    TABSFieldDefs list;
    for (int i = 0; i < c.fields; ++i) AddField(list, "F" + std::to_string(i), atInteger);
    // The offsets depend on the number of fields through the bitmap, so they can be computed only
    // when the list is complete.
    list.CalculateFieldOffsets();
    EXPECT_EQ(list.GetNullBitmapSize(), c.bitmap) << c.fields;
    EXPECT_EQ(list.GetRecordBufferSize(), c.bitmap + 4 * c.fields);
    EXPECT_EQ(list.GetStoredRecordSize(), c.bitmap + 4 * c.fields);
    if (c.fields > 0) {
      EXPECT_EQ(list.GetItem(c.fields - 1).BufferOffset, c.bitmap + 4 * (c.fields - 1));
    }
  }
}

TEST(FieldDefsTest, RecordLayoutOfMixedTypesDiffersOnlyAtBlobs) {
  TABSFieldDefs list;
  AddField(list, "A", atInteger);
  AddField(list, "B", atChar, 10);
  AddField(list, "C", atBlob);
  AddField(list, "D", atSmallInt);
  list.CalculateFieldOffsets();
  std::vector<int32_t> buffer, stored;
  for (int i = 0; i < list.GetCount(); ++i) {
    buffer.push_back(list.GetItem(i).BufferOffset);
    stored.push_back(list.GetItem(i).StoredOffset);
  }
  // Four fields need 1 bitmap byte, so A starts at 1, B at 1 + 4 = 5 and C at 5 + 11 = 16 in both
  // layouts. The BLOB then takes 10 bytes in the buffer but 6 in the stored record, which puts D
  // at 26 and 22; its 2 bytes end the records at 28 and 24.
  EXPECT_EQ(buffer, (std::vector<int32_t>{1, 5, 16, 26}));
  EXPECT_EQ(stored, (std::vector<int32_t>{1, 5, 16, 22}));
  EXPECT_EQ(list.GetRecordBufferSize(), 28);
  EXPECT_EQ(list.GetStoredRecordSize(), 24);
}

TEST(FieldDefsTest, NamesAreFoundWithoutRegardToCase) {
  TABSFieldDefs list;
  AddField(list, "Price", atFloat).ObjectID = 11;
  AddField(list, "名称", atString, 10).ObjectID = 12;
  EXPECT_EQ(list.IndexOfName("PRICE"), 0);
  EXPECT_EQ(list.IndexOfName("price"), 0);
  // The pointer is to the list's own item, not to a copy. A search that finds nothing gives a null
  // pointer here and -1 from the IndexOf methods.
  EXPECT_EQ(list.FindByName("名称"), &list.GetItem(1));
  EXPECT_EQ(list.FindByName("Cost"), nullptr);
  EXPECT_EQ(list.IndexOfObjectID(12), 1);
  EXPECT_EQ(list.FindByObjectID(13), nullptr);
  // A rename refreshes the cached upper-case name.
  list.GetItem(0).SetName("Cost");
  // The search compares upper-cased names, so a stale cached one would still answer to the old
  // name and hide the new one.
  EXPECT_EQ(list.IndexOfName("PRICE"), -1);
  EXPECT_EQ(list.IndexOfName("COST"), 0);
}

TEST(FieldDefsTest, BadIndexesRaiseTheListIndexError) {
  TABSFieldDefs list;
  AddField(list, "A", atInteger);
  // Index errors are std::out_of_range and carry no native error code, so a handler for
  // EABSException alone does not catch them.
  EXPECT_THROW(list.GetItem(1), std::out_of_range);
  EXPECT_THROW(list.GetItem(-1), std::out_of_range);
  EXPECT_THROW(list.Delete(1), std::out_of_range);
  EXPECT_THROW(list.Insert(2, std::make_unique<TABSFieldDef>()), std::out_of_range);
  EXPECT_THROW(list.Move(0, 1), std::out_of_range);
}

TEST(FieldDefsTest, InsertMoveDeleteAndSetItemKeepOrder) {
  TABSFieldDefs list;
  AddField(list, "A", atInteger);
  AddField(list, "B", atInteger);
  auto c = std::make_unique<TABSFieldDef>();
  c->SetName("C");
  list.Insert(0, std::move(c));
  // The list is C A B at this point. The second argument is the position the item has after the
  // move, so C ends last at index 2.
  list.Move(0, 2);  // A B C
  auto names = [&] {
    std::string all;
    for (int i = 0; i < list.GetCount(); ++i) all += list.GetItem(i).Name().str();
    return all;
  };
  EXPECT_EQ(names(), "ABC");
  list.Delete(1);
  EXPECT_EQ(names(), "AC");
  auto d = std::make_unique<TABSFieldDef>();
  d->SetName("D");
  // The new item takes the place of the old one at that index: A goes, D stands in its position
  // and the count stays 2.
  list.SetItem(0, std::move(d));
  EXPECT_EQ(names(), "DC");
}

TEST(FieldDefTest, NamesAreCutTo255BytesAtACharacterBoundary) {
  TABSFieldDef field;
  field.SetName(std::string(300, 'x'));
  EXPECT_EQ(field.Name().size(), 255u);
  // 254 single bytes and a double-byte character: the character does not fit.
  field.SetName(std::string(254, 'x') + "\xD6\xD0");
  // The name would be 254 + 2 = 256 bytes. Cutting it at 255 would leave the first half of the
  // character behind, so the whole character is dropped and the name ends one byte short of the
  // limit.
  EXPECT_EQ(field.Name().str(), std::string(254, 'x'));
}

TEST(FieldDefTest, AssignCopiesDeeplyButNotTheVisibleFieldNumber) {
  TABSFieldDef source;
  source.SetName("Amount");
  source.ObjectID = 5;
  source.SetDataType(atMemo, 0);
  source.StoredOffset = 3;
  source.BufferOffset = 4;
  // The one member set here that Assign leaves out: the copy keeps the 0 it was constructed with.
  source.FieldNoReference = 9;
  source.DefaultValue.SetAsString("abc");
  source.BlobCompressionAlgorithm = 1;
  source.BlobCompressionMode = 9;
  source.BlobBlockSize = 4096;
  // The four autoincrement values differ from one another, so a copy that mixed two of them up
  // would show.
  source.AutoincIncrement = 3;
  source.AutoincInitialValue = 4;
  source.AutoincMinValue = 5;
  source.AutoincMaxValue = 6;
  source.AutoincCycled = 1;

  TABSFieldDef copy;
  copy.Assign(source);
  // Changing the source after the copy shows that the two do not share the default value.
  source.DefaultValue.SetAsString("changed");
  EXPECT_EQ(copy.Name().str(), "Amount");
  EXPECT_EQ(copy.ObjectID, 5);
  EXPECT_EQ(copy.BaseFieldType, btMemo);
  EXPECT_EQ(copy.AdvancedFieldType, atMemo);
  EXPECT_EQ(copy.DataSize, 10);
  EXPECT_EQ(copy.StoredSize, 6);
  EXPECT_EQ(copy.StoredOffset, 3);
  EXPECT_EQ(copy.BufferOffset, 4);
  EXPECT_EQ(copy.FieldNoReference, 0);
  EXPECT_EQ(copy.DefaultValue.GetAsString(), "abc");
  EXPECT_EQ(copy.BlobCompressionAlgorithm, 1);
  EXPECT_EQ(copy.BlobCompressionMode, 9);
  EXPECT_EQ(copy.BlobBlockSize, 4096);
  EXPECT_EQ(copy.AutoincIncrement, 3);
  EXPECT_EQ(copy.AutoincInitialValue, 4);
  EXPECT_EQ(copy.AutoincMinValue, 5);
  EXPECT_EQ(copy.AutoincMaxValue, 6);
  EXPECT_EQ(copy.AutoincCycled, 1);
}

TEST(FieldDefsTest, AssignRefusesADuplicateNameAndKeepsWhatItCopied) {
  TABSFieldDefs source;
  AddField(source, "a", atInteger);
  // The names differ in case only and names compare upper-cased, so this is a duplicate. The error
  // quotes the name as the second field spells it.
  AddField(source, "A", atInteger);
  TABSFieldDefs copy;
  AddField(copy, "old", atInteger);
  try {
    copy.Assign(source);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10424);
    EXPECT_EQ(e.Message(), "Duplicate field name A - Native error: 10424");
  }
  // A failed copy is not undone: "old" is gone, and the list holds just the field copied before
  // the duplicate.
  ASSERT_EQ(copy.GetCount(), 1);
  EXPECT_EQ(copy.GetItem(0).Name().str(), "a");
}

// ---- default-value expressions ----

TEST(FieldDefTest, DefaultExpressionIsRebuiltOnlyForExpressionDefaults) {
  // Supplies the SQL layer that compiles default texts. Without it even "NEXT_TICK" stays plain
  // text, as a later test shows.
  FakeSQLServicesScope fake;
  struct Case {
    const char* text;
    bool expression;
  };
  // A constant such as "5" and a bare word such as "abc" stay plain values. "A = 1 AND" is not a
  // complete expression, and it too is kept as text rather than making the copy fail.
  for (Case c : {Case{"NEXT_TICK", true}, Case{"5", false}, Case{"abc", false}, Case{"A = 1 AND", false}}) {
    TABSFieldDef source;
    source.SetDataType(atString, 20);
    source.DefaultValue.SetAsString(c.text);
    TABSFieldDef copy;
    copy.Assign(source);
    EXPECT_EQ(copy.DefaultValueExpression != nullptr, c.expression) << c.text;
  }
  // A non-text default is never an expression.
  TABSFieldDef number;
  number.DefaultValue.SetAsInt32(5);
  TABSFieldDef copy;
  copy.Assign(number);
  EXPECT_EQ(copy.DefaultValueExpression, nullptr);
}

TEST(FieldDefTest, ADefaultThatFailsToEvaluateKeepsItsCompiledForm) {
  FakeSQLServicesScope fake;
  TABSFieldDef source;
  source.SetDataType(atInteger, 0);
  source.DefaultValue.SetAsString("1/0");
  TABSFieldDef copy;
  // A default that cannot be evaluated must not stop a definition from being copied, so the
  // division by zero is not reported here.
  ASSERT_NO_THROW(copy.Assign(source));
  ASSERT_NE(copy.DefaultValueExpression, nullptr);
  // The failure comes back when the default is applied.
  EXPECT_THROW(copy.DefaultValueExpression->GetValue(KeepNull::Yes), std::exception);
}

TEST(FieldDefTest, WithoutTheSqlLayerNoDefaultIsAnExpression) {
  TABSFieldDef source;
  // The same text compiles to an expression when the SQL layer is present, so its absence alone
  // decides the result.
  source.DefaultValue.SetAsString("NEXT_TICK");
  TABSFieldDef copy;
  copy.Assign(source);
  EXPECT_EQ(copy.DefaultValueExpression, nullptr);
}

// ---- stored forms ----

TEST(FieldDefTest, StoredFormOfANewFieldByteForByte) {
  TABSFieldDef field;
  field.SetName("ID");
  field.ObjectID = 7;
  field.SetDataType(atInteger, 0);
  TABSMemoryStream stream;
  field.SaveToStream(stream);
  // The three sevens are separate things: the object ID, the base type and the declared type of an
  // integer field.
  ByteBuilder expected = PlainField("ID", 7, 7, 7, 0);
  expected.U8(0).U8(0xFF);  // a null default of type 0
  EXPECT_EQ(StreamBytes(stream), expected.str());
}

TEST(FieldDefTest, StoredFormOfABlobFieldWithADefault) {
  TABSFieldDef field;
  field.SetName("Doc");
  field.ObjectID = 3;
  field.SetDataType(atMemo, 0);
  field.BlobCompressionAlgorithm = 1;
  field.BlobCompressionMode = 6;
  field.BlobBlockSize = 65536;
  field.AutoincCycled = 1;
  field.DefaultValue.SetAsString("ab");
  TABSMemoryStream stream;
  field.SaveToStream(stream);
  ByteBuilder expected;
  // The base type of a memo is 19 and its declared type 33. The two type bytes are numbered
  // separately and agree only for some types, such as the integer.
  expected.ShortText("Doc").I32(3).U8(19).U8(33).I32(0);
  // These six bytes exist for BLOB fields only and stand between the declared size and the
  // autoincrement settings, which is why PlainField cannot be used here.
  expected.U8(1).U8(6).I32(65536);
  expected.I64(1).I64(0).I64(0).I64(kMaxInt64).U8(1);
  // A default that is not null has its type, a null flag of 0, a length and the bytes. The length
  // of 3 counts the closing zero, and the literal needs its explicit size because a std::string
  // built from it would otherwise stop at that zero.
  expected.U8(3).U8(0).I32(3).Raw(std::string("ab\0", 3));
  EXPECT_EQ(StreamBytes(stream), expected.str());

  // Saving leaves the position at the end, so the stream has to be rewound before it is read.
  stream.SetPosition(0);
  TABSFieldDef loaded;
  loaded.LoadFromStream(stream);
  EXPECT_EQ(loaded.Name().str(), "Doc");
  EXPECT_EQ(loaded.BlobCompressionAlgorithm, 1);
  EXPECT_EQ(loaded.BlobCompressionMode, 6);
  EXPECT_EQ(loaded.BlobBlockSize, 65536);
  EXPECT_EQ(loaded.AutoincCycled, 1);
  EXPECT_EQ(loaded.DefaultValue.GetAsString(), "ab");
  // Neither size is in the stored form; loading works them out again from the declared type and
  // size.
  EXPECT_EQ(loaded.DataSize, 10);
  EXPECT_EQ(loaded.StoredSize, 6);
}

TEST(FieldDefsTest, ListRoundTripsAndLoadComputesSizesButNotOffsets) {
  TABSFieldDefs list;
  AddField(list, "A", atInteger).ObjectID = 1;
  AddField(list, "B", atWideString, 10).ObjectID = 2;
  AddField(list, "C", atBlob).ObjectID = 3;
  list.CalculateFieldOffsets();
  TABSMemoryStream stream;
  list.SaveToStream(stream);
  std::string bytes = StreamBytes(stream);
  EXPECT_EQ(bytes.substr(0, 4), ByteBuilder().I32(3).str());

  TABSFieldDefs loaded;
  stream.SetPosition(0);
  loaded.LoadFromStream(stream);
  // Reading uses up exactly what saving wrote, so data stored behind a list would be read from the
  // right place.
  EXPECT_EQ(stream.Position(), stream.Size());
  EXPECT_EQ(loaded.ItemCount, 3);
  ASSERT_EQ(loaded.GetCount(), 3);
  EXPECT_EQ(loaded.GetItem(1).Name().str(), "B");
  EXPECT_EQ(loaded.GetItem(1).ObjectID, 2);
  EXPECT_EQ(loaded.GetItem(1).DataSize, 22);
  EXPECT_EQ(loaded.GetItem(2).StoredSize, 6);
  // In the saved list this field starts at 1 + 4 + 22 = 27, but offsets are not stored. Whoever
  // loads a list has to call CalculateFieldOffsets before using them.
  EXPECT_EQ(loaded.GetItem(2).BufferOffset, 0);
  TABSMemoryStream again;
  loaded.SaveToStream(again);
  EXPECT_EQ(StreamBytes(again), bytes);
}

TEST(FieldDefTest, LoadRebuildsTheDefaultExpression) {
  FakeSQLServicesScope fake;
  TABSFieldDef field;
  field.SetDataType(atInteger, 0);
  field.DefaultValue.SetAsString("NEXT_TICK");
  TABSMemoryStream stream;
  field.SaveToStream(stream);
  stream.SetPosition(0);
  TABSFieldDef loaded;
  loaded.LoadFromStream(stream);
  ASSERT_NE(loaded.DefaultValueExpression, nullptr);
  int64_t first = loaded.DefaultValueExpression->GetValue(KeepNull::Yes)->GetAsInt64();
  // Two evaluations give different values, so the loaded field holds a live expression and not a
  // result computed once at load.
  EXPECT_NE(loaded.DefaultValueExpression->GetValue(KeepNull::Yes)->GetAsInt64(), first);
}

TEST(FieldDefsTest, DamagedStoredFormsGiveTheReadingSitesCode) {
  // One field in a list, 51 bytes: the count takes 4, the definition 45 and the null default 2.
  const std::string valid = [] {
    ByteBuilder b;
    b.I32(1);
    b.Raw(PlainField("A", 1, 7, 7, 0).str()).U8(0).U8(0xFF);
    return b.str();
  }();
  // Offsets within `valid`: count 0, name 4, id 6, base 10, declared 11, size 12.
  const DamageCase cases[] = {
      {"negative count", Damaged(valid, 0, ByteBuilder().I32(-1).str()), 10159},
      {"count beyond the stream", Damaged(valid, 0, ByteBuilder().I32(2).str()), 10159},
      {"absurd count", Damaged(valid, 0, ByteBuilder().I32(0x7FFFFFFF).str()), 10159},
      {"base type 0", Damaged(valid, 10, ByteBuilder().U8(0).str()), 10187},
      {"base type 25", Damaged(valid, 10, ByteBuilder().U8(25).str()), 10187},
      {"declared type 37", Damaged(valid, 11, ByteBuilder().U8(37).str()), 10188},
      {"declared type of another base", Damaged(valid, 11, ByteBuilder().U8(2).str()), 10188},
      {"declared type 0", Damaged(valid, 10, ByteBuilder().U8(0).U8(0).str()), 10187},
      {"negative size", Damaged(valid, 12, ByteBuilder().I32(-1).str()), 10189},
      {"string size that overflows",
       Damaged(valid, 10, ByteBuilder().U8(3).U8(2).I32(0x7FFFFFFF).str()), 10189},
      {"wide size that overflows",
       Damaged(valid, 10, ByteBuilder().U8(4).U8(4).I32(0x40000000).str()), 10189},
      {"truncated default", valid.substr(0, valid.size() - 1), 10184},
  };
  for (const DamageCase& c : cases) {
    TABSMemoryStream stream;
    FillStream(stream, c.bytes);
    TABSFieldDefs list;
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { list.LoadFromStream(stream); }, &message), c.code) << c.what << ": " << message;
    // The field being read when the error arises is not left in the list half filled.
    EXPECT_EQ(list.GetCount(), 0) << c.what;
  }
  // A single definition read on its own: the name runs past the end.
  TABSMemoryStream stream;
  // The single byte is the name's length, 1, with no character behind it.
  FillStream(stream, valid.substr(4, 1));
  TABSFieldDef field;
  EXPECT_EQ(NativeErrorOf([&] { field.LoadFromStream(stream); }), 10167);
}

// The BLOB storage settings feed divisions and buffer sizes of the
// compressed BLOB stream: a stored definition outside their ranges is
// damaged, refused at its own reading site.
TEST(FieldDefsTest, BlobSettingsOutOfRangeAreDamagedMetadata) {
  TABSFieldDef blob;
  blob.SetName("PIC");
  blob.SetDataType(atBlob, 0);
  blob.BlobCompressionAlgorithm = 1;
  blob.BlobCompressionMode = 9;
  // An unusual value, so that the search below finds the settings by their bytes and the test
  // needs no fixed offset.
  blob.BlobBlockSize = 0x12345678;
  TABSMemoryStream saved;
  blob.SaveToStream(saved);
  const std::string valid = StreamBytes(saved);
  const size_t at = valid.find(ByteBuilder().U8(1).U8(9).I32(0x12345678).str());
  ASSERT_NE(at, std::string::npos);
  // Each replacement is six bytes long, like the settings it overwrites, so the bytes behind it
  // stay in place. The accepted ranges are 0 to 3 for the algorithm, 0 to 9 for the mode and 1 to
  // kMaxBlobBlockSize for the block size. Each refused case breaks just one of them, and the block
  // size is checked even when the algorithm is 0.
  const struct {
    const char* what;
    std::string settings;  // algorithm, mode, block size
    int32_t code;          // 0: loads
  } cases[] = {
      {"largest of each", ByteBuilder().U8(3).U8(9).I32(kMaxBlobBlockSize).str(), 0},
      {"no compression", ByteBuilder().U8(0).U8(0).I32(1).str(), 0},
      {"algorithm 4", ByteBuilder().U8(4).U8(1).I32(1024).str(), 10192},
      {"algorithm 255", ByteBuilder().U8(255).U8(1).I32(1024).str(), 10192},
      {"mode 10", ByteBuilder().U8(1).U8(10).I32(1024).str(), 10193},
      {"block size 0", ByteBuilder().U8(1).U8(1).I32(0).str(), 10194},
      {"negative block size", ByteBuilder().U8(2).U8(1).I32(-4096).str(), 10194},
      {"block size beyond the largest", ByteBuilder().U8(0).U8(0).I32(kMaxBlobBlockSize + 1).str(), 10194},
  };
  for (const auto& c : cases) {
    TABSMemoryStream stream;
    FillStream(stream, Damaged(valid, at, c.settings));
    TABSFieldDef loaded;
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { loaded.LoadFromStream(stream); }, &message), c.code) << c.what << ": " << message;
    if (c.code != 0) {
      EXPECT_NE(message.find("Damaged metadata"), std::string::npos) << c.what << ": " << message;
    }
  }
}

TEST(FieldDefsTest, EveryTruncationOfAStoredListFailsCleanlyKeepingTheFieldsRead) {
  TABSFieldDefs list;
  // A long default in the first field lets the count pass the size check
  // for every cut inside the second.
  AddField(list, "A", atString, 200).DefaultValue.SetAsString(std::string(100, 'd'));
  AddField(list, "B", atMemo).DefaultValue.SetAsString("x");
  TABSMemoryStream stream;
  list.SaveToStream(stream);
  const std::string bytes = StreamBytes(stream);
  TABSMemoryStream one;
  list.GetItem(0).SaveToStream(one);
  // The offset just past the first field: 4 bytes of count and the field's 152, which makes 156 of
  // the 215 in the whole list.
  const size_t first_end = 4 + static_cast<size_t>(one.Size());
  for (size_t length = 0; length < bytes.size(); ++length) {
    TABSMemoryStream cut;
    FillStream(cut, bytes.substr(0, length));
    TABSFieldDefs loaded;
    EXPECT_THROW(loaded.LoadFromStream(cut), EABSException) << length;
    // A cut at first_end or later leaves the first field whole, and it stays in the list although
    // the load fails. With any shorter cut the list is empty.
    EXPECT_EQ(loaded.GetCount(), length >= first_end ? 1 : 0) << length;
  }
}

}  // namespace field_def_test
}  // namespace roz
