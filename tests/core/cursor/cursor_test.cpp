// The shared routines of the abstract cursor, run through the fake cursor.
#include "engine/core/cursor/cursor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/cursor_field_buffer.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/variant.h"
#include "tests/core/fixtures/fake_cursor.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace cursor_test {

using test::ExpectEngineError;
using testing::FakeCursor;
using Bytes = std::vector<uint8_t>;

struct FieldSpec {
  // Tests look fields up by this name, and it also appears in the expected error messages.
  const char* Name;
  TABSAdvancedType Type;
  // Declared length for texts and byte fields; types of fixed width leave it at 0.
  int32_t Size = 0;
};

// The order of the list fixes the table field numbers: the first entry is field 0, which is also
// its bit in the null bitmap.
void AddFields(TABSFieldDefs& defs, std::initializer_list<FieldSpec> fields) {
  for (const FieldSpec& spec : fields) {
    TABSFieldDef& field = defs.AddCreated();
    field.SetName(spec.Name);
    field.SetDataType(spec.Type, spec.Size);
  }
}

// A fake cursor on an open table of the given fields, with a current record
// buffer of its own.
class CursorTest : public ::testing::Test {
 protected:
  // The fields have to be in place before Open, because the record sizes are worked out from them,
  // and the buffer can be allocated only once those sizes are known. InitRecord then makes every
  // field null, so a test starts from a known bitmap. Defaults are left out, which keeps the count
  // of applied defaults at 0.
  void OpenTable(std::initializer_list<FieldSpec> fields) {
    AddFields(cursor_.table_fields, fields);
    cursor_.Session = &session_;
    cursor_.Open();
    buffer_ = cursor_.AllocRecordBuffer();
    cursor_.CurrentRecordBuffer = buffer_;
    cursor_.InitRecord(buffer_, TApplyDefaults::No);
  }
  // The buffer belongs to the fixture, not to the cursor, so it is released here while the cursor
  // still exists. The check covers a test that never opened a table.
  void TearDown() override {
    if (buffer_ != nullptr) cursor_.FreeRecordBuffer(buffer_);
  }
  // Gives each visible field as "name=table number", so one comparison shows the alias, the order
  // and the table field behind it. "N=1" is a field shown as N that reads table field 1.
  std::vector<std::string> VisibleNames() const {
    std::vector<std::string> names;
    for (int32_t i = 0; i < cursor_.VisibleFieldDefs.GetCount(); ++i) {
      const TABSFieldDef& field = cursor_.VisibleFieldDefs.GetItem(i);
      names.push_back(field.Name().str() + "=" + std::to_string(field.FieldNoReference));
    }
    return names;
  }

  // Declared before the cursor and therefore destroyed after it, since the cursor keeps a pointer
  // to this session.
  testing::FakeSession session_;
  FakeCursor cursor_;
  uint8_t* buffer_ = nullptr;
};

TEST_F(CursorTest, InitFieldDefsComputesTheRecordSizes) {
  OpenTable({{"ID", atInteger}, {"Name", atChar, 10}});
  EXPECT_EQ(cursor_.FirstFieldOffset, 1);
  // One bitmap byte for two fields, 4 bytes for the integer and 11 for CHAR(10) with its
  // terminator make 16.
  EXPECT_EQ(cursor_.RecordDataSize, 16);
  EXPECT_EQ(cursor_.KeyInfoOffset, 16);
  // Six bytes follow the 16 of data, and the full record takes one more. The table without fields
  // shows the same two additions over a data size of 0: 6 and 7.
  EXPECT_EQ(cursor_.DataSetRecordSize, 22);
  EXPECT_EQ(cursor_.RecordSize, 23);
  EXPECT_EQ(cursor_.RecordBufferSize, 23);
  EXPECT_EQ(cursor_.DataSetAreaOffset, 23);
  EXPECT_EQ(VisibleNames(), (std::vector<std::string>{"ID=0", "Name=1"}));
}

TEST_F(CursorTest, ATableWithoutFieldsHasNoRecordData) {
  OpenTable({});
  // No fields means no null bitmap either, so the data area starts at 0 instead of 1.
  EXPECT_EQ(cursor_.FirstFieldOffset, 0);
  EXPECT_EQ(cursor_.RecordDataSize, 0);
  EXPECT_EQ(cursor_.RecordSize, 7);
  EXPECT_EQ(cursor_.DataSetRecordSize, 6);
}

TEST_F(CursorTest, InitRecordNullsEveryFieldAndAppliesDefaultsOnlyOutsideTemporaryTables) {
  OpenTable({{"A", atInteger}, {"B", atInteger}});
  // Leftovers in the buffer make sure the zeros and null bits checked below come from InitRecord
  // and not from a fresh allocation.
  std::memset(buffer_, 0x5A, static_cast<size_t>(cursor_.RecordSize));
  cursor_.TemporaryTable = true;
  cursor_.InitRecord(buffer_, TApplyDefaults::Yes);
  EXPECT_EQ(cursor_.defaults_applied, 0);
  // The bitmap byte is 0xFF although only two bits belong to fields: the spare bits are set too.
  // Eight zero bytes follow for the two integers. A temporary table gets this null record even
  // when defaults are asked for.
  EXPECT_EQ(Bytes(buffer_, buffer_ + cursor_.RecordDataSize), (Bytes{0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
  cursor_.TemporaryTable = false;
  cursor_.InitRecord(buffer_, TApplyDefaults::Yes);
  EXPECT_EQ(cursor_.defaults_applied, 1);
}

TEST_F(CursorTest, InitDataSetRecordBufferClearsTheWholeKeyBuffer) {
  OpenTable({{"A", atSmallInt}});
  uint8_t* key = cursor_.AllocDataSetRecordBuffer();
  std::memset(key, 0x77, static_cast<size_t>(cursor_.DataSetRecordSize));
  cursor_.InitDataSetRecordBuffer(key);
  // Nine bytes: the bitmap, two for the SMALLINT and the six behind the data. Only the bitmap is
  // 0xFF; the bytes after the data must not keep 0x77.
  EXPECT_EQ(Bytes(key, key + cursor_.DataSetRecordSize), (Bytes{0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
  cursor_.FreeRecordBuffer(key);
  // FreeRecordBuffer also clears the caller's pointer, which guards against a second use of the
  // block.
  EXPECT_EQ(key, nullptr);
}

// ---- the dataset's buffer format ----

struct DataSetFormCase {
  const char* Label;
  TABSAdvancedType Type;
  // Passed on to SetDataType as the declared length; 0 for types of fixed width.
  int32_t Size;
  Bytes Record;   // the field's bytes in the record buffer
  Bytes DataSet;  // the same value in the dataset's buffer
};

Bytes DoubleBytes(double value) {
  Bytes bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

// Takes only the ten bytes that carry the value in the x87 80-bit format. A long double usually
// occupies more memory than that, and the padding has no defined content to compare.
Bytes ExtendedBytes(long double value) {
  Bytes bytes(10);
  std::memcpy(bytes.data(), &value, 10);
  return bytes;
}

Bytes SingleBytes(float value) {
  Bytes bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

TEST(RecordFieldDataTest, EachDeclaredTypeTravelsInTheDataSetsFormBothWays) {
  // The integer values mostly have their top bit set, so a wrong extension shows. SHORTINT 0xFB is
  // -5 and must become 0xFB 0xFF, while BYTE 0xC8 is 200 and must become 0xC8 0x00. The
  // autoincrement types widen to four bytes instead of two: 0xFE, or -2, becomes 0xFE and three
  // times 0xFF.
  const std::vector<DataSetFormCase> cases = {
      {"SHORTINT widened with its sign", atShortInt, 0, {0xFB}, {0xFB, 0xFF}},
      {"BYTE widened to a word", atByte, 0, {0xC8}, {0xC8, 0x00}},
      {"CARDINAL widened with zeros", atCardinal, 0, {0xFE, 0xFF, 0xFF, 0xFF}, {0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {"AUTOINCSHORTINT", atAutoIncShortInt, 0, {0xFE}, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"AUTOINCSMALLINT", atAutoIncSmallInt, 0, {0xFE, 0xFF}, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"AUTOINCBYTE", atAutoIncByte, 0, {0xFA}, {0xFA, 0, 0, 0}},
      {"AUTOINCWORD", atAutoIncWord, 0, {0xE8, 0xFD}, {0xE8, 0xFD, 0, 0}},
      {"AUTOINCCARDINAL as it stands", atAutoIncCardinal, 0, {1, 2, 3, 0x84}, {1, 2, 3, 0x84}},
      {"SMALLINT as it stands", atSmallInt, 0, {0xFE, 0xFF}, {0xFE, 0xFF}},
      {"INTEGER as it stands", atInteger, 0, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"LARGEINT as it stands", atLargeInt, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"SINGLE made double", atSingle, 0, SingleBytes(1.5f), DoubleBytes(1.5)},
      {"EXTENDED made double", atExtended, 0, ExtendedBytes(-2.25L), DoubleBytes(-2.25)},
      {"FLOAT as it stands", atFloat, 0, DoubleBytes(3.5), DoubleBytes(3.5)},
      {"LOGICAL as it stands", atLogical, 0, {0xFF, 0xFF}, {0xFF, 0xFF}},
      {"DATE as it stands", atDate, 0, {0x10, 0x20, 0x0B, 0x00}, {0x10, 0x20, 0x0B, 0x00}},
      {"CHAR with its terminator", atChar, 3, {'a', 'b', 0, 0}, {'a', 'b', 0, 0}},
      {"WIDECHAR", atWideChar, 2, {'x', 0, 0, 0, 0, 0}, {'x', 0, 0, 0, 0, 0}},
      {"BYTES", atBytes, 3, {0, 1, 2, 3}, {0, 1, 2, 3}},
  };
  for (const DataSetFormCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TABSFieldDefs defs;
    // The leading integer makes the tested field number 1, so a mix-up of field numbers, null bits
    // or offsets cannot pass unnoticed as it might with field 0.
    AddFields(defs, {{"Before", atInteger}, {"F", c.Type, c.Size}});
    defs.CalculateFieldOffsets();
    const TABSFieldDef& field = defs.GetItem(1);
    // Stops the case before any slice is compared if its bytes do not match the stored width. That
    // width can exceed the declared size: CHAR(3) takes 4 bytes, WIDECHAR(2) takes 6 and BYTES(3)
    // takes 4.
    ASSERT_EQ(field.DataSize, static_cast<int32_t>(c.Record.size()));
    Bytes record(static_cast<size_t>(defs.GetRecordBufferSize()), 0xEE);

    // Into the record: the null bit clears and exactly the field's bytes change.
    SetBit(true, 1, record.data());
    // The null bit was set just before, so finding it clear afterwards proves that this call
    // cleared it.
    SetRecordFieldData(1, defs, c.DataSet.data(), record.data());
    EXPECT_FALSE(GetBit(1, record.data()));
    EXPECT_EQ(Bytes(record.begin() + field.BufferOffset, record.begin() + field.BufferOffset + field.DataSize), c.Record);
    // This is the last byte of the integer in front, which must still hold the filler.
    EXPECT_EQ(record[static_cast<size_t>(field.BufferOffset - 1)], 0xEE);

    // And out again, into a buffer larger than the value.
    Bytes out(16, 0xCC);
    EXPECT_TRUE(GetRecordFieldData(1, defs, out.data(), record.data()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.DataSet.size())), c.DataSet);
    // The first byte behind the value keeps the filler, so exactly the dataset's width was
    // written. The widest case takes 8 of the 16 bytes.
    EXPECT_EQ(out[c.DataSet.size()], 0xCC);
  }
}

TEST(RecordFieldDataTest, NullsEmptyTextsAndBlobs) {
  TABSFieldDefs defs;
  AddFields(defs, {{"S", atString, 4}, {"W", atWideString, 2}, {"B", atBlob}, {"I", atShortInt}});
  defs.CalculateFieldOffsets();
  // Zeros leave every null bit clear, so a set bit further down can only come from
  // SetRecordFieldData.
  Bytes record(static_cast<size_t>(defs.GetRecordBufferSize()), 0);

  // An empty text from the dataset makes the field null.
  const char empty_text[] = "";
  const char16_t empty_wide[] = u"";
  SetRecordFieldData(0, defs, empty_text, record.data());
  SetRecordFieldData(1, defs, empty_wide, record.data());
  EXPECT_TRUE(GetBit(0, record.data()));
  EXPECT_TRUE(GetBit(1, record.data()));

  // A null field gives false and leaves the destination alone.
  const int16_t minus_five = -5;
  SetRecordFieldData(3, defs, &minus_five, record.data());
  // A nil source is how the dataset stores a null: it sets the bit again that the value -5 had
  // just cleared.
  SetRecordFieldData(3, defs, nullptr, record.data());
  int16_t out = 77;
  EXPECT_FALSE(GetRecordFieldData(3, defs, &out, record.data()));
  EXPECT_EQ(out, 77);
  // A nil destination only asks whether there is a value.
  SetRecordFieldData(3, defs, &minus_five, record.data());
  EXPECT_TRUE(GetRecordFieldData(3, defs, nullptr, record.data()));
  EXPECT_TRUE(GetRecordFieldData(3, defs, &out, record.data()));
  // The one stored byte comes back sign-extended over both bytes of the destination, replacing the
  // 77.
  EXPECT_EQ(out, -5);

  // A BLOB has a value but is never copied: it goes through streams.
  SetBit(false, 2, record.data());
  Bytes blob_out(10, 0xCC);
  EXPECT_TRUE(GetRecordFieldData(2, defs, blob_out.data(), record.data()));
  EXPECT_EQ(blob_out, Bytes(10, 0xCC));
}

TEST(RecordFieldDataTest, BadArgumentsAreRefused) {
  TABSFieldDefs defs;
  AddFields(defs, {{"A", atInteger}});
  defs.CalculateFieldOffsets();
  // Exactly one record of this table: one bitmap byte and a 4-byte integer.
  Bytes record(5, 0);
  int32_t value = 0;
  struct Case {
    const char* Label;
    int32_t Code;
    std::function<void()> Run;
  };
  // With one field, number 1 is the first bad one. Reading and writing report different codes for
  // the same mistake, so the codes are listed per call and must not be merged.
  const std::vector<Case> cases = {
      {"get, nil record", 10003, [&] { GetRecordFieldData(0, defs, &value, nullptr); }},
      {"get, number = count", 10000, [&] { GetRecordFieldData(1, defs, &value, record.data()); }},
      {"get, negative number", 10000, [&] { GetRecordFieldData(-1, defs, &value, record.data()); }},
      {"set, nil record", 30510, [&] { SetRecordFieldData(0, defs, &value, nullptr); }},
      {"set, number = count", 10004, [&] { SetRecordFieldData(1, defs, &value, record.data()); }},
      {"set, negative number", 10004, [&] { SetRecordFieldData(-1, defs, &value, record.data()); }},
      {"compare, nil a", 10122, [&] { IsEqualMemory(nullptr, record.data(), 1); }},
      {"compare, nil b", 10123, [&] { IsEqualMemory(record.data(), nullptr, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    try {
      c.Run();
      // Reached only when the call returned without throwing; otherwise a missing error would let
      // the case pass.
      ADD_FAILURE() << "no error";
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), c.Code);
    }
  }
  EXPECT_EQ(record, Bytes(5, 0));
}

TEST(RecordFieldDataTest, IsEqualMemoryComparesThePrefix) {
  const Bytes a{1, 2, 3};
  const Bytes b{1, 2, 4};
  EXPECT_TRUE(IsEqualMemory(a.data(), b.data(), 2));
  EXPECT_FALSE(IsEqualMemory(a.data(), b.data(), 3));
  // A length of zero or less compares nothing and counts as equal, even though the buffers differ
  // in their third byte.
  EXPECT_TRUE(IsEqualMemory(a.data(), b.data(), 0));
  EXPECT_TRUE(IsEqualMemory(a.data(), b.data(), -4));
}

// ---- field numbers ----

TEST_F(CursorTest, FieldNumbersAreCheckedAtBothEnds) {
  // The projection makes the two counts differ, so a check against the wrong list is caught:
  // number 2 is good as a table number but bad as a visible one.
  OpenTable({{"A", atInteger}, {"B", atInteger}, {"C", atInteger}});
  cursor_.SetProjection({"A", "C"}, {"", ""});  // 3 table fields, 2 visible
  TABSVariant value;
  int32_t data = 0;
  struct Case {
    const char* Label;
    int32_t Code;
    // The length of the list the call counts by. It is also the first number past the end and the
    // FieldCount expected in the message.
    int32_t Count;
    std::function<void(int32_t)> Run;
  };
  const std::vector<Case> cases = {
      {"GetFieldData", 10005, 2, [&](int32_t n) { cursor_.GetFieldData(n, &data, buffer_); }},
      {"SetFieldData", 10006, 2, [&](int32_t n) { cursor_.SetFieldData(n, &data, buffer_); }},
      {"GetFieldValue by table number", 20191, 3,
       [&](int32_t n) { cursor_.GetFieldValue(value, n, TFieldNumbering::Table); }},
      {"GetFieldValue by visible number", 10317, 2,
       [&](int32_t n) { cursor_.GetFieldValue(value, n, TFieldNumbering::Visible); }},
      {"SetFieldValue by table number", 20192, 3,
       [&](int32_t n) { cursor_.SetFieldValue(value, n, TFieldNumbering::Table); }},
      {"SetFieldValue by visible number", 20193, 2,
       [&](int32_t n) { cursor_.SetFieldValue(value, n, TFieldNumbering::Visible); }},
  };
  // Taken before the first bad call and compared after the last one, because a refused number must
  // not change the record, its bitmap included.
  const Bytes before(buffer_, buffer_ + cursor_.RecordSize);
  for (const Case& c : cases) {
    // One past the end, one before the start, and the lowest value of the type, which would expose
    // a check that does arithmetic on the number first.
    for (int32_t n : {c.Count, -1, std::numeric_limits<int32_t>::min()}) {
      SCOPED_TRACE(std::string(c.Label) + " " + std::to_string(n));
      // Gives the setters a usable value each time, so that the field number is the only thing
      // wrong with the call.
      value.SetAsInt32(1);
      ExpectEngineError(
          [&] { c.Run(n); }, c.Code,
          "Invalid field number - FieldNo = " + std::to_string(n) + ", FieldCount = " + std::to_string(c.Count));
    }
  }
  EXPECT_EQ(Bytes(buffer_, buffer_ + cursor_.RecordSize), before);
  // The last number of each list is good.
  EXPECT_NO_THROW(cursor_.GetFieldValue(value, 2, TFieldNumbering::Table));
  // Visible number 1 is C, table field 2. The field is still null, which gives a false result but
  // no error.
  EXPECT_NO_THROW(cursor_.GetFieldData(1, &data, buffer_));
}

TEST_F(CursorTest, FieldDataGoesThroughTheVisibleFieldsToTheTableField) {
  OpenTable({{"A", atInteger}, {"B", atShortInt}});
  cursor_.SetProjection({"B"}, {""});
  const int16_t value = -3;
  // B is visible number 0 but table number 1, so bit 1 must clear and the bits of A stay set.
  cursor_.SetFieldData(0, &value, buffer_);
  EXPECT_TRUE(GetBit(0, buffer_));  // A is untouched
  EXPECT_FALSE(GetBit(1, buffer_));
  // B follows the bitmap byte and the four bytes of A, hence offset 5. The value -3 arrives as
  // 0xFD 0xFF and is stored in one byte.
  EXPECT_EQ(buffer_[5], 0xFD);
  int16_t out = 0;
  EXPECT_TRUE(cursor_.GetFieldData(0, &out, buffer_));
  EXPECT_EQ(out, -3);
}

// The dataset hands SHORTINT, BYTE and CARDINAL values over widened; one
// the record's field cannot hold is refused and the field keeps its value,
// never its low bytes.
TEST_F(CursorTest, SetFieldDataRefusesAWidenedIntegerTheFieldCannotHold) {
  OpenTable({{"S", atShortInt}, {"B", atByte}, {"C", atCardinal}});
  struct Case {
    int32_t Field;
    // Wide enough for each case, CARDINAL's out-of-range values included.
    int64_t Value;
    bool Fits;
  };
  // Each type is tried on both sides of its limits where the widened form can go beyond them.
  // Cutting would go wrong silently: 256 would be stored in a BYTE as 0, and 4294967296 in a
  // CARDINAL as 0 as well.
  const Case cases[] = {
      {0, -128, true}, {0, 127, true},         {0, 128, false},        {0, -129, false},
      {1, 0, true},    {1, 255, true},         {1, 256, false},        {2, 0, true},
      {2, 4294967295, true}, {2, 4294967296, false}, {2, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Field) + ": " + std::to_string(c.Value));
    // Starting from null separates the outcomes: an accepted value clears the bit, a refused one
    // must leave it set.
    SetBit(true, c.Field, buffer_);
    const int64_t wide = c.Value;  // little-endian: the narrower forms are its low bytes
    if (c.Fits) {
      cursor_.SetFieldData(c.Field, &wide, buffer_);
      int64_t out = 0;
      EXPECT_TRUE(cursor_.GetFieldData(c.Field, &out, buffer_));
      // SHORTINT and BYTE come back in two bytes, CARDINAL in eight. The cut to 16 bits restores
      // the sign: -128 arrives as 0x80 0xFF with zeros above, which read as 64 bits would be
      // 65408.
      EXPECT_EQ(c.Field == 2 ? out : static_cast<int16_t>(out), c.Value);
    } else {
      // The error names the value as the dataset passed it, not its low bytes. The index into
      // "SBC" picks the one-letter name of the field.
      ExpectEngineError([&] { cursor_.SetFieldData(c.Field, &wide, buffer_); }, 30834,
                        ::testing::StartsWith(std::to_string(c.Value) + " is not a valid value for field '" +
                                              "SBC"[c.Field] + "'"));
      EXPECT_TRUE(GetBit(c.Field, buffer_)) << "still null";
    }
  }
}

// ---- typed values ----

TEST_F(CursorTest, GetFieldValueReadsTheCurrentRecord) {
  OpenTable({{"A", atInteger}, {"B", atChar, 10}});
  TABSVariant value;
  // A null bit gives a null value whatever the bytes hold.
  std::memset(buffer_ + 1, 0x41, 4);
  cursor_.GetFieldValue(value, 0, TFieldNumbering::Table);
  EXPECT_TRUE(value.IsNull());

  TABSVariant in;
  in.SetAsInt32(1234);
  cursor_.SetFieldValue(in, 0, TFieldNumbering::Table);
  // Without a projection the visible numbers equal the table numbers, so both numberings reach the
  // same field.
  cursor_.GetFieldValue(value, 0, TFieldNumbering::Visible);
  EXPECT_EQ(value.BaseType(), btInteger);
  EXPECT_EQ(value.GetAsInt32(), 1234);
}

TEST_F(CursorTest, SetFieldValueConvertsTheCallersValueAndRefusesALongerOne) {
  OpenTable({{"A", atInteger}, {"B", atChar, 3}});
  TABSVariant value;
  value.SetAsInt32(5);
  cursor_.SetFieldValue(value, 1, TFieldNumbering::Visible);
  // The conversion happens in the caller's own variant: the integer 5 is a text after the call. A
  // caller that still needs the original type has to keep a copy.
  EXPECT_EQ(value.BaseType(), btChar);
  EXPECT_EQ(value.GetAsString(), "5");
  // The text starts at offset 5, behind the bitmap byte and the integer, and reading it as a C
  // string relies on the terminator being stored.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer_ + 5)), "5");
  EXPECT_FALSE(GetBit(1, buffer_));

  // A longer text leaves the field as it was, null bit included.
  cursor_.InitRecord(buffer_, TApplyDefaults::No);
  TABSVariant text;
  text.SetAsString("abcd");
  // CHAR(3) has room for three characters and a terminator. The text is refused as a whole instead
  // of being cut to "abc".
  ExpectEngineError([&] { cursor_.SetFieldValue(text, 1, TFieldNumbering::Table); }, 20056, "Buffer size exceeded");
  EXPECT_TRUE(GetBit(1, buffer_));

  // A null value sets the bit and leaves the bytes.
  value.SetAsInt32(77);
  cursor_.SetFieldValue(value, 0, TFieldNumbering::Table);
  // A variant made with only a type is null; the type by itself does not give it a value.
  TABSVariant null_value(btInteger);
  cursor_.SetFieldValue(null_value, 0, TFieldNumbering::Table);
  EXPECT_TRUE(GetBit(0, buffer_));
  // The old 77 is still in the record, so the null bit alone decides whether a field has a value.
  // Code that compares raw bytes must not take such leftovers for data.
  EXPECT_EQ(buffer_[1], 77);
}

// A BYTES(n) value is its n bytes: the record's spare byte after them is no
// part of it, a shorter value leaves nothing of the previous one, and a
// longer one is refused.
TEST_F(CursorTest, BytesValuesAreTheirDeclaredSize) {
  OpenTable({{"A", atBytes, 4}});
  TABSVariant in;
  const uint8_t four[] = {1, 2, 3, 4};
  in.SetBuffer(four, 4, btBytes, CopyMode::Copy);
  cursor_.SetFieldValue(in, 0, TFieldNumbering::Table);
  TABSVariant value;
  cursor_.GetFieldValue(value, 0, TFieldNumbering::Table);
  // Four bytes come back, not the five that the field takes in the record.
  ASSERT_EQ(value.DataSize(), 4);
  EXPECT_EQ(Bytes(static_cast<const uint8_t*>(value.Data()), static_cast<const uint8_t*>(value.Data()) + 4),
            (Bytes{1, 2, 3, 4}));

  const uint8_t two[] = {9, 8};
  in.SetBuffer(two, 2, btBytes, CopyMode::Copy);
  // Written over {1, 2, 3, 4} on purpose: without the zero fill the value would read {9, 8, 3, 4}.
  cursor_.SetFieldValue(in, 0, TFieldNumbering::Table);
  cursor_.GetFieldValue(value, 0, TFieldNumbering::Table);
  ASSERT_EQ(value.DataSize(), 4);
  EXPECT_EQ(Bytes(static_cast<const uint8_t*>(value.Data()), static_cast<const uint8_t*>(value.Data()) + 4),
            (Bytes{9, 8, 0, 0}));

  const uint8_t five[] = {1, 2, 3, 4, 5};
  in.SetBuffer(five, 5, btBytes, CopyMode::Copy);
  ExpectEngineError([&] { cursor_.SetFieldValue(in, 0, TFieldNumbering::Table); }, 30820, "Buffer size exceeded");
  // The refusal comes before anything is written, so the first byte is still the 9 of the previous
  // value.
  cursor_.GetFieldValue(value, 0, TFieldNumbering::Table);
  EXPECT_EQ(static_cast<const uint8_t*>(value.Data())[0], 9);
}

// A VARBYTES(n) value is its bytes up to the last non-zero one (the record
// keeps no length), never the spare byte after the n bytes; a shorter value
// leaves nothing of the previous one, a longer one is refused, and a value
// of zeros reads back empty but not null.
TEST_F(CursorTest, VarBytesValuesEndAtTheirLastNonZeroByte) {
  OpenTable({{"A", atVarBytes, 4}});
  // Each call writes into the same current record, so the order of the calls below matters: a
  // shorter value has to overwrite a longer one for leftovers to show.
  const auto round_trip = [&](const Bytes& in_bytes) {
    TABSVariant in;
    in.SetBuffer(in_bytes.data(), static_cast<int32_t>(in_bytes.size()), btVarBytes, CopyMode::Copy);
    cursor_.SetFieldValue(in, 0, TFieldNumbering::Table);
    TABSVariant value;
    cursor_.GetFieldValue(value, 0, TFieldNumbering::Table);
    // Holds for the value of zeros too: empty and null are told apart by the null bit, not by the
    // length.
    EXPECT_FALSE(value.IsNull());
    const auto* data = static_cast<const uint8_t*>(value.Data());
    return Bytes(data, data + value.DataSize());
  };
  EXPECT_EQ(round_trip({1, 2, 3, 4}), (Bytes{1, 2, 3, 4}));
  // Comes after {1, 2, 3, 4}. Had the 3 and 4 stayed, the last non-zero byte would be the fourth
  // and the result {9, 8, 3, 4}.
  EXPECT_EQ(round_trip({9, 8}), (Bytes{9, 8}));
  // Only zeros at the end are lost; the one between 7 and 5 is part of the value.
  EXPECT_EQ(round_trip({7, 0, 5, 0}), (Bytes{7, 0, 5}));
  EXPECT_EQ(round_trip({0, 0}), Bytes{});

  TABSVariant five;
  const uint8_t five_bytes[] = {1, 2, 3, 4, 5};
  five.SetBuffer(five_bytes, 5, btVarBytes, CopyMode::Copy);
  ExpectEngineError([&] { cursor_.SetFieldValue(five, 0, TFieldNumbering::Table); }, 30820, "Buffer size exceeded");
}

TEST_F(CursorTest, SetFieldValueWritesIntoAGivenBuffer) {
  OpenTable({{"A", atSmallInt}});
  uint8_t* other = cursor_.AllocRecordBuffer();
  cursor_.InitRecord(other, TApplyDefaults::No);
  TABSVariant value;
  value.SetAsInt32(-2);
  cursor_.SetFieldValue(value, 0, TFieldNumbering::Table, other);
  // Clearing bit 0 of 0xFF gives 0xFE, and -2 follows as 0xFE 0xFF.
  EXPECT_EQ(Bytes(other, other + 3), (Bytes{0xFE, 0xFE, 0xFF}));  // spare bitmap bits stay set
  // The current record still has its null bit, so the given buffer was used in its place and not
  // in addition to it.
  EXPECT_TRUE(GetBit(0, buffer_));
  cursor_.FreeRecordBuffer(other);
}

// ---- string normalisation ----

TEST_F(CursorTest, NormalizeStringFieldsMakesEqualValuesEqualBytes) {
  OpenTable({{"S", atChar, 5}, {"W", atWideString, 3}, {"N", atString, 2}, {"I", atInteger}});
  // Two buffers holding the same values over different leftovers.
  uint8_t* other = cursor_.AllocRecordBuffer();
  cursor_.InitRecord(other, TApplyDefaults::No);
  // The fill starts behind the bitmap, so the null bits set by InitRecord survive in both buffers.
  const int32_t data_start = cursor_.FirstFieldOffset;
  const auto data_size = static_cast<size_t>(cursor_.RecordDataSize - data_start);
  std::memset(buffer_ + data_start, 0x11, data_size);
  // A different filler in each buffer makes every byte that is neither written nor normalised show
  // up as a difference.
  std::memset(other + data_start, 0x22, data_size);
  for (uint8_t* buffer : {buffer_, other}) {
    TABSVariant text;
    text.SetAsString("ab");
    cursor_.SetFieldValue(text, 0, TFieldNumbering::Table, buffer);
    TABSVariant wide;
    wide.SetAsWideString(u"x");
    cursor_.SetFieldValue(wide, 1, TFieldNumbering::Table, buffer);
    // A null string has to be cleared as well. Its bytes still hold 0x11 in one buffer and 0x22 in
    // the other, although both mean the same null.
    SetBit(true, 2, buffer);  // a null string
    TABSVariant number;
    number.SetAsInt32(9);
    cursor_.SetFieldValue(number, 3, TFieldNumbering::Table, buffer);
    // Runs after all the fields are set, because setting a text may leave old bytes behind its
    // terminator.
    cursor_.NormalizeStringFields(buffer);
  }
  const TABSFieldDef& s = cursor_.TableFieldDefs.GetItem(0);
  // CHAR(5) takes six bytes: two characters, the terminator and three bytes that must no longer
  // hold the filler.
  EXPECT_EQ(Bytes(buffer_ + s.BufferOffset, buffer_ + s.BufferOffset + 6), (Bytes{'a', 'b', 0, 0, 0, 0}));
  // Covers the bitmap and all the field data in one comparison, which is what allows records to be
  // compared as plain memory.
  EXPECT_TRUE(std::memcmp(buffer_, other, static_cast<size_t>(cursor_.RecordDataSize)) == 0);
  cursor_.FreeRecordBuffer(other);
}

// ---- position ----

TEST_F(CursorTest, SavePositionAndRestorePositionGiveBackTheSamePlace) {
  OpenTable({{"A", atInteger}});
  TABSVariant value;
  for (int32_t i = 0; i < 3; ++i) {
    value.SetAsInt32(i);
    cursor_.SetFieldValue(value, 0, TFieldNumbering::Table);
    // Inserts the current buffer as a new record, so the table ends up with A = 0, 1 and 2 in that
    // order.
    cursor_.PostRecord(TRecordEdit::Insert);
  }
  // First only places the cursor before the first record. The two reads that follow make the
  // second record, A = 1, the current one.
  cursor_.First();
  ASSERT_EQ(cursor_.GetRecord(grmNext), grOK);
  ASSERT_EQ(cursor_.GetRecord(grmNext), grOK);
  MemBlock position = cursor_.SavePosition();
  // Two zero bytes come first, and the 1 behind them agrees with the record id {1, 0} checked
  // after the restore.
  EXPECT_EQ(Bytes(position.get(), position.get() + 8), (Bytes{0, 0, 1, 0, 0, 0, 0, 0}));

  EXPECT_EQ(cursor_.GetRecord(grmNext), grOK);
  // Goes past the third record so that Eof is set, which RestorePosition then has to take back
  // along with the record id.
  EXPECT_EQ(cursor_.GetRecord(grmNext), grEOF);
  EXPECT_TRUE(cursor_.Eof);
  // Must come before FreePosition, since the place is read from the saved block.
  cursor_.RestorePosition(position.get());
  TABSCursor::FreePosition(position);
  EXPECT_EQ(position, nullptr);
  EXPECT_FALSE(cursor_.Bof);
  EXPECT_FALSE(cursor_.Eof);
  EXPECT_EQ(cursor_.CurrentRecordID, (RecordID{1, 0}));
  // The buffer may still hold another record after the restore, so the record is read again before
  // its value is checked.
  ASSERT_EQ(cursor_.GetRecord(grmCurrent), grOK);
  cursor_.GetFieldValue(value, 0, TFieldNumbering::Table);
  EXPECT_EQ(value.GetAsInt32(), 1);
}

// ---- index, range and restrictions ----

TEST_F(CursorTest, SetIndexNameFindsTheIndexId) {
  // Added before OpenTable, so that the definition is there when the cursor opens.
  TABSIndexDef& index = cursor_.table_indexes.AddCreated();
  index.SetName("ByName");
  index.ObjectID = 42;
  OpenTable({{"Name", atString, 10}});
  cursor_.SetIndexName("BYNAME");
  EXPECT_EQ(cursor_.IndexID, 42);
  EXPECT_TRUE(cursor_.HasIndex());
  // Both names follow a successful lookup, so the id must be reset from 42 to -1. An unknown name
  // raises no error: it is kept as given, and only HasIndex tells that no index was found.
  for (const char* name : {"", "Missing"}) {
    cursor_.SetIndexName(name);
    EXPECT_EQ(cursor_.IndexName, name);
    EXPECT_EQ(cursor_.IndexID, -1);
    EXPECT_FALSE(cursor_.HasIndex());
  }
}

TEST_F(CursorTest, RangesResetTheRecordBitmapAndCountAsRestrictions) {
  OpenTable({{"A", atInteger}});
  EXPECT_FALSE(cursor_.HasScanRestrictions());
  // The cursor keeps the address of this key and not a copy, as the check of RangeStartKey shows,
  // so the array has to live as long as the range is set.
  uint8_t start[16] = {};
  cursor_.SetRange({.StartKey = start, .EndKey = nullptr, .StartKeyFieldCount = 1, .EndKeyFieldCount = 0,
                    .StartExclusive = true, .EndExclusive = false});
  // A bitmap built for the old range would describe the wrong records, so both setting and
  // cancelling a range have to reset it.
  EXPECT_EQ(cursor_.bitmap_resets, 1);
  EXPECT_TRUE(cursor_.IsRangeSet());
  EXPECT_TRUE(cursor_.HasScanRestrictions());
  EXPECT_EQ(cursor_.RangeStartKey, start);
  EXPECT_EQ(cursor_.RangeStartKeyFieldCount, 1);
  EXPECT_TRUE(cursor_.RangeStartExclusive);
  EXPECT_FALSE(cursor_.RangeEndExclusive);
  cursor_.CancelRange();
  EXPECT_EQ(cursor_.bitmap_resets, 2);
  EXPECT_FALSE(cursor_.IsRangeSet());
  EXPECT_FALSE(cursor_.HasScanRestrictions());

  // Without a bitmap nothing is reset, and nothing fails.
  cursor_.RecordBitmap.reset();
  cursor_.CancelRange();
  EXPECT_EQ(cursor_.bitmap_resets, 2);
}

TEST_F(CursorTest, EachRestrictionMakesTheCursorScan) {
  OpenTable({{"A", atInteger}});
  cursor_.FilterCallback = [](const uint8_t*) { return true; };
  EXPECT_TRUE(cursor_.HasScanRestrictions());
  // Each restriction is removed before the next is tried, so that every check depends on one
  // restriction alone.
  cursor_.FilterCallback = nullptr;
  cursor_.IndexFieldCount = 1;
  EXPECT_TRUE(cursor_.HasPositionKey());
  EXPECT_TRUE(cursor_.HasScanRestrictions());
  cursor_.IndexFieldCount = 0;
  uint8_t end[8] = {};
  // Only an end key is given. A range open at the start still restricts the scan.
  cursor_.SetRange({.EndKey = end, .EndKeyFieldCount = 1});
  EXPECT_TRUE(cursor_.HasScanRestrictions());
}

// ---- projection ----

TEST_F(CursorTest, ProjectionShowsTheNamedFieldsUnderTheirAliases) {
  OpenTable({{"ID", atInteger}, {"Name", atInteger}, {"Price", atInteger}});
  // Field names are found without regard to case, and an empty alias falls back on the table's
  // spelling: "name" finds field 1 and shows it as N, while Price keeps its name.
  cursor_.SetProjection({"name", "Price"}, {"N", ""});
  EXPECT_EQ(VisibleNames(), (std::vector<std::string>{"N=1", "Price=2"}));

  // One alias for two fields is made unique; an empty alias keeps a name
  // even when it is taken.
  cursor_.SetProjection({"ID", "Name", "Price", "ID"}, {"X", "X", "X", ""});
  // The first X stands, and the later ones take the first free number: X_1, then X_2. ID appears
  // twice as a source, which is allowed; both entries refer to table field 0.
  EXPECT_EQ(VisibleNames(), (std::vector<std::string>{"X=0", "X_1=1", "X_2=2", "ID=0"}));
  cursor_.SetProjection({"ID", "Name"}, {"Name", "ID"});
  // Aliases are compared with the other visible names, not with the table's names, so two fields
  // can swap names without a suffix.
  EXPECT_EQ(VisibleNames(), (std::vector<std::string>{"Name=0", "ID=1"}));
  // When every candidate is taken, the last one stands.
  cursor_.SetProjection({"ID", "Name", "Price"}, {"A_1", "A_2", "A"});
  EXPECT_EQ(VisibleNames(), (std::vector<std::string>{"A_1=0", "A_2=1", "A=2"}));
  cursor_.SetProjection({"ID", "Name", "Price"}, {"A", "A_1", "A"});
  // The third field wants A, which is taken; A_1 is taken by the second alias, so it becomes A_2.
  EXPECT_EQ(VisibleNames(), (std::vector<std::string>{"A=0", "A_1=1", "A_2=2"}));
  cursor_.SetProjection({"ID", "Name"}, {"A", "A"});
  EXPECT_EQ(VisibleNames(), (std::vector<std::string>{"A=0", "A_1=1"}));
}

TEST_F(CursorTest, ProjectionErrors) {
  OpenTable({{"A", atInteger}, {"B", atInteger}});
  ExpectEngineError([&] { cursor_.SetProjection({"A", "B"}, {""}); }, 10321,
                    "Error - different lists length. L1 = 2, L2 = 1");
  ExpectEngineError([&] { cursor_.SetProjection({}, {}); }, 10322, "No fields were specified while setting projection");
  // The names are resolved in order and B comes first, so it is already in the new list when the
  // lookup of "Missing" throws. The former list is gone by then, so a caller cannot count on the
  // old projection after this error.
  ExpectEngineError([&] { cursor_.SetProjection({"B", "Missing", "A"}, {"", "", ""}); }, 10323,
                    "Cannot find field Missing");
  // The entries made before the missing name stay.
  EXPECT_EQ(VisibleNames(), (std::vector<std::string>{"B=1"}));
}

TEST_F(CursorTest, KeepProjectionSurvivesReloadingTheFields) {
  OpenTable({{"A", atInteger}, {"B", atInteger}});
  cursor_.SetProjection({"B"}, {"Y"});
  cursor_.KeepProjection = true;
  // Loads the field definitions again, as opening does. With KeepProjection set, the visible list
  // is left alone, and Y still refers to table field 1.
  cursor_.InitFieldDefs();
  EXPECT_EQ(VisibleNames(), (std::vector<std::string>{"Y=1"}));
  cursor_.KeepProjection = false;
  // Without the flag the visible list is rebuilt with one entry per table field, and the alias Y
  // is lost.
  cursor_.InitFieldDefs();
  EXPECT_EQ(VisibleNames(), (std::vector<std::string>{"A=0", "B=1"}));
}

// ---- renaming ----

TEST_F(CursorTest, RenameFieldRenamesTheTableField) {
  OpenTable({{"A", atInteger}, {"B", atInteger}});
  cursor_.RenameField("a", "C");
  EXPECT_EQ(cursor_.TableFieldDefs.GetItem(0).Name().str(), "C");
  // The field is called C since the first rename, so its old name is no longer found.
  ExpectEngineError([&] { cursor_.RenameField("A", "D"); }, 30345, "Field 'A' not found");
  // The clash with B is found without regard to case. The message quotes the new name as the
  // caller wrote it.
  ExpectEngineError([&] { cursor_.RenameField("C", "b"); }, 30346, "Cannot rename field 'C'. Field 'b' already exists");
  // A name that is too long is cut to 255 bytes and raises no error, so the stored name can differ
  // from the one passed in.
  cursor_.RenameField("C", std::string(300, 'n'));
  EXPECT_EQ(cursor_.TableFieldDefs.GetItem(0).Name().size(), 255u);
}

TEST_F(CursorTest, BaseSlotsGiveTheIndexDefsAndFreeBuffers) {
  OpenTable({{"A", atInteger}});
  // The calls go through the abstract type, as engine code that knows only a TABSCursor would make
  // them.
  TABSCursor& base = cursor_;
  // Comparing addresses shows that the cursor's own definitions are returned, not a copy.
  EXPECT_EQ(&base.GetIndexDefs(), &cursor_.IndexDefs);
  uint8_t* block = base.AllocRecordBuffer();
  // A new block is all zeros, and that includes the null bits: its fields count as having values
  // until InitRecord is called on it.
  EXPECT_EQ(Bytes(block, block + base.RecordSize), Bytes(static_cast<size_t>(base.RecordSize), 0));
  base.FreeRecordBuffer(block);
  EXPECT_EQ(block, nullptr);
}

}  // namespace cursor_test
}  // namespace roz
