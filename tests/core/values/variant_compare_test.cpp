/*
 * Checks value comparison at two levels: TABSVariant::Compare, driven by tables of Case rows
 * through RunCases, and the free functions CompareTypedValues and CompareTypedValuesSigned, called
 * on raw pointer, size, type and null-flag operands. A row holds recipes rather than finished
 * variants; RunCases builds both sides from them and compares once in folded and once in raw form.
 * Failures are matched by native error number, and in two places by the full message.
 */
#include "engine/core/values/variant_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/values/variant.h"
#include "platform/text/code_page.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace variant_compare_test {

using platform::CaseSensitivity;
using test::NativeErrorOf;

// A value built by a setter, typed first when asked.
struct Value {
  // With btUnknown the variant adopts whatever type the setter brings; with a concrete type the
  // setter has to convert into it.
  TABSBaseType type = btUnknown;
  std::function<void(TABSVariant&)> set;
};

Value Int(int32_t v) { return {btUnknown, [v](TABSVariant& x) { x.SetAsInt32(v); }}; }
Value Str(std::string v) { return {btUnknown, [v](TABSVariant& x) { x.SetAsString(v); }}; }
Value Wide(std::u16string v) { return {btUnknown, [v](TABSVariant& x) { x.SetAsWideString(v); }}; }
Value Dbl(double v) { return {btUnknown, [v](TABSVariant& x) { x.SetAsDouble(v); }}; }
// The setter does nothing, so the variant stays null but keeps its type.
Value Null(TABSBaseType type) { return {type, [](TABSVariant&) {}}; }
// Only the setter of the inner value is kept, its type is dropped. As(btCardinal, Int(-1))
// therefore starts as a CARDINAL and SetAsInt32 converts -1 into it.
Value As(TABSBaseType type, Value value) { return {type, value.set}; }
// The explicit size lets bytes contain zeros and lack a terminator, and no conversion takes place
// because SetBuffer names the type itself.
Value Raw(TABSBaseType type, std::string bytes) {
  return {btUnknown, [type, bytes](TABSVariant& x) {
            x.SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), type, CopyMode::Copy);
          }};
}

// Expected codes are 0 for equal, 1 when a sorts before b and 2 when it sorts after. The raw form
// tells nulls apart: 3 when only a is null, 4 when only b is, 5 when both are. Folding turns these
// into 1, 2 and 0.
struct Case {
  const char* name;
  Value a;
  Value b;
  int folded;  // through Compare without raw results
  int raw = -1;  // -1: the same as folded
  CaseSensitivity sensitivity = CaseSensitivity::Sensitive;
  PrefixMatch prefix = PrefixMatch::No;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The type has to be in place before the setter runs, otherwise the setter would choose it and
    // the As rows would test no conversion.
    TABSVariant a(c.a.type);
    TABSVariant b(c.b.type);
    c.a.set(a);
    c.b.set(b);
    EXPECT_EQ(a.Compare(b, CompareResultForm::Folded, c.sensitivity, c.prefix), c.folded);
    EXPECT_EQ(a.Compare(b, CompareResultForm::Raw, c.sensitivity, c.prefix), c.raw < 0 ? c.folded : c.raw);
  }
}

// Null sorts before a value. Two nulls, or a null and a BLOB, compare without error even where the
// types have no comparison, because nulls are settled first.
TEST(CompareTest, Nulls) {
  RunCases({
      {"null with null", Null(btInteger), Null(btInteger), 0, 5},
      {"null with 1", Null(btInteger), Int(1), 1, 3},
      {"1 with null", Int(1), Null(btInteger), 2, 4},
      {"nulls of types without a comparison", Null(btBlob), Null(btMemo), 0, 5},
      {"null with a BLOB", Null(btInteger), Raw(btBlob, "ab"), 1, 3},
  });
}

// Text order is not byte order: "abc" comes before "ABC" although 'a' is 0x61 and 'A' is 0x41.
// With PrefixMatch::Yes the first text is cut to the length of the second, so "abcdef" equals
// "abc", while "ab" is still less than "abc".
TEST(CompareTest, Texts) {
  std::string zhong = platform::Utf8ToEngine("中");
  std::string zhongwen = platform::Utf8ToEngine("中文");
  // In the boundary row a cut after three bytes would split the second double-byte character.
  // Cutting back to the whole character leaves 中 against 中a, hence 1. INTEGER 2 against "10" gives
  // 2 because '2' follows '1' as text; as numbers the result would be 1.
  RunCases({
      {"case matters", Str("abc"), Str("ABC"), 1},
      {"unless ignored", Str("abc"), Str("ABC"), 0, -1, CaseSensitivity::Insensitive},
      {"prefix", Str("abcdef"), Str("abc"), 0, -1, CaseSensitivity::Sensitive, PrefixMatch::Yes},
      {"no prefix", Str("abcdef"), Str("abc"), 2},
      {"shorter first under prefix", Str("ab"), Str("abc"), 1, -1, CaseSensitivity::Sensitive, PrefixMatch::Yes},
      {"prefix and case", Str("ABCdef"), Str("abc"), 0, -1, CaseSensitivity::Insensitive, PrefixMatch::Yes},
      {"prefix against a null other compares whole", Str("abc"), Null(btString), 2, 4,
       CaseSensitivity::Sensitive, PrefixMatch::Yes},
      {"prefix cut at a character boundary", Str(zhongwen), Str(zhong + "a"), 1, -1, CaseSensitivity::Sensitive,
       PrefixMatch::Yes},
      {"double-byte prefix", Str(zhongwen), Str(zhong), 0, -1, CaseSensitivity::Sensitive, PrefixMatch::Yes},
      {"wide texts", Wide(u"b"), Wide(u"a"), 2},
      {"wide prefix", Wide(u"abcd"), Wide(u"ab"), 0, -1, CaseSensitivity::Sensitive, PrefixMatch::Yes},
      {"wide with 8-bit meets as wide", Wide(u"中文"), Str(zhongwen), 0},
      {"CHAR with STRING", As(btChar, Str("x")), Str("x"), 0},
      {"INTEGER 2 against '10' compares as text", Int(2), Str("10"), 2},
      {"MEMO with MEMO compares as CHAR", Raw(btMemo, "abd"), Raw(btMemo, "abc"), 2},
      {"MEMO with STRING", Raw(btMemo, "abc"), Str("abc"), 0},
      {"WIDEMEMO with WIDEMEMO", Raw(btWideMemo, std::string("a\0b\0", 4)), Raw(btWideMemo, std::string("a\0", 2)),
       2},
  });
}

// Mixed operands are converted to a common type first, which can change the order. SHORTINT -1
// becomes 65535 in WORD and so exceeds 1, just as -1 stored in a CARDINAL becomes 4294967295.
TEST(CompareTest, NumbersDatesAndLogicals) {
  double nan = std::nan("");
  // A LOGICAL is compared by truth, not by stored number: 1 equals the bytes FF FF, and 2 counts
  // as true. NaN against 1 gives 0, so an equal result does not prove that two FLOAT values are
  // the same.
  RunCases({
      {"integers", Int(-1), Int(1), 1},
      {"CARDINAL is unsigned", As(btCardinal, Int(-1)), As(btCardinal, Int(1)), 2},
      {"SHORTINT with WORD meets in WORD", As(btShortInt, Int(-1)), As(btWord, Int(1)), 2},
      {"FLOAT with INTEGER", Dbl(2.5), Int(2), 2},
      {"SINGLE", As(btSingle, Dbl(0.5)), As(btSingle, Dbl(0.25)), 2},
      {"EXTENDED", As(btExtended, Dbl(0.5)), As(btExtended, Dbl(0.75)), 1},
      {"CURRENCY with FLOAT", As(btCurrency, Dbl(1)), Dbl(1), 0},
      {"NaN counts as equal", Dbl(nan), Dbl(1), 0},
      {"LARGEINT", As(btLargeInt, Int(5)), As(btLargeInt, Int(-5)), 2},
      {"DATE with its ISO text", As(btDate, Str("2000-01-01")), Str("2000-01-01"), 0},
      {"text with a DATE", Str("2000-01-02"), As(btDate, Str("2000-01-01")), 2},
      {"DATETIME by day, then time", As(btDateTime, Str("2000-01-01 10:00:00")),
       As(btDateTime, Str("2000-01-01 09:00:00")), 2},
      {"DATE with TIME meets in DATETIME", As(btDate, Int(5)), As(btTime, Int(5)), 2},
      {"LOGICAL 1 and -1", As(btLogical, Int(1)), Raw(btLogical, std::string("\xFF\xFF", 2)), 0},
      {"false before true", Raw(btLogical, std::string("\0\0", 2)), Raw(btLogical, std::string("\x02\0", 2)), 1},
  });
}

// Two refusals are kept apart: 30044 when the operands have no common type, 30047 when they share
// a type that has no comparison, such as BLOB with BLOB.
TEST(CompareTest, Errors) {
  TABSVariant blob;
  blob.SetBuffer("ab", 2, btBlob, CopyMode::Copy);
  TABSVariant integer;
  integer.SetAsInt32(1);
  TABSVariant memo;
  memo.SetBuffer("1", 1, btMemo, CopyMode::Copy);
  // Gives the native error number of the comparison, or 0 when nothing is raised.
  auto compare = [](const TABSVariant& a, const TABSVariant& b) {
    return NativeErrorOf([&] { a.Compare(b, CompareResultForm::Folded, CaseSensitivity::Sensitive, PrefixMatch::No); });
  };
  EXPECT_EQ(compare(blob, integer), 30044);
  EXPECT_EQ(compare(memo, integer), 30044);
  EXPECT_EQ(compare(blob, blob), 30047);
  TABSVariant varbytes;
  varbytes.SetBuffer("ab", 2, btVarBytes, CopyMode::Copy);
  EXPECT_EQ(compare(varbytes, varbytes), 30047);
  // "abc" does not read as a DATE, so a conversion attempt would raise 30051. Getting 0 shows that
  // the null is noticed before any cast.
  TABSVariant text;
  text.SetAsString("abc");
  TABSVariant null_date(btDate);
  EXPECT_EQ(compare(text, null_date), 0) << "a null other is settled before the types";

  try {
    CompareTypedValues({"ab", 2, btBlob, false}, {"1", 1, btString, false}, -1, CaseSensitivity::Sensitive);
    // Reached only when nothing was raised; without it a missing exception would let the test
    // pass.
    ADD_FAILURE();
  } catch (const EABSException& error) {
    EXPECT_EQ(error.Message(), "Cannot compare Incompatible DataTypes: 'BLOB' and 'STRING' - Native error: 30044");
  }
  try {
    CompareTypedValues({"ab", 2, btBlob, false}, {"ab", 2, btBlob, false}, -1, CaseSensitivity::Sensitive);
    ADD_FAILURE();
  } catch (const EABSException& error) {
    EXPECT_EQ(error.Message(), "Unknown DataType: 'BLOB' - Native error: 30047");
  }
  // A null pointer whose null flag is false is refused instead of being read.
  EXPECT_EQ(NativeErrorOf([] {
              CompareTypedValues({nullptr, 4, btInteger, false}, {"abcd", 4, btInteger, false}, -1,
                                 CaseSensitivity::Sensitive);
            }),
            30140);
  // A text that does not read as the common type is a cast error.
  EXPECT_EQ(NativeErrorOf([] {
              int32_t day = 5;
              CompareTypedValues({"abc", -1, btString, false}, {&day, 4, btDate, false}, -1,
                                 CaseSensitivity::Sensitive);
            }),
            30051);
}

TEST(CompareTest, RawOperandsEndAtTheirSize) {
  // A MEMO has no terminator: its bytes end where its size says.
  const char memo[] = {'a', 'b', 'c', 'x'};
  // The 'x' after the three counted bytes exposes an overread: the text would become "abcx" and no
  // longer equal "abc".
  EXPECT_EQ(CompareTypedValues({memo, 3, btMemo, false}, {"abc", -1, btString, false}, -1,
                               CaseSensitivity::Sensitive),
            kCompareEqual);
  // A STRING without its terminator stops at its size too.
  EXPECT_EQ(CompareTypedValues({memo, 2, btString, false}, {"ab", 3, btString, false}, -1,
                               CaseSensitivity::Sensitive),
            kCompareEqual);
  // A fixed-width operand shorter than its type is refused.
  int16_t small = 1;
  // Reading a full INTEGER here would take four bytes from a two-byte variable.
  EXPECT_EQ(NativeErrorOf([&] {
              CompareTypedValues({&small, 2, btInteger, false}, {&small, 2, btInteger, false}, -1,
                                 CaseSensitivity::Sensitive);
            }),
            30140);
}

// The signed form gives -1, 0 or 1 in place of the codes 1, 0 and 2, as a sort expects. A null
// comes before 1, and two nulls are equal.
TEST(CompareTest, SignedResultsSortNullsFirst) {
  int32_t one = 1;
  int32_t two = 2;
  TypedValueRef a{&one, 4, btInteger, false};
  TypedValueRef b{&two, 4, btInteger, false};
  // With the null flag set, a null pointer and size 0 are accepted.
  TypedValueRef null{nullptr, 0, btInteger, true};
  auto s = CaseSensitivity::Sensitive;
  EXPECT_EQ(CompareTypedValuesSigned(a, b, -1, s), -1);
  EXPECT_EQ(CompareTypedValuesSigned(b, a, -1, s), 1);
  EXPECT_EQ(CompareTypedValuesSigned(a, a, -1, s), 0);
  EXPECT_EQ(CompareTypedValuesSigned(null, a, -1, s), -1);
  EXPECT_EQ(CompareTypedValuesSigned(a, null, -1, s), 1);
  EXPECT_EQ(CompareTypedValuesSigned(null, null, -1, s), 0);
}

}  // namespace variant_compare_test
}  // namespace roz
