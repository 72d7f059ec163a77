// The date functions through the parser: the clock, TODATE and TOSTRING
// with their formats, EXTRACT's parts, and the NULL forms.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/function_nodes.h"
#include "platform/text/date_time.h"
#include "tests/sql/expressions/function_eval.h"

namespace roz::test {
namespace date_functions_test {

// Each pair holds an expression and its declared type with size, then the kind and text of its
// value. The size comes from the format and not from the value or the length of the format text:
// 'HH24:NN:SS' has ten characters but yields STRING(8), and a NULL with 'yyyy' is still STRING(4).
// TODATE takes its type from the format in the same way, so a NULL argument still gives a typed
// NULL.
TEST(DateFunctionTest, ToStringAndToDate) {
  ExpectTyped({
      {"TOSTRING(DATE '2024-03-05', 'yyyy-mm-dd')", "STRING(10) STRING:2024-03-05"},
      {"TOSTRING(DATE '2024-03-05', 'DD.MM.YYYY')", "STRING(10) STRING:05.03.2024"},
      {"TOSTRING(TIME '10:20:30', 'HH24:NN:SS')", "STRING(8) STRING:10:20:30"},
      {"TOSTRING(NULL, 'yyyy')", "STRING(4) NULL:STRING"},
      {"TODATE('05.03.2024', 'DD.MM.YYYY')", "DATE(0) DATE:2024-03-05"},
      {"TODATE('2024-03-05 10:20', 'YYYY-MM-DD HH24:NN')", "DATETIME(0) DATETIME:2024-03-05 10:20:00.000"},
      {"TODATE('12:30', 'HH24:NN')", "TIME(0) TIME:12:30:00.000"},
      // The value always has the type the format declares: a midnight
      // stays a TIME or a DATETIME.
      {"TODATE('00:00', 'HH24:NN')", "TIME(0) TIME:00:00:00.000"},
      {"TODATE('2024-03-05 00:00', 'YYYY-MM-DD HH24:NN')", "DATETIME(0) DATETIME:2024-03-05 00:00:00.000"},
      {"TODATE(NULL, 'HH24:NN')", "TIME(0) NULL:TIME"},
      {"TODATE(NULL, 'DD.MM.YYYY')", "DATE(0) NULL:DATE"},
      {"TODATE('05.03.2024', 'DD.MM.YYYY') + 1", "DATE(0) DATE:2024-03-06"},
  });
  // Eval hands a failure back as text, so an error is compared like a value. The text after
  // "convert" comes from the integer conversion of 'x'.
  EXPECT_EQ(Eval("TODATE('x', 'DD')"), "convert 'x' is not a valid integer value");
}

TEST(DateFunctionTest, ExtractParts) {
  RowOperator row;
  TABSVariant stamp;
  // The second part is the time in milliseconds of the day: 10:20:30 is 37230 seconds, so
  // 37230000.
  stamp.SetAsTimeStampValue({DateTimeToDate(platform::EncodeDate(2024, 3, 5)), ((10 * 60 + 20) * 60 + 30) * 1000});
  row.Add("stamp", atDateTime, 0, &stamp);
  // No value is passed for this field, so EXTRACT has to answer with a NULL that is still typed
  // WORD.
  row.Add("never", atDate, 0);
  ExpectTyped({
      {"EXTRACT(YEAR FROM stamp)", "WORD(0) WORD:2024"},
      {"EXTRACT(MONTH FROM stamp)", "WORD(0) WORD:3"},
      {"EXTRACT(DAY FROM stamp)", "WORD(0) WORD:5"},
      {"EXTRACT(HOUR FROM stamp)", "WORD(0) WORD:10"},
      {"EXTRACT(MINUTE FROM stamp)", "WORD(0) WORD:20"},
      {"EXTRACT(SECOND FROM stamp)", "WORD(0) WORD:30"},
      {"EXTRACT(HOUR FROM never)", "WORD(0) NULL:WORD"},
      {"EXTRACT(YEAR FROM NULL)", "WORD(0) NULL:WORD"},
  }, &row);
  // These run on literals alone and need no row.
  ExpectEval({
      {"EXTRACT(MONTH FROM DATE '2024-12-31')", "WORD:12"},
      {"EXTRACT(MINUTE FROM TIME '23:59:58')", "WORD:59"},
      // A date has no time of day.
      {"EXTRACT(HOUR FROM DATE '2024-12-31')", "WORD:0"},
  });
}

// The declared sizes are the widest text a token can give, not the length of this one result. 'MM
// M RM' is 2 + 1 + 2 + 1 + 4 = 10, as the Roman month can be VIII, while the value here has eight
// bytes. 'MONTH/MON' is 6 + 1 + 6 = 13, since the longest Chinese month name has three characters
// of two bytes each.
TEST(DateFunctionTest, FormatTokens) {
  // 2024-03-05 was a Tuesday (day 2 of the week from Monday), the 65th
  // day of the year. Sizes count bytes of the engine code page.
  ExpectTyped({
      {"TOSTRING(TIMESTAMP '2024-03-05 13:04:05', 'YYYY YY YEAR Q')", "STRING(14) STRING:2024 24 2024 1"},
      {"TOSTRING(TIMESTAMP '2024-03-05 13:04:05', 'MM M RM')", "STRING(10) STRING:03 3 III"},
      {"TOSTRING(TIMESTAMP '2024-03-05 13:04:05', 'MONTH/MON')", "STRING(13) STRING:三月/三月"},
      {"TOSTRING(TIMESTAMP '2024-03-05 13:04:05', 'DD D DY DW')", "STRING(12) STRING:05 5 65 2"},
      {"TOSTRING(TIMESTAMP '2024-03-05 13:04:05', 'DAY DDD')", "STRING(11) STRING:星期二 周二"},
      {"TOSTRING(TIMESTAMP '2024-03-05 13:04:05', 'HH24:NN:SS')", "STRING(8) STRING:13:04:05"},
      {"TOSTRING(TIMESTAMP '2024-03-05 13:04:05', 'HH12 HH H12 H H24 N S AMPM')", "STRING(23) STRING:01 01 1 1 13 4 5 PM"},
      {"TOSTRING(TIME '09:00:00', 'hh ampm')", "STRING(5) STRING:09 AM"},
      // Quoted text and everything that is no token stay as written.
      {"TOSTRING(TIMESTAMP '2024-03-05 13:04:05', 'yyyy\"年\"mm\"月\"')", "STRING(10) STRING:2024年03月"},
  });
  // The way back. A two-digit year is placed in a century, so 24 becomes 2024 and 95 becomes 1995.
  // PM moves 01:30 to 13:30, and the T between date and time is matched as plain text.
  ExpectTyped({
      {"TODATE('24-3-5', 'YY-M-D')", "DATE(0) DATE:2024-03-05"},
      {"TODATE('95-12-31', 'YY-MM-DD')", "DATE(0) DATE:1995-12-31"},
      {"TODATE('01:30 PM', 'HH:NN AMPM')", "TIME(0) TIME:13:30:00.000"},
      {"TODATE('2024-03-05T13:04:05', 'YYYY-MM-DDTHH24:NN:SS')", "DATETIME(0) DATETIME:2024-03-05 13:04:05.000"},
      // A time on the first day of the calendar stays a DATETIME.
      {"TODATE('1899-12-30 10:00', 'YYYY-MM-DD HH24:NN')", "DATETIME(0) DATETIME:1899-12-30 10:00:00.000"},
  });
  // A day the month does not have is an error and does not roll over into March.
  ExpectEval({
      {"TODATE('01:30 XM', 'HH:NN AMPM')", "error 30129 AM/PM word expected, but 'XM' found"},
      {"TODATE('31.02.2024', 'DD.MM.YYYY')", "convert Invalid argument to date encode"},
  });
}

TEST(DateFunctionTest, DatePartsOfAValueWithoutADate) {
  // A TIME, or a DATETIME made from one, has no calendar day: its date
  // parts are NULL, its time parts are read as they are.
  RowOperator row;
  TABSVariant time;
  // The same 37230000 milliseconds as 10:20:30 above, this time without any date part.
  time.SetAsTimeValue(((10 * 60 + 20) * 60 + 30) * 1000);
  row.Add("t", atTime, 0, &time);
  ExpectTyped({
      {"EXTRACT(YEAR FROM t)", "WORD(0) NULL:WORD"},
      {"EXTRACT(MONTH FROM t)", "WORD(0) NULL:WORD"},
      {"EXTRACT(DAY FROM t)", "WORD(0) NULL:WORD"},
      {"EXTRACT(HOUR FROM t)", "WORD(0) WORD:10"},
      {"EXTRACT(SECOND FROM t)", "WORD(0) WORD:30"},
      {"EXTRACT(YEAR FROM CAST(t AS DATETIME))", "WORD(0) NULL:WORD"},
      {"EXTRACT(MINUTE FROM CAST(t AS DATETIME))", "WORD(0) WORD:20"},
      {"EXTRACT(DAY FROM TIME '23:59:59')", "WORD(0) NULL:WORD"},
  }, &row);
}

// The test compares with the system clock, so it must hold when midnight passes while it runs.
TEST(DateFunctionTest, TheClockInLocalTime) {
  const auto today = [] {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    return DateTimeToDate(platform::EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
  };
  // Read once before any expression is evaluated. Together with the later reading it brackets the
  // value: if the day changes in between, the value equals one of the two.
  const int32_t before = today();
  for (const char* text : {"SYSDATE", "NOW", "CURRENT_TIMESTAMP", "CURRENT_DATE", "CURRENT_TIME"}) {
    TABSLexer lexer(text, nullptr);
    // The lexer is moved onto its command before the expression is parsed from it. Both checks are
    // ASSERTs because the lines below use the root node.
    ASSERT_TRUE(lexer.GetNextCommand());
    TABSExpression expression;
    ASSERT_NE(expression.ParseValue(nullptr, lexer), nullptr) << text;
    TABSExprNode& root = *expression.Root();
    const TABSVariant& value = root.GetValue();
    // Taken after GetValue, or a midnight between the two calls would fail the test.
    const int32_t after = today();
    // A std::string makes the comparisons below compare characters and not pointers.
    const std::string word = text;
    if (word == "CURRENT_DATE") {
      EXPECT_EQ(root.GetDataType(), atDate);
      EXPECT_EQ(value.BaseType(), btDate);
      EXPECT_TRUE(value.GetAsDateValue() == before || value.GetAsDateValue() == after);
    } else if (word == "CURRENT_TIME") {
      EXPECT_EQ(root.GetDataType(), atTime);
      EXPECT_EQ(value.BaseType(), btTime);
      // A time of day lies in a half-open range: zero is midnight, and a full day of milliseconds
      // is already too much.
      EXPECT_TRUE(value.GetAsTimeValue() >= 0 && value.GetAsTimeValue() < kMSecsPerDay);
    } else {
      EXPECT_EQ(root.GetDataType(), atDateTime) << text;
      EXPECT_EQ(value.BaseType(), btDateTime) << text;
      const TABSTimeStamp stamp = value.GetAsTimeStampValue();
      EXPECT_TRUE(stamp.Date == before || stamp.Date == after) << text;
    }
  }
}

// The node takes any operator when it is built and complains only when it is used. Value and type
// each raise their own code, 30130 and 30287, with the same words.
TEST(DateFunctionTest, UnknownOperatorOfATreeBuiltByCode) {
  TABSExprNodeDateFunction node(doSUM);
  try {
    node.GetValue();
    // FAIL leaves the test at once, so the second half runs only after the first call has thrown.
    FAIL() << "no error";
  } catch (const EABSException& e) {
    EXPECT_EQ(ErrorLine(e), "error 30130 Unknown operator: 'SUM'");
  }
  try {
    node.GetDataType();
    FAIL() << "no error";
  } catch (const EABSException& e) {
    EXPECT_EQ(ErrorLine(e), "error 30287 Unknown operator: 'SUM'");
  }
}

}  // namespace date_functions_test
}  // namespace roz::test
