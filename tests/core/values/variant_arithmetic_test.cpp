/*
 * Checks the arithmetic of TABSVariant, whose operators change the left operand in place and can
 * also change its type. Each test sets two variants, applies Add, Multiply, Divide or Negate, and
 * looks at the resulting value, type or error text. ErrorOf turns a raised error into a string, so
 * success and failure are compared the same way. Subtraction has no method of its own here: it is
 * a sum with a negated operand, which explains why unsigned sums and negations wrap while signed
 * 32-bit and 64-bit ones raise an error.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "engine/core/errors/exception.h"
#include "engine/core/values/variant.h"
#include "platform/os/errors.h"

namespace roz {
namespace variant_arithmetic_test {

// Returns "" when nothing was raised. A math error that reaches the caller without being turned
// into an engine error gets the prefix "math: ", so it cannot match an expected engine message.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EABSException& error) {
    return error.Message();
  } catch (const platform::EMathError& error) {
    return std::string("math: ") + error.what();
  }
  return "";
}

// A signed sum or product, or an unsigned product, past its width is an
// overflow, raised as an engine error naming the operation; an unsigned sum
// stays modular because subtraction is the sum with the modular negation.
TEST(ArithmeticTest, IntegerOverflowRaisesInsteadOfWrapping) {
  struct Case {
    const char* name;
    std::function<void(TABSVariant&, TABSVariant&)> set;
    bool multiply;
    // Either "" for success or the `overflow` pointer declared below.
    const char* error;
    int64_t result;  // read as a 64-bit integer when there is no error
  };
  // A marker compared by address further down, not by content. A row must therefore use this
  // variable; an equal literal written in its place need not have the same address.
  const char* overflow = "overflow";  // the operation's own error, below
  // The rows sit on both sides of a limit. 46340 squared is 2147395600, just below 2^31, and
  // -65536 * 32768 is exactly -2^31 and still fits. The unsigned sum 5 + 253 is 258, which wraps
  // to 2 in a byte, the answer to 5 - 3. A LARGEINT with a narrower operand is checked at 64 bits.
  const Case cases[] = {
      {"int32 max + 1", [](TABSVariant& a, TABSVariant& b) { a.SetAsInt32(INT32_MAX); b.SetAsInt32(1); }, false,
       overflow, 0},
      {"int32 min + -1", [](TABSVariant& a, TABSVariant& b) { a.SetAsInt32(INT32_MIN); b.SetAsInt32(-1); }, false,
       overflow, 0},
      {"int32 max + -1", [](TABSVariant& a, TABSVariant& b) { a.SetAsInt32(INT32_MAX); b.SetAsInt32(-1); }, false, "",
       INT32_MAX - 1},
      {"int32 min * -1", [](TABSVariant& a, TABSVariant& b) { a.SetAsInt32(INT32_MIN); b.SetAsInt32(-1); }, true,
       overflow, 0},
      {"int32 65536 * 65536", [](TABSVariant& a, TABSVariant& b) { a.SetAsInt32(65536); b.SetAsInt32(65536); }, true,
       overflow, 0},
      {"int32 46340 * 46340", [](TABSVariant& a, TABSVariant& b) { a.SetAsInt32(46340); b.SetAsInt32(46340); }, true,
       "", 2147395600},
      {"int32 -65536 * 32768", [](TABSVariant& a, TABSVariant& b) { a.SetAsInt32(-65536); b.SetAsInt32(32768); },
       true, "", INT32_MIN},
      {"int8 127 + 1", [](TABSVariant& a, TABSVariant& b) { a.SetAsInt8(127); b.SetAsInt8(1); }, false, overflow, 0},
      {"int8 -64 * 2", [](TABSVariant& a, TABSVariant& b) { a.SetAsInt8(-64); b.SetAsInt8(2); }, true, "", -128},
      {"int16 300 * 300", [](TABSVariant& a, TABSVariant& b) { a.SetAsInt16(300); b.SetAsInt16(300); }, true,
       overflow, 0},
      {"word 65535 * 65535", [](TABSVariant& a, TABSVariant& b) { a.SetAsUInt16(65535); b.SetAsUInt16(65535); },
       true, overflow, 0},
      {"byte 5 + 253 (5 - 3)", [](TABSVariant& a, TABSVariant& b) { a.SetAsUInt8(5); b.SetAsUInt8(253); }, false, "",
       2},
      {"cardinal max + 1", [](TABSVariant& a, TABSVariant& b) { a.SetAsUInt32(UINT32_MAX); b.SetAsUInt32(1); }, false,
       "", 0},
      {"cardinal 65536 * 65536",
       [](TABSVariant& a, TABSVariant& b) { a.SetAsUInt32(65536); b.SetAsUInt32(65536); }, true, overflow, 0},
      {"int64 max + 1", [](TABSVariant& a, TABSVariant& b) { a.SetAsInt64(INT64_MAX); b.SetAsInt64(1); }, false,
       overflow, 0},
      {"int64 max * max", [](TABSVariant& a, TABSVariant& b) { a.SetAsInt64(INT64_MAX); b.SetAsInt64(INT64_MAX); },
       true, overflow, 0},
      {"int64 min + max", [](TABSVariant& a, TABSVariant& b) { a.SetAsInt64(INT64_MIN); b.SetAsInt64(INT64_MAX); },
       false, "", -1},
      {"int64 max + int32 1", [](TABSVariant& a, TABSVariant& b) { a.SetAsInt64(INT64_MAX); b.SetAsInt32(1); },
       false, overflow, 0},
      {"int64 5 + int32 min", [](TABSVariant& a, TABSVariant& b) { a.SetAsInt64(5); b.SetAsInt32(INT32_MIN); },
       false, "", int64_t{INT32_MIN} + 5},
      {"int64 min + int16 -1", [](TABSVariant& a, TABSVariant& b) { a.SetAsInt64(INT64_MIN); b.SetAsInt16(-1); },
       false, overflow, 0},
      {"date day + huge", [](TABSVariant& a, TABSVariant& b) { a.SetAsDateValue(INT32_MAX); b.SetAsDateValue(1); },
       false, overflow, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TABSVariant a;
    TABSVariant b;
    c.set(a, b);
    // Read before the operation, because the type of `a` could change with it; a sum that fits
    // must keep the left operand's type.
    const TABSBaseType type = a.BaseType();
    // The marker is replaced by the message of the operation that ran: 30831 for a product, 30830
    // for a sum.
    const std::string expected =
        c.error != overflow ? c.error
        : c.multiply        ? "Multiplication error: Integer overflow - Native error: 30831"
                            : "Addition error: Integer overflow - Native error: 30830";
    EXPECT_EQ(ErrorOf([&] { c.multiply ? a.Multiply(b) : a.Add(b); }), expected);
    // After an error the value of `a` is left unchecked.
    if (*c.error == 0) {
      EXPECT_EQ(a.BaseType(), type);
      EXPECT_EQ(a.GetAsInt64(), c.result);
    }
  }
}

// Integer quotients are truncated toward zero, so -7 / 2 is -3. INT32_MIN / -1 would be
// 2147483648, one more than an INTEGER holds, and raises an error. Division by zero and overflow
// share the code 30128 and differ only in their text.
TEST(ArithmeticTest, Division) {
  struct Case {
    int32_t a;
    int32_t b;
    int32_t quotient;
    const char* error;
  };
  const Case cases[] = {
      {7, 2, 3, ""},
      {-7, 2, -3, ""},
      {7, 0, 0, "Division error: Division by zero - Native error: 30128"},
      {INT32_MIN, -1, 0, "Division error: Integer overflow - Native error: 30128"},
  };
  for (const Case& c : cases) {
    TABSVariant a;
    TABSVariant b;
    a.SetAsInt32(c.a);
    b.SetAsInt32(c.b);
    EXPECT_EQ(ErrorOf([&] { a.Divide(b); }), c.error) << c.a << " / " << c.b;
    if (*c.error == '\0') {
      EXPECT_EQ(a.GetAsInt32(), c.quotient);
    }
  }
  TABSVariant s;
  TABSVariant m1;
  // The narrow types behave differently from INTEGER here: -128 / -1 is 128, whose low byte read
  // as signed is -128 again, and no error is raised.
  s.SetAsInt8(-128);
  m1.SetAsInt8(-1);
  s.Divide(m1);
  EXPECT_EQ(s.GetAsInt8(), -128) << "the quotient is cut to the width";

  TABSVariant l;
  TABSVariant lm;
  l.SetAsInt64(INT64_MIN);
  lm.SetAsInt64(-1);
  EXPECT_EQ(ErrorOf([&] { l.Divide(lm); }), "Division error: Integer overflow - Native error: 30128");

  TABSVariant u;
  TABSVariant u2;
  // The value is above 2^31. Read as signed it would be -294967296, and half of that is not the
  // expected quotient.
  u.SetAsUInt32(4000000000u);
  u2.SetAsUInt32(2);
  u.Divide(u2);
  EXPECT_EQ(u.GetAsUInt32(), 2000000000u) << "unsigned division";
}

// Floating-point failures must be raised and not stored as infinity or NaN. An infinity that was
// already an operand is a legal value and passes through.
TEST(ArithmeticTest, FloatingPointFailures) {
  TABSVariant a;
  TABSVariant b;
  a.SetAsDouble(1.0);
  b.SetAsDouble(0.0);
  EXPECT_EQ(ErrorOf([&] { a.Divide(b); }), "Division error: Floating point division by zero - Native error: 30128");
  // 0 / 0 has no defined quotient and is reported as invalid, unlike 1 / 0 above.
  a.SetAsDouble(0.0);
  EXPECT_EQ(ErrorOf([&] { a.Divide(b); }), "Division error: Invalid floating point operation - Native error: 30128");
  a.SetAsDouble(DBL_MAX);
  b.SetAsDouble(10.0);
  EXPECT_EQ(ErrorOf([&] { a.Multiply(b); }), "Multiplication error: Floating point overflow - Native error: 30831");
  a.SetAsDouble(DBL_MAX);
  b.SetAsDouble(DBL_MAX);
  EXPECT_EQ(ErrorOf([&] { a.Add(b); }), "Addition error: Floating point overflow - Native error: 30830");
  // An infinity met is no overflow: it stays.
  a.SetAsDouble(std::numeric_limits<double>::infinity());
  b.SetAsDouble(1.0);
  EXPECT_EQ(ErrorOf([&] { a.Add(b); }), "");
  EXPECT_EQ(a.GetAsDouble(), std::numeric_limits<double>::infinity());
  // `a` still holds positive infinity from the sum before, and the sum of opposite infinities is
  // invalid.
  b.SetAsDouble(-std::numeric_limits<double>::infinity());
  EXPECT_EQ(ErrorOf([&] { a.Add(b); }), "Addition error: Invalid floating point operation - Native error: 30830");
  a.SetAsDouble(DBL_MAX);
  // Dividing by 0.5 doubles DBL_MAX, so a quotient can overflow as well; the code stays that of
  // division.
  b.SetAsDouble(0.5);
  EXPECT_EQ(ErrorOf([&] { a.Divide(b); }), "Division error: Floating point overflow - Native error: 30128");

  TABSVariant single;
  TABSVariant factor;
  // Twice FLT_MAX fits easily into a double, so the error shows that the limit of the SINGLE type
  // is applied.
  single.SetAsSingle(FLT_MAX);
  factor.SetAsSingle(2.0f);
  EXPECT_EQ(ErrorOf([&] { single.Multiply(factor); }), "Multiplication error: Floating point overflow - Native error: 30831")
      << "in SINGLE precision";

  a.SetAsDouble(7.0);
  b.SetAsDouble(2.0);
  a.Divide(b);
  EXPECT_EQ(a.GetAsDouble(), 3.5);
}

// A null operand usually makes the result null. Text in a sum is the exception, on either side:
// null counts as nothing to append.
TEST(ArithmeticTest, NullOperands) {
  TABSVariant five;
  five.SetAsInt32(5);
  // This null carries a text type. Adding to it takes over the other operand, type included, so
  // the result is an INTEGER and not the text "5".
  TABSVariant null_text(btString);
  null_text.Add(five);
  EXPECT_EQ(null_text.BaseType(), btInteger) << "a copy of the other";
  EXPECT_EQ(null_text.GetAsInt32(), 5);

  TABSVariant null_value(btDate);
  TABSVariant integer;
  integer.SetAsInt32(5);
  // The left operand becomes null but keeps its own type and does not take on DATE.
  integer.Add(null_value);
  EXPECT_TRUE(integer.IsNull());
  EXPECT_EQ(integer.BaseType(), btInteger);

  TABSVariant text;
  text.SetAsString("ab");
  text.Add(null_value);
  EXPECT_EQ(text.GetAsString(), "ab");
  // Null is dealt with before the operand types: a text multiplied by null becomes null, while a
  // text multiplied by another text raises 30126.
  text.Multiply(null_value);
  EXPECT_TRUE(text.IsNull());

  // Compare the null text above: a null number stays null when 5 is added to it.
  TABSVariant null_integer(btInteger);
  null_integer.Add(five);
  EXPECT_TRUE(null_integer.IsNull());
  null_integer.Divide(five);
  EXPECT_TRUE(null_integer.IsNull());
}

// The type of a sum does not depend on the order of the operands: text on either side means
// concatenation, and a date on the right turns an integer sum into a date.
TEST(ArithmeticTest, ConcatenationAndTypes) {
  TABSVariant ab;
  TABSVariant one;
  ab.SetAsString("ab");
  one.SetAsInt32(1);
  ab.Add(one);
  EXPECT_EQ(ab.BaseType(), btString);
  EXPECT_EQ(ab.GetAsString(), "ab1");

  TABSVariant left;
  TABSVariant text;
  left.SetAsInt32(1);
  text.SetAsString("ab");
  left.Add(text);
  EXPECT_EQ(left.BaseType(), btString);
  EXPECT_EQ(left.GetAsString(), "1ab");

  TABSVariant memo;
  TABSVariant cd;
  // The 2 bytes of a MEMO come without a terminator, so the join has to use the stored length. The
  // result is a STRING.
  memo.SetBuffer("ab", 2, btMemo, CopyMode::Copy);
  cd.SetAsString("cd");
  memo.Add(cd);
  EXPECT_EQ(memo.BaseType(), btString);
  EXPECT_EQ(memo.GetAsString(), "abcd");

  TABSVariant x;
  TABSVariant memo2;
  x.SetAsString("x");
  memo2.SetBuffer("yz", 2, btMemo, CopyMode::Copy);
  x.Add(memo2);
  EXPECT_EQ(x.GetAsString(), "xyz");

  TABSVariant wide;
  wide.SetAsWideString(u"中");
  wide.Add(one);
  EXPECT_EQ(wide.GetAsWideString(), u"中1");

  TABSVariant day;
  TABSVariant date;
  day.SetAsInt32(1);
  // An integer added to a date counts days: 1 + 730120 = 730121.
  date.SetAsDateValue(730120);
  day.Add(date);
  EXPECT_EQ(day.BaseType(), btDate);
  EXPECT_EQ(day.GetAsDateValue(), 730121);
}

TEST(ArithmeticTest, DateTimeAndLogical) {
  TABSVariant a;
  TABSVariant b;
  // 14 hours and 11 hours make 25. The full day is carried into the day number, 10 + 1 + 1 = 12,
  // and one hour remains.
  a.SetAsTimeStampValue({10, 14 * 3600000});
  b.SetAsTimeStampValue({1, 11 * 3600000});
  a.Add(b);
  EXPECT_EQ(a.GetAsTimeStampValue(), (TABSTimeStamp{12, 3600000}));

  a.SetAsTimeStampValue({3, -5});
  b.SetAsTimeStampValue({1, -7});
  a.Add(b);
  EXPECT_EQ(a.GetAsTimeStampValue(), (TABSTimeStamp{4, -12})) << "negative milliseconds stay";

  // Day and milliseconds are divided separately: 8 / 2 = 4 and 6 / 3 = 2.
  a.SetAsTimeStampValue({8, 6});
  b.SetAsTimeStampValue({2, 3});
  a.Divide(b);
  EXPECT_EQ(a.GetAsTimeStampValue(), (TABSTimeStamp{4, 2}));

  TABSVariant yes;
  TABSVariant no;
  // True is stored as -1. With a logical or, -1 "times" 0 stays -1, and 0 "divided" by 0 is 0
  // without a division error.
  yes.SetAsBoolean(-1);
  no.SetAsBoolean(0);
  yes.Multiply(no);
  EXPECT_EQ(yes.GetAsBoolean(), -1) << "every operator is a logical or";
  // The same object serves as both operands, so the operator must cope with its argument being the
  // value it changes.
  no.Divide(no);
  EXPECT_EQ(no.GetAsBoolean(), 0);
}

// Unsigned and narrow signed types wrap on negation; INTEGER, LARGEINT and DATE raise 30832 for
// their smallest value. A byte 1 becomes 255, since 1 + 255 is 0 modulo 256, which is what makes
// subtraction by addition work.
TEST(ArithmeticTest, Negation) {
  TABSVariant byte;
  byte.SetAsUInt8(1);
  byte.Negate();
  EXPECT_EQ(byte.GetAsUInt8(), 255);

  TABSVariant word;
  word.SetAsUInt16(1);
  word.Negate();
  EXPECT_EQ(word.GetAsUInt16(), 65535);

  TABSVariant small;
  // The exact result 32768 does not fit, and cut to 16 bits it is -32768 again, with no error
  // raised.
  small.SetAsInt16(INT16_MIN);
  small.Negate();
  EXPECT_EQ(small.GetAsInt16(), INT16_MIN);

  TABSVariant logical;
  // For a LOGICAL, negation is a logical not and no change of sign, so applying it twice gives the
  // first value back.
  logical.SetAsBoolean(0);
  logical.Negate();
  EXPECT_EQ(logical.GetAsBoolean(), -1);
  logical.Negate();
  EXPECT_EQ(logical.GetAsBoolean(), 0);

  TABSVariant money;
  money.SetAsCurrency(2.5);
  money.Negate();
  EXPECT_EQ(money.GetAsCurrency(), -2.5);

  TABSVariant integer;
  integer.SetAsInt32(INT32_MIN);
  EXPECT_EQ(ErrorOf([&] { integer.Negate(); }), "Negation error: Integer overflow - Native error: 30832");
  TABSVariant large;
  large.SetAsInt64(INT64_MIN);
  EXPECT_EQ(ErrorOf([&] { large.Negate(); }), "Negation error: Integer overflow - Native error: 30832");
  TABSVariant date;
  // A DATE is a 32-bit day number and has the same limit as an INTEGER.
  date.SetAsDateValue(INT32_MIN);
  EXPECT_EQ(ErrorOf([&] { date.Negate(); }), "Negation error: Integer overflow - Native error: 30832");

  TABSVariant text;
  text.SetAsString("a");
  EXPECT_EQ(ErrorOf([&] { text.Negate(); }), "Cannot invert value with not numeric type 'STRING' - Native error: 30123");
  TABSVariant null_text(btString);
  null_text.Negate();  // a null value stays null, whatever its type
  EXPECT_TRUE(null_text.IsNull());
}

// Each operator has its own code for operands that are not numeric: 30124 for '+', 30126 for '*'
// and 30127 for '/'. Two texts may be added but neither multiplied nor divided.
TEST(ArithmeticTest, OperatorErrors) {
  TABSVariant a;
  TABSVariant b;
  a.SetAsString("a");
  b.SetAsString("b");
  EXPECT_EQ(ErrorOf([&] { a.Multiply(b); }), "Not numeric argument in numeric operator '*' - Native error: 30126");
  EXPECT_EQ(ErrorOf([&] { a.Divide(b); }), "Not numeric argument in numeric operator '/' - Native error: 30127");
  TABSVariant blob;
  TABSVariant one;
  // BLOB bytes are not treated as text, so '+' does not concatenate them.
  blob.SetBuffer("x", 1, btBlob, CopyMode::Copy);
  one.SetAsInt32(1);
  EXPECT_EQ(ErrorOf([&] { blob.Add(one); }), "Not numeric argument in numeric operator '+' - Native error: 30124");
  // A conversion error passes from Divide unchanged.
  TABSVariant date;
  TABSVariant text;
  date.SetAsDateValue(5);
  text.SetAsString("x");
  text.Add(date);  // a text with a date concatenates
  // Only the first character is compared, which leaves the text form of the date open.
  EXPECT_EQ(text.GetAsString().substr(0, 1), "x");
  TABSVariant logical;
  logical.SetAsBoolean(-1);
  EXPECT_EQ(ErrorOf([&] { date.Divide(logical); }), "Not numeric argument in numeric operator '/' - Native error: 30127");
}

// With CopyMode::Borrow the variant uses the caller's memory directly. An operation that changes
// the value must put its result elsewhere, or it would overwrite `stored`.
TEST(ArithmeticTest, ABorrowedBlockIsNeverWritten) {
  int32_t stored = 1;
  TABSVariant value;
  value.SetBuffer(&stored, 4, btInteger, CopyMode::Borrow);
  TABSVariant two;
  two.SetAsInt32(2);
  value.Add(two);
  EXPECT_EQ(value.GetAsInt32(), 3);
  EXPECT_EQ(stored, 1);
  // Borrowed anew, because after the sum the value no longer lies in `stored`.
  value.SetBuffer(&stored, 4, btInteger, CopyMode::Borrow);
  value.Negate();
  EXPECT_EQ(value.GetAsInt32(), -1);
  EXPECT_EQ(stored, 1);
  // Nor that of a running 64-bit sum or a FLOAT.
  int64_t large = 10;
  // Add and Negate were checked on a 4-byte INTEGER; the 8-byte types follow because their sums
  // have to leave the borrowed block alone too.
  value.SetBuffer(&large, 8, btLargeInt, CopyMode::Borrow);
  value.Add(two);
  EXPECT_EQ(value.GetAsInt64(), 12);
  EXPECT_EQ(large, 10);
  double real = 0.5;
  TABSVariant quarter;
  quarter.SetAsDouble(0.25);
  value.SetBuffer(&real, 8, btFloat, CopyMode::Borrow);
  value.Add(quarter);
  EXPECT_EQ(value.GetAsDouble(), 0.75);
  EXPECT_EQ(real, 0.5);
}

}  // namespace variant_arithmetic_test
}  // namespace roz
