// The quote report's data on a real database: the data set of the quote's
// lines, the 19 parameters (customer outside the register, a quote without
// lines, sums that need rounding, negative sums, the two 利润), and where
// the template comes from (the program's file, another one, the built-in
// one with its message).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <variant>

#include "app/helpers/close_on_exit.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "app/report/default_template.h"
#include "engine/datasets/query/query.h"
#include "platform/db/field.h"
#include "platform/report/model/placeholders.h"
#include "tests/app/report/report_fixture.h"

namespace app::quote_report_test {

using platform::ReportValue;

// Writes quote lines straight into lxquote, loads a report from them and compares its data set,
// parameters and template with values worked out by hand or by SQL. A test saves lines with
// AddQuote, then Loaded, or Load itself, reads one quote by its number together with the form's
// header and an optional template path. Settings in SysParas have to be in place before the load,
// because the report takes the standard's name and the price pattern from them. Messages gather in
// the shared prompts, and tests that save the same quote number again empty lxquote in between, so
// that old lines do not join the new sums.
class QuoteReportTest : public report_fixture::ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    SysParas.StandardName = "GB/T 12706";
    // Without the installed file a load that names no template would fall back to the built-in one
    // and leave a message, and the tests that expect no messages would fail.
    InstallTemplate();
  }

  // Searches the list by name and returns a reference into the report, so the report must outlive
  // the result. An unknown name throws rather than giving an empty value, so a misspelt one cannot
  // pass as an empty parameter.
  static const ReportValue& Param(const QuoteReport& report, const std::string& name) {
    for (const QuoteReportParam& param : report.Parameters()) {
      if (param.Name == name) return param.Value;
    }
    throw std::out_of_range("no parameter " + name);
  }
  // std::get throws when the value is of another kind, so Text and Number check the kind along
  // with reading the value.
  static std::string Text(const ReportValue& value) { return std::get<std::string>(value); }
  static double Number(const ReportValue& value) { return std::get<double>(value); }
};

TEST_F(QuoteReportTest, DataSetHoldsTheQuotesLinesInOrder) {
  report_fixture::Header header;
  AddQuote(7, header,
           {report_fixture::Line(2, "VV")
                .Guige("3×4")
                .Qty(2.5)
                .Price(4)
                .Amount(10)
                .Profit(1.5)
                .AmountFD(11)
                .Weight(0.25)
                .Remark("现货")
                .FuDong(10)
                .PriceFD(4.4)
                .Cost(3.4),
            report_fixture::Line(1, "电力电缆YJV22").Guige("3×2.5+1×1.5")});
  // A second quote in the same table; the row count of 2 below shows that its line stays out.
  AddQuote(8, header, {report_fixture::Line(1, "other quote").Qty(1)});

  const QuoteReport report = Loaded(7, header);
  const platform::ReportData& data = report.Data();
  EXPECT_EQ(data.Columns(), QuoteReport::ColumnNames());
  // Written out as well, since the check against ColumnNames() alone would still pass if a column
  // were renamed in both places.
  EXPECT_EQ(data.Columns(),
            (std::vector<std::string>{"内码", "行号", "型号", "规格", "数量", "价格", "单位", "金额", "备注",
                                      "浮动后单价", "浮动", "浮动后金额", "个人成本价", "利润", "重量"}));
  ASSERT_EQ(data.RowCount(), 2u);
  // A field the line leaves unset comes out as an empty value, neither 0 nor an empty text. Whole
  // numbers such as the quote's number arrive as doubles, 7.0.
  const ReportValue first[] = {7.0,
                               1.0,
                               std::string("电力电缆YJV22"),
                               std::string("3×2.5+1×1.5"),
                               {},
                               {},
                               std::string("米"),
                               {},
                               {},
                               {},
                               {},
                               {},
                               {},
                               {},
                               {}};
  // The saved figures agree with each other: a price of 4 with a float of 10 percent gives 4.4,
  // times 2.5 gives 11, and (4 - 3.4) × 2.5 gives the profit of 1.5.
  const ReportValue second[] = {7.0,
                                2.0,
                                std::string("VV"),
                                std::string("3×4"),
                                2.5,
                                4.0,
                                std::string("米"),
                                10.0,
                                std::string("现货"),
                                4.4,
                                10.0,
                                11.0,
                                3.4,
                                1.5,
                                0.25};
  // Both arrays hold one value per column in column order, so one index serves them and the column
  // name printed on failure.
  for (size_t c = 0; c < std::size(first); ++c) {
    EXPECT_EQ(data.Value(0, c), first[c]) << data.Columns()[c];
    EXPECT_EQ(data.Value(1, c), second[c]) << data.Columns()[c];
  }
  EXPECT_EQ(report.InterID(), 7);
  EXPECT_TRUE(prompts.Messages().empty());
}

TEST_F(QuoteReportTest, ParametersInOrderWithTheirKinds) {
  // Some texts are saved with blanks around them; the parameters are expected without them.
  report_fixture::Header header{.Customer = "  上海电缆厂 ",
                                .Phone = " 021-1 ",
                                .Fax = "021-2 ",
                                .Description = " 含税 ",
                                .Year = 2026,
                                .Month = 3,
                                .Day = 5};
  // Registered without the blanks that the quote's customer has, so the phone, fax and address
  // below are found only if the name is trimmed before the lookup.
  AddCustomer("上海电缆厂", "021-8888", "021-9999", "上海市宝山区");
  // Adds up to quantity 15, amount 1010, profit 101 and weight 2.5. The floated amounts 1010 and 0
  // give 1010 too.
  AddQuote(3, header,
           {report_fixture::Line(1, "YJV").Qty(10).Amount(1000).Profit(100).AmountFD(1010).Weight(2),
            report_fixture::Line(2, "VV").Qty(5).Amount(10).Profit(1).AmountFD(0).Weight(0.5)});
  // The form's date is what 年, 月 and 日 show; 日期 is the saved one.
  QuoteHeader form = FormHeader(header);
  // Differs from the saved 2026-03-05 in year, month and day, so a mix-up of the two dates shows
  // in whichever part it happens. Day 9 is expected as "9", while the saved date keeps its leading
  // zeros.
  form.Date = platform::EncodeDate(2027, 11, 9);
  QuoteReport report;
  report.Load(Data(), SysParas, 3, form, prompts);

  std::vector<std::string> names;
  for (const QuoteReportParam& param : report.Parameters()) names.push_back(param.Name);
  EXPECT_EQ(names, QuoteReport::ParameterNames());
  EXPECT_EQ(names, (std::vector<std::string>{"年", "月", "日", "客户", "电话", "传真", "说明", "日期", "标准",
                                             "客户电话", "客户传真", "客户地址", "总数量", "总金额", "大写", "利润",
                                             "浮动后总金额", "浮动后大写", "总重量", "应付总金额", "应付大写"}));
  // Two variants are equal only if they hold the same kind, so the year has to be the text "2027"
  // and not the number.
  const std::pair<const char*, ReportValue> expected[] = {
      {"年", std::string("2027")},
      {"月", std::string("11")},
      {"日", std::string("9")},
      {"客户", std::string("上海电缆厂")},
      {"电话", std::string("021-1")},
      {"传真", std::string("021-2")},
      {"说明", std::string("含税")},
      {"日期", std::string("2026-03-05")},
      {"标准", std::string("GB/T 12706")},
      {"客户电话", std::string("021-8888")},
      {"客户传真", std::string("021-9999")},
      {"客户地址", std::string("上海市宝山区")},
      {"总数量", 15.0},
      {"总金额", 1010.0},
      {"大写", std::string("壹仟零壹拾元整")},
      {"利润", 101.0},
      {"浮动后总金额", 1010.0},
      {"浮动后大写", std::string("壹仟零壹拾元整")},
      {"总重量", 2.5},
      // No line has a float: what the customer pays is the plain amounts.
      {"应付总金额", 1010.0},
      {"应付大写", std::string("壹仟零壹拾元整")},
  };
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(Param(report, name), value) << name;
    // The same value is looked up in the report data, where the templates' placeholders find it,
    // so the list and the data set cannot drift apart.
    const ReportValue* given = report.Data().Parameter(name);
    ASSERT_NE(given, nullptr) << name;
    EXPECT_EQ(*given, value) << name;
  }
}

// Adds one amount per line: the floated one if the line has a float other than zero, otherwise the
// plain one. The words have to follow the same sum.
TEST_F(QuoteReportTest, PayableSumTakesTheFloatedAmountWhereALineHasAFloat) {
  using report_fixture::Line;
  struct Case {
    const char* label;
    std::vector<Line> lines;
    double payable;
    const char* words;
  };
  // First case: 1050 + 194 + 24.68 = 1268.68. The float of -3 counts like a positive one, and the
  // third line, which has none, gives its plain amount.
  const Case cases[] = {
      {"plus, minus and no float",
       {Line(1, "A").Amount(1000).FuDong(5).AmountFD(1050), Line(2, "B").Amount(200).FuDong(-3).AmountFD(194),
        Line(3, "C").Amount(24.68)},
       1268.68, "壹仟贰佰陆拾捌元陆角捌分"},
      // A zero float is no float, whatever the floated amount says.
      {"zero float", {Line(1, "A").Amount(10).FuDong(0).AmountFD(99)}, 10, "壹拾元整"},
      // Floated without a floated amount (no quantity yet): nothing printed.
      {"floated line without amount", {Line(1, "A").Amount(10).FuDong(5)}, 0, "零元"},
      {"no lines", {}, 0, "零元"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Exec("delete from lxquote");
    AddQuote(6, {}, c.lines);
    const QuoteReport report = Loaded(6, {});
    // Compared with a small tolerance for floating-point rounding, as the sum is built from
    // decimals that a double cannot hold exactly.
    EXPECT_DOUBLE_EQ(Number(Param(report, "应付总金额")), c.payable);
    EXPECT_EQ(Text(Param(report, "应付大写")), c.words);
  }
}

// The money pattern the templates name follows the decimals of the price
// pattern, with thousands separators.
TEST_F(QuoteReportTest, MoneyPatternFollowsThePricePattern) {
  // With no decimals 1050.5 is printed as 1,051, the half rounded up. An empty price pattern and
  // one that is no number pattern both give two decimals.
  const struct {
    const char* price_format;
    const char* money;
    const char* shown;  // 1050.5 printed with it
  } cases[] = {
      {"0.00", "#,##0.00", "1,050.50"}, {"0", "#,##0", "1,051"}, {"0.0000", "#,##0.0000", "1,050.5000"},
      {"", "#,##0.00", "1,050.50"},      {"x", "#,##0.00", "1,050.50"},
  };
  AddQuote(3, {}, {report_fixture::Line(1, "YJV").Price(1050.5)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.price_format);
    EXPECT_EQ(MoneyPattern(c.price_format), c.money);
    // Has to be set before the load, which is when the money pattern goes into the report data.
    SysParas.PriceFormat = c.price_format;
    const QuoteReport report = Loaded(3, {});
    const std::string* pattern = report.Data().Pattern(kMoneyPatternName);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(*pattern, c.money);
    std::set<std::string> warnings;
    platform::PlaceholderContext context{&report.Data(), 0};
    // The placeholder names the pattern instead of spelling it out. The empty warnings afterwards
    // show that the name was found.
    EXPECT_EQ(platform::ExpandPlaceholders("${field:价格:金额格式}", context, "t", warnings), c.shown);
    EXPECT_TRUE(warnings.empty());
  }
  SysParas.PriceFormat.clear();
}

// The register has to match the whole name: one tried name is shorter than the registered one and
// another is longer, and neither may pick up its contacts.
TEST_F(QuoteReportTest, CustomerOutsideTheRegisterHasEmptyContacts) {
  AddCustomer("上海电缆厂", "021-8888", "021-9999", "上海市宝山区");
  // Close to a registered name, and texts that must never become SQL.
  for (const char* customer : {"上海电缆", "上海电缆厂 A", "O'Brien", "x'; delete from picuslink; --", ""}) {
    SCOPED_TRACE(customer);
    report_fixture::Header header;
    header.Customer = customer;
    AddQuote(1, header, {report_fixture::Line(1, "YJV").Amount(1)});
    const QuoteReport report = Loaded(1, header);
    // The customer's text itself is still printed, trimmed, even though the register does not know
    // it.
    EXPECT_EQ(Text(Param(report, "客户")), Trim(customer));
    for (const char* contact : {"客户电话", "客户传真", "客户地址"}) EXPECT_EQ(Text(Param(report, contact)), "");
    // The next customer uses quote number 1 again.
    Exec("delete from lxquote");
  }
  // The registered customer is still there, so the delete statement inside one of the names was
  // treated as plain text.
  EXPECT_EQ(Count("picuslink"), 1);
}

// Lines exist for quote 2 but quote 5 is loaded, so a sum that ignored the quote number would show
// 3 and 30 instead of zero.
TEST_F(QuoteReportTest, QuoteWithoutSavedLinesIsEmptyWithZeroSums) {
  AddQuote(2, {}, {report_fixture::Line(1, "another quote").Qty(3).Amount(30)});
  const QuoteReport report = Loaded(5, {});
  EXPECT_EQ(report.Data().RowCount(), 0u);
  EXPECT_EQ(report.Data().Columns(), QuoteReport::ColumnNames());
  // This date comes from the saved lines, so with none of them it is an empty text.
  EXPECT_EQ(Text(Param(report, "日期")), "");
  for (const char* sum : {"总数量", "总金额", "利润", "浮动后总金额", "总重量"})
    EXPECT_EQ(Number(Param(report, sum)), 0);
  // Zero has its own wording, without the closing 整 of other whole amounts.
  EXPECT_EQ(Text(Param(report, "大写")), "零元");
  EXPECT_EQ(Text(Param(report, "浮动后大写")), "零元");
}

// Here the lines exist but their figures are NULL. The sums still have to be the number 0: an
// empty value would make Number throw.
TEST_F(QuoteReportTest, SumsOfNullsAreZero) {
  AddQuote(4, {}, {report_fixture::Line(1, "A"), report_fixture::Line(2, "B")});
  const QuoteReport report = Loaded(4, {});
  EXPECT_EQ(report.Data().RowCount(), 2u);
  for (const char* sum : {"总数量", "总金额", "利润", "浮动后总金额", "总重量"})
    EXPECT_EQ(Number(Param(report, sum)), 0);
  EXPECT_EQ(Text(Param(report, "大写")), "零元");
}

// Checks the amount in words after rounding to two decimals, including binary rounding errors,
// halves and negative totals.
TEST_F(QuoteReportTest, MoneyWordsOfSumsRoundedToTheFen) {
  struct Case {
    std::vector<double> amounts;
    const char* words;
  };
  // Rounding goes by size, and the sign comes after it: -1000 - 10.015 = -1010.015 becomes 1010.02
  // with 负 in front. The sum -0.003 rounds to zero and is then written without a sign.
  const Case cases[] = {
      {{0.1, 0.2}, "叁角整"},                     // 0.30000000000000004
      {{100.004, 0.001}, "壹佰元零壹分"},         // 100.005 rounds half away from zero
      {{333.333, 333.333, 333.334}, "壹仟元整"},  // 1000 within the 15 digits shown
      {{1.004}, "壹元整"},
      {{-10.5, 3}, "负柒元伍角整"},       // a negative total
      {{-0.001, 0.002, -0.004}, "零元"},  // rounds to nothing
      {{-1000, -10.015}, "负壹仟零壹拾元零贰分"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    std::vector<report_fixture::Line> lines;
    double sum = 0;
    for (size_t i = 0; i < c.amounts.size(); ++i) {
      // The same amount goes into the plain and the floated column, so one expected text serves
      // both word parameters.
      lines.push_back(
          report_fixture::Line(static_cast<int32_t>(i + 1), "M").Amount(c.amounts[i]).AmountFD(c.amounts[i]));
      // Added in the order of the lines, as the report does, to keep the difference within the
      // tolerance below.
      sum += c.amounts[i];
    }
    AddQuote(9, {}, lines);
    const QuoteReport report = Loaded(9, {});
    // The number keeps what the engine summed; the words are of the fen.
    EXPECT_NEAR(Number(Param(report, "总金额")), sum, 1e-9);
    // Only the words are rounded. The number beside them keeps its full precision, so 0.1 + 0.2 is
    // not cut to 0.3.
    EXPECT_EQ(Text(Param(report, "大写")), c.words);
    EXPECT_EQ(Text(Param(report, "浮动后大写")), c.words);
    Exec("delete from lxquote");
  }
}

// The sums add the lines, stored in their order as the quote window saves
// them, exactly as SQL's SUM adds the column: the same order (1e16 + 1 + 1
// is not 1 + 1 + 1e16), a lone -0 kept, NULLs passed over.
TEST_F(QuoteReportTest, SumsAreSqlSumsBitForBit) {
  using report_fixture::Line;
  // Doubles near 1e16 are 2 apart, so 1e16 + 1 falls back to 1e16 and the quantity stays there,
  // while 1 + 1 + 1e16 would reach 1e16 + 2. For the negative zeros a running sum may not start
  // from 0, since 0 + -0 is +0 and the sign would be lost.
  const std::vector<std::vector<Line>> quotes = {
      {Line(1, "A").Qty(1e16).Amount(0.1).AmountFD(-0.0).Profit(1e16).Weight(0.7),
       Line(2, "B").Qty(1).Amount(0.2).Profit(-1e16),
       Line(3, "C").Qty(1).Amount(0.3).AmountFD(-0.0).Profit(0.1).Weight(0.1)},
      {Line(1, "A").Qty(-0.0).Amount(1e-300).AmountFD(333.333).Weight(-0.0),
       Line(2, "B").Amount(-1e-300).AmountFD(333.333), Line(3, "C").AmountFD(333.334)},
  };
  // Pairs each parameter with the lxquote column it adds up.
  const std::pair<const char*, const char*> sums[] = {{"总数量", "FQty"},
                                                      {"总金额", "FAmount"},
                                                      {"利润", "FLR"},
                                                      {"浮动后总金额", "FAmount_FD"},
                                                      {"总重量", "FWEIGHT"}};
  for (size_t q = 0; q < quotes.size(); ++q) {
    SCOPED_TRACE(q);
    Exec("delete from lxquote");
    AddQuote(1, {}, quotes[q]);
    const QuoteReport report = Loaded(1, {});
    for (const auto& [param, field] : sums) {
      roz::TABSQuery& query = Open(std::string("select sum(") + field + ") as s from lxquote where FInterID=1");
      // Closes the query at the end of each turn, also when a check throws, before the next sum is
      // opened.
      CloseOnExit close(query);
      const platform::Field& sum = query.FieldByNameOrFail("s");
      // SQL gives NULL for a sum over nothing but NULLs, where the report shows 0.
      const double expected = sum.IsNull() ? 0 : sum.AsFloat();
      // Compared as bits, because == takes 0.0 and -0.0 as equal and would miss a lost sign.
      EXPECT_EQ(std::bit_cast<uint64_t>(Number(Param(report, param))), std::bit_cast<uint64_t>(expected)) << param;
    }
  }
}

// 利润 names both a column and a parameter. The prefix in the placeholder decides which is meant:
// the line's own profit or the sum over the quote.
TEST_F(QuoteReportTest, ProfitFieldAndProfitParameterStayApart) {
  AddQuote(6, {}, {report_fixture::Line(1, "A").Profit(7.5), report_fixture::Line(2, "B").Profit(2.5)});
  const QuoteReport report = Loaded(6, {});
  std::set<std::string> warnings;
  // Expands a text for one line, counted from 0, and gathers the warnings of all calls in one set.
  const auto expand = [&](const char* text, size_t record) {
    return platform::ExpandPlaceholders(text, {&report.Data(), record, 1, 1}, "test", warnings);
  };
  // The field is 7.5 on the first line and 2.5 on the second, while the parameter is 7.5 + 2.5 =
  // 10 on both. The number format in the second text applies only to the placeholder that carries
  // it.
  EXPECT_EQ(expand("${field:利润}|${param:利润}", 0), "7.5|10");
  EXPECT_EQ(expand("${field:利润}|${param:利润:0.00}", 1), "2.5|10.00");
  EXPECT_TRUE(warnings.empty());
}

TEST_F(QuoteReportTest, TemplateComesFromTheProgramsFolder) {
  AddQuote(1, {}, {report_fixture::Line(1, "A")});
  const QuoteReport shipped = Loaded(1, {});
  // With no path given, the report takes the installed file and gives that file's path back.
  EXPECT_EQ(shipped.TemplatePath(), TemplatePath());
  // Needed beside the comparison below: the installed file reads the same as the built-in
  // template, so the contents alone cannot tell which of them was used.
  EXPECT_FALSE(shipped.TemplateFellBack());
  EXPECT_EQ(shipped.Template(), DefaultQuoteTemplate());

  // Another file given by the caller, as the test tool's --template does.
  const std::string other = PathOf("other.grf");
  // The unnamed stream is destroyed at the end of the statement, which writes out and closes the
  // file before the load reads it. The template gives only its detail columns, and a file that
  // leaves out the rest loads without a message.
  std::ofstream(other) << R"({"format": "quote-report", "version": 1,
                             "bands": {"detail": {"columns": [{"field": "型号"}]}}})";
  const QuoteReport custom = Loaded(1, {}, other);
  EXPECT_EQ(custom.TemplatePath(), other);
  ASSERT_EQ(custom.Template().detail.columns.size(), 1u);
  EXPECT_EQ(custom.Template().detail.columns[0].field, "型号");
  EXPECT_TRUE(prompts.Messages().empty());
}

TEST_F(QuoteReportTest, UnreadableTemplateIsReportedAndTheBuiltInOneTakesItsPlace) {
  AddQuote(1, {}, {report_fixture::Line(1, "A").Amount(5)});
  const std::string missing = PathOf("none.grf");
  const std::string invalid = PathOf("invalid.grf");
  std::ofstream(invalid) << "{\"format\": \"quote-report\", \"version\": 1,\n \"bands\": {\"detail\": [}}";
  const std::string wrong = PathOf("wrong.grf");
  // Valid JSON with a value that the template format does not know, so the message names the place
  // inside the template instead of a line and column.
  std::ofstream(wrong)
      << R"({"format": "quote-report", "version": 1, "bands": {"detail": {"columns": [{"field": "型号", "align": "middle"}]}}})";
  const std::string folder = PathOf("folder.grf");
  // A folder exists but cannot be read as a file, so its message differs from that of a missing
  // file.
  std::filesystem::create_directory(folder);
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {missing, "模板文件无法读取：" + missing + "（文件不存在）"},
      {invalid, "模板文件无法读取：" + invalid +
                    "（not valid JSON at line 2, column 23: syntax error while parsing "
                    "value - unexpected '}'; expected '[', '{', or a literal）"},
      {wrong, "模板文件无法读取：" + wrong +
                  "（bands.detail.columns[0].align: unknown alignment \"middle\" (left, "
                  "center, right)）"},
      {folder, "模板文件无法读取：" + folder + "（无法读取文件）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The messages would otherwise add up over the cases, and the count of one below would fail
    // from the second case on.
    prompts.Reset();
    const QuoteReport report = Loaded(1, {}, c.path);
    // Stops the test if there is no message, since the lines below read the first one.
    ASSERT_EQ(prompts.Records().size(), 1u);
    EXPECT_EQ(prompts.Records()[0].flags, platform::kMbIconError);
    EXPECT_EQ(prompts.Messages()[0], c.message);
    EXPECT_TRUE(report.TemplateFellBack());
    // The path is empty after falling back, not the path that was asked for, so it never names a
    // file whose contents are not in use.
    EXPECT_EQ(report.TemplatePath(), "");
    EXPECT_EQ(report.Template(), DefaultQuoteTemplate());
    // The rest of the report is there: the preview still opens.
    EXPECT_EQ(report.Data().RowCount(), 1u);
    EXPECT_EQ(Text(Param(report, "大写")), "伍元整");
  }
  // The file is not touched.
  EXPECT_TRUE(FileBytes(invalid).starts_with("{\"format\""));
}

TEST_F(QuoteReportTest, DatabaseErrorLeavesTheReportAsItWas) {
  AddQuote(1, {}, {report_fixture::Line(1, "A").Amount(5)});
  // A good load first, so that there is something the failed one could spoil.
  QuoteReport report = Loaded(1, {});
  Exec("drop table lxquote");
  // The template path is a missing file as well. Since no message may appear, the database has to
  // be read before the template is tried.
  EXPECT_ANY_THROW(report.Load(Data(), SysParas, 1, FormHeader({}), prompts, PathOf("none.grf")));
  // Rows, template path and parameters are still those of the first load, so a load may replace
  // them only after its database reads have succeeded.
  EXPECT_EQ(report.Data().RowCount(), 1u);
  EXPECT_EQ(report.TemplatePath(), TemplatePath());
  EXPECT_EQ(report.Parameters().size(), QuoteReport::ParameterNames().size());
  EXPECT_TRUE(prompts.Messages().empty());  // no template message for a report that does not open
}

// Reads the header back from the saved lines, each text as it was written, the apostrophe in the
// customer's name included.
TEST_F(QuoteReportTest, SavedHeaderIsTheFirstLinesHeader) {
  report_fixture::Header header{
      .Customer = "O'Brien", .Phone = "1", .Fax = "2", .Description = "备注", .Year = 2024, .Month = 2, .Day = 29};
  AddQuote(3, header, {report_fixture::Line(2, "B"), report_fixture::Line(1, "A")});
  const QuoteHeader saved = SavedQuoteHeader(Data(), 3);
  EXPECT_EQ(saved.Customer, "O'Brien");
  EXPECT_EQ(saved.Phone, "1");
  EXPECT_EQ(saved.Fax, "2");
  EXPECT_EQ(saved.Description, "备注");
  // February 29 of a leap year has to come back as the same day.
  EXPECT_EQ(saved.Date, platform::EncodeDate(2024, 2, 29));
  // Quote 4 has no lines: the result is an empty header with date 0, not an exception.
  const QuoteHeader none = SavedQuoteHeader(Data(), 4);
  EXPECT_EQ(none.Customer, "");
  EXPECT_EQ(none.Date, 0);
}

}  // namespace app::quote_report_test
