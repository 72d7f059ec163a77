/*
 * Exercises TABSVariant through its whole life: taking a type, converting, owning or borrowing its
 * memory block, exchanging values with platform::Variant, and being saved to and loaded from a
 * stream. Most tests set a value one way and read it back another, checking type, size and block
 * address as well as content. Expected failures are matched by native error number through
 * NativeErrorOf. The stream tests work on plain byte vectors, with Saved and StreamOf translating
 * to and from a memory stream.
 */
#include "engine/core/values/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/streams/memory_stream.h"
#include "platform/text/code_page.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace variant_test {

using Bytes = std::vector<uint8_t>;
using test::NativeErrorOf;

// Reading a null as text gives an empty text, while reading it as a number raises 30016. Callers
// of the numeric getters have to test IsNull first.
TEST(TABSVariantTest, ANewValueIsNull) {
  TABSVariant value(btInteger);
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(value.BaseType(), btInteger);
  EXPECT_EQ(value.GetAsString(), "");
  EXPECT_EQ(value.GetAsWideString(), u"");
  EXPECT_EQ(NativeErrorOf([&] { value.GetAsInt32(); }), 30016);
  EXPECT_EQ(NativeErrorOf([&] { value.CheckNotNull(); }), 30016);
}

TEST(TABSVariantTest, AnUntypedValueAdoptsTheFirstType) {
  TABSVariant untyped;
  untyped.SetAsString("12");
  EXPECT_EQ(untyped.BaseType(), btString);
  EXPECT_EQ(untyped.GetAsString(), "12");
  EXPECT_EQ(untyped.GetAsInt32(), 12);

  // A value that already has a type keeps it: "12" is converted to a four-byte INTEGER, and a text
  // that is no number raises 30051.
  TABSVariant integer(btInteger);
  integer.SetAsString("12");
  EXPECT_EQ(integer.BaseType(), btInteger);
  EXPECT_EQ(integer.DataSize(), 4);
  EXPECT_EQ(integer.GetAsInt32(), 12);
  EXPECT_EQ(NativeErrorOf([&] { integer.SetAsString("abc"); }), 30051);
}

// An empty text and a null are the same state here, though the untyped value still adopts STRING.
// Unlike SetNull, setting an empty text also drops the block, so Data() returns null.
TEST(TABSVariantTest, AnEmptyTextLeavesTheValueNull) {
  TABSVariant value;
  value.SetAsString("");
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(value.BaseType(), btString);
  value.SetAsString("abc");
  EXPECT_FALSE(value.IsNull());
  value.SetAsString("");
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(value.Data(), nullptr) << "the old value is cleared";
  value.SetAsWideString(u"");
  EXPECT_TRUE(value.IsNull());
  // A text is taken up to its first 0.
  value.SetAsString(std::string("ab\0cd", 5));
  EXPECT_EQ(value.GetAsString(), "ab");
  // Two characters and the terminator: DataSize counts the 0, GetStringLength does not.
  EXPECT_EQ(value.DataSize(), 3);
}

TEST(TABSVariantTest, TypedSettersAndGettersRoundTripAndConvert) {
  TABSVariant value;
  // -5000000000 does not fit in 32 bits. GetAsInt32 raises nothing and keeps the low four bytes,
  // which read as -705032704.
  value.SetAsInt64(-5000000000);
  EXPECT_EQ(value.GetAsInt64(), -5000000000);
  EXPECT_EQ(value.GetAsString(), "-5000000000");
  EXPECT_EQ(value.GetAsInt32(), static_cast<int32_t>(-5000000000));  // low bytes
  EXPECT_DOUBLE_EQ(value.GetAsDouble(), -5e9);

  TABSVariant extended;
  // The comparison is exact on purpose: where long double carries more precision than double, a
  // detour through double would lose bits of 1/3.
  extended.SetAsExtended(1.0L / 3);
  EXPECT_EQ(extended.DataSize(), 10);
  EXPECT_EQ(extended.GetAsExtended(), 1.0L / 3);

  TABSVariant stamp;
  // The whole part of 2.75 is the day and the fraction the time. Day 2 is 1900-01-01, stored as
  // 693594 + 2 = 693596, and 0.75 of 86400000 milliseconds is 64800000.
  stamp.SetAsTimeStamp(2.75);
  EXPECT_EQ(stamp.BaseType(), btDateTime);
  EXPECT_EQ(stamp.GetAsTimeStampValue(), (TABSTimeStamp{693596, 64800000}));
  EXPECT_DOUBLE_EQ(stamp.GetAsTimeStamp(), 2.75);
  EXPECT_EQ(stamp.GetAsString(), "1900-01-01 18:00:00");

  TABSVariant date;
  date.SetAsDate(36526.0);  // 2000-01-01
  // The same day offset applies as for time stamps: 36526 + 693594 = 730120.
  EXPECT_EQ(date.GetAsDateValue(), 730120);
  EXPECT_DOUBLE_EQ(date.GetAsDate(), 36526.0);

  TABSVariant logical;
  // The stored number survives in GetAsBoolean, but conversion to another type reduces it to
  // truth, so 5 reads as 1 through GetAsInt32.
  logical.SetAsBoolean(5);
  EXPECT_EQ(logical.GetAsBoolean(), 5) << "stored unchanged";
  EXPECT_EQ(logical.GetAsInt32(), 1);

  TABSVariant wide;
  wide.SetAsWideString(u"中文");
  EXPECT_EQ(wide.GetAsString(), platform::Utf8ToEngine("中文"));
  // The length counts wide characters, not bytes.
  EXPECT_EQ(wide.GetStringLength(), 2);
}

// Setting a value of the same type and size writes into the owned block instead of allocating a
// new one. A pointer taken from Data() earlier therefore sees the new content, so it must not be
// treated as a snapshot.
TEST(TABSVariantTest, TheFastPathReusesItsBlock) {
  TABSVariant value;
  value.SetAsInt32(1);
  const void* block = value.Data();
  value.SetAsInt32(2);
  EXPECT_EQ(value.Data(), block);
  EXPECT_EQ(value.GetAsInt32(), 2);
  value.SetAsString("7");  // another type converts into the same type
  EXPECT_EQ(value.GetAsInt32(), 7);

  TABSVariant text;
  text.SetAsString("abc");
  block = text.Data();
  text.SetAsString("xyz");
  EXPECT_EQ(text.Data(), block);
  EXPECT_EQ(text.GetAsString(), "xyz");
}

// The length leaves out the terminator. -1 stands for no text at all, either a null or a type that
// is not text, so callers must check for it before using the result as a size.
TEST(TABSVariantTest, StringLength) {
  TABSVariant text;
  text.SetAsString("abc");
  EXPECT_EQ(text.GetStringLength(), 3);
  TABSVariant wide;
  wide.SetAsWideString(u"abc");
  EXPECT_EQ(wide.GetStringLength(), 3);
  TABSVariant null_text(btString);
  EXPECT_EQ(null_text.GetStringLength(), -1);
  TABSVariant integer;
  integer.SetAsInt32(5);
  EXPECT_EQ(integer.GetStringLength(), -1);
}

// Both methods change the type of a held value and differ on failure. SetDataType ends up null in
// the new type and loses the old content; ConvertTo raises and leaves type and content as they
// were.
TEST(TABSVariantTest, SetDataTypeSwallowsWhatConvertToRaises) {
  TABSVariant swallowed;
  swallowed.SetAsString("abc");
  swallowed.SetDataType(btInteger);
  EXPECT_TRUE(swallowed.IsNull());
  EXPECT_EQ(swallowed.BaseType(), btInteger);

  TABSVariant raised;
  raised.SetAsString("abc");
  EXPECT_EQ(NativeErrorOf([&] { raised.ConvertTo(btInteger); }), 30051);
  EXPECT_EQ(raised.BaseType(), btString) << "a failed conversion leaves the value";
  EXPECT_EQ(raised.GetAsString(), "abc");

  TABSVariant converted;
  converted.SetAsString("42");
  converted.SetDataType(btSmallInt);
  EXPECT_EQ(converted.BaseType(), btSmallInt);
  EXPECT_EQ(converted.GetAsInt16(), 42);

  // A null has nothing to cast, so only its type changes and no error can come from the content.
  TABSVariant null_value(btString);
  null_value.ConvertTo(btInteger);
  EXPECT_TRUE(null_value.IsNull());
  EXPECT_EQ(null_value.BaseType(), btInteger);
}

// A MEMO has no terminator and a STRING needs one, so three bytes become four.
TEST(TABSVariantTest, MemoBecomesStringWithATerminator) {
  TABSVariant memo;
  memo.SetBuffer("abc", 3, btMemo, CopyMode::Copy);
  memo.ConvertTo(btString);
  EXPECT_EQ(memo.BaseType(), btString);
  EXPECT_EQ(memo.DataSize(), 4);
  EXPECT_EQ(memo.GetAsString(), "abc");

  // A borrowed MEMO is converted into a block of its own.
  char bytes[] = {'x', 'y'};
  TABSVariant borrowed;
  borrowed.SetBuffer(bytes, 2, btMemo, CopyMode::Borrow);
  borrowed.ConvertTo(btString);
  EXPECT_TRUE(borrowed.IsOwned());
  EXPECT_EQ(borrowed.GetAsString(), "xy");
}

// The block stays for later reuse, so a non-null Data() does not mean that there is a value.
// IsNull, or the false returned by GetBuffer, is the test to rely on.
TEST(TABSVariantTest, SetNullKeepsTheBlock) {
  TABSVariant value;
  value.SetAsInt32(9);
  value.SetNull();
  EXPECT_TRUE(value.IsNull());
  EXPECT_NE(value.Data(), nullptr);
  EXPECT_EQ(value.BaseType(), btInteger);
  int32_t out = 0;
  EXPECT_FALSE(value.GetBuffer(&out));
}

// Borrowing stores the caller's pointer, so the source must outlive its use by the variant.
// Copying gives the variant a block of its own, which is reused for later buffers of the same
// size.
TEST(TABSVariantTest, BuffersCopiedOrBorrowed) {
  int32_t source = 77;
  TABSVariant borrowed;
  borrowed.SetBuffer(&source, 4, btInteger, CopyMode::Borrow);
  EXPECT_FALSE(borrowed.IsOwned());
  EXPECT_EQ(borrowed.Data(), &source);
  EXPECT_EQ(borrowed.GetAsInt32(), 77);
  // The type and size match those of the borrowed block, yet the fast path must not apply: writing
  // in place would change source. The variant moves to a block of its own.
  borrowed.SetAsInt32(5);  // never written through a borrowed block
  EXPECT_EQ(source, 77);
  EXPECT_EQ(borrowed.GetAsInt32(), 5);

  TABSVariant copied;
  copied.SetBuffer(&source, 4, btInteger, CopyMode::Copy);
  const void* block = copied.Data();
  int32_t other = 78;
  copied.SetBuffer(&other, 4, btInteger, CopyMode::Copy);
  EXPECT_EQ(copied.Data(), block) << "an owned block of that size is reused";
  EXPECT_EQ(copied.GetAsInt32(), 78);

  int32_t out = 0;
  EXPECT_TRUE(copied.GetBuffer(&out, 4));
  EXPECT_EQ(out, 78);
  // The second argument is the room at the destination. Three bytes cannot take an INTEGER of
  // four, so the call raises instead of truncating.
  EXPECT_EQ(NativeErrorOf([&] { copied.GetBuffer(&out, 3); }), 20056);

  TABSVariant terminator_only;
  // A STRING holding nothing but its terminator counts as having no value, in line with the
  // setters for empty text.
  terminator_only.SetBuffer("", 1, btString, CopyMode::Copy);
  char text[4] = {};
  EXPECT_FALSE(terminator_only.GetBuffer(text));
}

TEST(TABSVariantTest, AssignWithoutCopyBorrows) {
  TABSVariant source;
  source.SetAsString("keep");
  {
    // The inner scope destroys the borrower first. Reading source afterwards shows that a
    // borrowing variant does not release a block it does not own.
    TABSVariant copy;
    copy.Assign(source, CopyMode::Borrow);
    EXPECT_EQ(copy.Data(), source.Data());
    EXPECT_EQ(copy.GetAsString(), "keep");
  }
  EXPECT_EQ(source.GetAsString(), "keep");

  TABSVariant deep;
  deep.Assign(source, CopyMode::Copy);
  EXPECT_NE(deep.Data(), source.Data());
  EXPECT_EQ(deep.GetAsString(), "keep");
  // Assigning a value to itself must not release the block before it has been copied.
  deep.Assign(deep, CopyMode::Copy);
  EXPECT_EQ(deep.GetAsString(), "keep");

  TABSVariant null_source(btDate);
  // Assigning a null also takes over its type, so the former STRING becomes a null DATE.
  deep.Assign(null_source, CopyMode::Copy);
  EXPECT_TRUE(deep.IsNull());
  EXPECT_EQ(deep.BaseType(), btDate);
}

TEST(TABSVariantTest, PlatformVariantsIn) {
  using platform::Variant;
  struct Case {
    Variant in;
    TABSBaseType type;
    std::string text;
  };
  // Each platform type code selects one base type, and the text read back confirms the content.
  // Variants are untyped at the start, so the type seen is the one chosen by SetAsVariant. The
  // last row uses the highest code still taken as a string, 287; 288 is refused further down.
  std::vector<Case> cases = {
      {Variant::Int16(-2), btSmallInt, "-2"},
      {Variant::Int32(70000), btInteger, "70000"},
      {Variant::Single(1.5f), btSingle, "1.5"},
      {Variant::Double(2.5), btFloat, "2.5"},
      {Variant::Currency(3.25), btCurrency, "3.25"},
      {Variant::Date(36526.5), btDateTime, "2000-01-01 12:00:00"},
      {Variant::OleStr(u"wide"), btWideString, "wide"},
      {Variant::Boolean(true), btLogical, "True"},
      {Variant::Int8(-8), btShortInt, "-8"},
      {Variant::UInt8(200), btByte, "200"},
      {Variant::UInt16(60000), btWord, "60000"},
      {Variant::UInt32(4000000000u), btCardinal, "4000000000"},
      {Variant::Int64(-5000000000), btLargeInt, "-5000000000"},
      {Variant::String("narrow"), btString, "narrow"},
      {Variant(287, std::string("last code")), btString, "last code"},
  };
  for (const Case& c : cases) {
    TABSVariant value;
    value.SetAsVariant(c.in);
    EXPECT_EQ(value.BaseType(), c.type) << c.text;
    EXPECT_EQ(value.GetAsString(), c.text);
  }
  TABSVariant boolean;
  boolean.SetAsVariant(Variant::Boolean(true));
  // True from a platform variant is stored as -1, not 1.
  EXPECT_EQ(boolean.GetAsBoolean(), -1);

  TABSVariant kept;
  kept.SetAsInt32(3);
  // Null and an empty platform variant both clear the value but leave its type, since neither
  // carries a type to adopt.
  kept.SetAsVariant(Variant::Null());
  EXPECT_TRUE(kept.IsNull());
  EXPECT_EQ(kept.BaseType(), btInteger);
  kept.SetAsVariant(Variant());
  EXPECT_TRUE(kept.IsNull());

  try {
    kept.SetAsVariant(Variant(9, std::monostate{}));
    ADD_FAILURE();
  } catch (const EABSException& error) {
    EXPECT_EQ(error.Message(), "Unsupported Variant Type 9 - Native error: 30113");
  }
  EXPECT_EQ(NativeErrorOf([&] { kept.SetAsVariant(Variant(288, std::string("x"))); }), 30113);
  // The type code and the payload have to agree: an integer code with a string payload is refused
  // like an unknown code.
  EXPECT_EQ(NativeErrorOf([&] { kept.SetAsVariant(Variant(platform::varInteger, std::string("x"))); }), 30113);
}

// The way out is narrower than the way in. SINGLE leaves as a double, a TIME as the fraction of a
// day (43200000 of 86400000 milliseconds is 0.5), and any nonzero LOGICAL, here 7, as true.
TEST(TABSVariantTest, PlatformVariantsOut) {
  using platform::Variant;
  TABSVariant value;
  EXPECT_TRUE(value.GetAsVariant().IsNull());
  value.SetAsString("abc");
  EXPECT_EQ(value.GetAsVariant(), Variant::String("abc"));
  TABSVariant single;
  single.SetAsSingle(1.5f);
  EXPECT_EQ(single.GetAsVariant(), Variant::Double(1.5));
  TABSVariant time;
  time.SetAsTimeValue(43200000);
  EXPECT_EQ(time.GetAsVariant(), Variant::Date(0.5));
  TABSVariant logical;
  logical.SetAsBoolean(7);
  EXPECT_EQ(logical.GetAsVariant(), Variant::Boolean(true));
  TABSVariant cardinal;
  cardinal.SetAsUInt32(4000000000u);
  EXPECT_EQ(cardinal.GetAsVariant(), Variant::UInt32(4000000000u));

  // BLOB and MEMO both have no platform form but raise different numbers, 30052 and 30114, so
  // callers cannot test for just one.
  TABSVariant blob;
  blob.SetBuffer("ab", 2, btBlob, CopyMode::Copy);
  EXPECT_EQ(NativeErrorOf([&] { blob.GetAsVariant(); }), 30052);
  TABSVariant memo;
  memo.SetBuffer("ab", 2, btMemo, CopyMode::Copy);
  try {
    memo.GetAsVariant();
    ADD_FAILURE();
  } catch (const EABSException& error) {
    EXPECT_EQ(error.Message(), "Unsupported Variant Type MEMO - Native error: 30114");
  }
}

// ---- stream form ----

Bytes Saved(const TABSVariant& value) {
  TABSMemoryStream stream;
  value.SaveToStream(stream);
  // The bytes are copied out because the stream and its memory end with this function.
  return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

std::unique_ptr<TABSMemoryStream> StreamOf(const Bytes& bytes) {
  auto stream = std::make_unique<TABSMemoryStream>();
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Writing leaves the position at the end; without the reset, a load would find nothing to read.
  stream->SetPosition(0);
  return stream;
}

// The layout is a type byte, a null flag (FF for null, 00 otherwise), a four-byte size with the
// low byte first, then the data. A null ends after the flag, so it takes two bytes, while the
// INTEGER 1 takes 1 + 1 + 4 + 4 = 10.
TEST(TABSVariantStreamTest, TheStoredForm) {
  TABSVariant null_integer(btInteger);
  EXPECT_EQ(Saved(null_integer), (Bytes{0x07, 0xFF}));
  TABSVariant one;
  one.SetAsInt32(1);
  EXPECT_EQ(Saved(one), (Bytes{0x07, 0x00, 0x04, 0, 0, 0, 0x01, 0, 0, 0}));
  TABSVariant text;
  text.SetAsString("ab");
  EXPECT_EQ(Saved(text), (Bytes{0x03, 0x00, 0x03, 0, 0, 0, 'a', 'b', 0}));
}

TEST(TABSVariantStreamTest, EveryTypeRoundTrips) {
  // The bytes are set raw and must come back unchanged, with no tidying on the way. Text rows
  // carry their terminator, two bytes for wide text, while MEMO, WIDEMEMO and the binary types
  // have none.
  std::vector<std::pair<TABSBaseType, Bytes>> values = {
      {btChar, {'a', 0}},           {btWideChar, {'a', 0, 0, 0}},   {btString, {'x', 'y', 0}},
      {btWideString, {'x', 0, 0, 0}}, {btShortInt, {0xFF}},          {btSmallInt, {1, 2}},
      {btInteger, {1, 2, 3, 4}},    {btLargeInt, {1, 2, 3, 4, 5, 6, 7, 8}},
      {btByte, {200}},              {btWord, {1, 2}},               {btCardinal, {1, 2, 3, 4}},
      {btSingle, {0, 0, 0xC0, 0x3F}}, {btFloat, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {btExtended, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F}},
      {btDate, {1, 0, 0, 0}},       {btTime, {1, 0, 0, 0}},         {btDateTime, {1, 0, 0, 0, 2, 0, 0, 0}},
      {btBlob, {0, 1, 2}},          {btMemo, {'m'}},                {btWideMemo, {'w', 0}},
      {btLogical, {0xFF, 0xFF}},    {btCurrency, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {btBytes, {9, 9}},            {btVarBytes, {1}},
  };
  for (const auto& [type, bytes] : values) {
    SCOPED_TRACE(std::string(BaseTypeName(type)));
    TABSVariant value;
    value.SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), type, CopyMode::Copy);
    Bytes stored = Saved(value);
    auto stream = StreamOf(stored);
    // Starts with another type so that the load has to replace it with the stored one.
    TABSVariant loaded(btInteger);
    loaded.LoadFromStream(*stream);
    EXPECT_EQ(loaded.BaseType(), type);
    EXPECT_FALSE(loaded.IsNull());
    // ASSERT rather than EXPECT: it leaves the test on a size mismatch, so memcmp cannot read past
    // the shorter block.
    ASSERT_EQ(loaded.DataSize(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(std::memcmp(loaded.Data(), bytes.data(), bytes.size()), 0);

    TABSVariant null_value(type);
    auto null_stream = StreamOf(Saved(null_value));
    // The same variant still holds the value loaded above, so this also checks that loading a null
    // clears it.
    loaded.LoadFromStream(*null_stream);
    EXPECT_TRUE(loaded.IsNull());
    EXPECT_EQ(loaded.BaseType(), type);
  }
}

// The error number tells which part failed: 10183 the type, 10184 the null flag, 10185 the size,
// 10186 a missing terminator. A size is refused when it is zero or negative, exceeds what the
// stream has left, differs from a fixed-width type, or is odd for wide text.
TEST(TABSVariantStreamTest, DamagedInputIsRefused) {
  struct Case {
    const char* name;
    Bytes stored;
    int error;
  };
  // The huge size row claims 0x7FFFFFFF bytes with one byte present. The INTEGER of 8 bytes has
  // all its bytes in the stream and is still refused, because an INTEGER is four bytes wide.
  std::vector<Case> cases = {
      {"empty", {}, 10183},
      {"no flag", {0x07}, 10184},
      {"short size", {0x07, 0x00, 0x04, 0x00}, 10185},
      {"type above 24", {25, 0x00, 0x01, 0, 0, 0, 0}, 10183},
      {"size 0", {0x07, 0x00, 0, 0, 0, 0}, 10185},
      {"negative size", {0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 10185},
      {"size beyond the stream", {0x13, 0x00, 0x10, 0, 0, 0, 'a', 'b'}, 10185},
      {"huge size", {0x12, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}, 10185},
      {"INTEGER of 8 bytes", {0x07, 0x00, 0x08, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 10185},
      {"INTEGER of 2 bytes", {0x07, 0x00, 0x02, 0, 0, 0, 1, 2}, 10185},
      {"text without terminator", {0x03, 0x00, 0x02, 0, 0, 0, 'a', 'b'}, 10186},
      {"wide text of odd size", {0x04, 0x00, 0x03, 0, 0, 0, 'a', 0, 0}, 10185},
      {"wide text without terminator", {0x04, 0x00, 0x04, 0, 0, 0, 'a', 0, 'b', 0}, 10186},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = StreamOf(c.stored);
    TABSVariant value;
    // The value is non-null beforehand, so IsNull afterwards proves that the load cleared it. A
    // failed load thus loses the old value, whereas a failed ConvertTo keeps it.
    value.SetAsInt32(5);
    EXPECT_EQ(NativeErrorOf([&] { value.LoadFromStream(*stream); }), c.error);
    EXPECT_TRUE(value.IsNull()) << "nothing half-read is kept";
  }
  // A WIDECHAR needs two bytes per character, so size 3 fails; the message names both the type and
  // the size that was read.
  auto stream = StreamOf({0x02, 0x00, 0x03, 0, 0, 0, 'a', 0, 0});
  TABSVariant value;
  try {
    value.LoadFromStream(*stream);
    ADD_FAILURE();
  } catch (const EABSException& error) {
    EXPECT_EQ(error.Message(), "Invalid stored value: type 'WIDECHAR', size 3 - Native error: 10185");
  }
}

}  // namespace variant_test
}  // namespace roz
