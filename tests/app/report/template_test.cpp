// The shipped quote template: the file beside the program, the source and
// the compiled-in fallback are the same text; it reads, fits the page and
// names only the quote's data; and what a template uses, as the test tool's
// check reports it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "app/report/default_template.h"
#include "app/report/quote_report.h"
#include "app/report/template_usage.h"
#include "platform/report/model/placeholders.h"

namespace app::template_test {

// Holds the quote template against its copies, its page and the data the report can supply.
// FileText reads whole files so that the source, the copy beside the program and the compiled-in
// text compare exactly; the parsed template is then measured in millimetres and handed to UsageOf,
// whose name lists are checked against the report's. A small JSON template and an empty one pin
// down how UsageOf orders names and drops repeats.
std::string FileText(const char* path) {
  // Binary mode keeps line ends as they are on disk, so a copy that differs only there still
  // fails.
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DefaultTemplateTest, ShippedCopyAndFallbackAreTheSameText) {
  const std::string source = FileText(QUOTE_TEMPLATE_SOURCE);
  // Without this, an empty source with an equally empty copy and fallback would pass as the same
  // text.
  EXPECT_FALSE(source.empty());
  EXPECT_EQ(DefaultQuoteTemplateText(), source);
  EXPECT_EQ(FileText(QUOTE_TEMPLATE_COPY), source);
  EXPECT_EQ(DefaultQuoteTemplate(), platform::ReportTemplate::FromFile(QUOTE_TEMPLATE_COPY));
}

TEST(DefaultTemplateTest, LayoutFitsThePageAndNamesOnlyTheQuotesData) {
  const platform::ReportTemplate tpl = DefaultQuoteTemplate();
  // Item positions count from the left margin, so x plus width is held against the width between
  // the margins, not the paper's.
  const double inside = tpl.page.WidthMm() - tpl.page.margin_left_mm - tpl.page.margin_right_mm;
  double width = 0;
  for (const platform::ReportColumn& column : tpl.detail.columns) width += column.width_mm;
  // The small allowance absorbs rounding in sums of doubles: 0.1 + 0.2 already comes out slightly
  // above 0.3.
  EXPECT_LE(width, inside + 1e-9);
  for (const platform::ReportBand* band :
       {&tpl.title, &tpl.page_header, &tpl.column_header, &tpl.summary, &tpl.page_footer}) {
    for (const platform::ReportItem& item : band->items) {
      EXPECT_LE(item.x_mm + item.w_mm, inside + 1e-9) << item.text;
      EXPECT_LE(item.y_mm + item.h_mm, band->height_mm + 1e-9) << item.text;
    }
  }

  const TemplateUsage usage = UsageOf(tpl);
  // Eight columns name eleven fields: six columns bring one each, the price column brings three,
  // and the amount column adds two, as it shares 浮动 with the price.
  EXPECT_EQ(usage.Columns, 8u);
  // Price and amount: the floated ones where the line has a float.
  EXPECT_EQ(usage.Fields, (std::vector<std::string>{"行号", "型号", "规格", "单位", "数量", "浮动后单价", "浮动", "价格",
                                                    "浮动后金额", "金额", "备注"}));
  const platform::ReportColumn& price = tpl.detail.columns.at(5);
  const platform::ReportColumn& amount = tpl.detail.columns.at(6);
  EXPECT_EQ(std::vector<std::string>({price.caption, price.field, price.when, price.otherwise}),
            std::vector<std::string>({"价格", "浮动后单价", "浮动", "价格"}));
  EXPECT_EQ(std::vector<std::string>({amount.caption, amount.field, amount.when, amount.otherwise}),
            std::vector<std::string>({"金额", "浮动后金额", "浮动", "金额"}));
  // Money in one format, the program's: prices, amounts and the total.
  EXPECT_EQ(price.pattern, kMoneyPatternName);
  EXPECT_EQ(amount.pattern, kMoneyPatternName);
  int totals = 0;
  for (const platform::ReportItem& item : tpl.summary.items) {
    for (const platform::PlaceholderUse& use : platform::ListPlaceholders(item.text)) {
      if (use.name == "应付总金额") {
        ++totals;
        EXPECT_EQ(use.pattern, kMoneyPatternName);
      }
    }
  }
  // The pattern check in the loop runs only where the total is found, so the count catches a
  // missing total as well as a doubled one.
  EXPECT_EQ(totals, 1);
  const std::vector<std::string>& params = QuoteReport::ParameterNames();
  for (const std::string& name : usage.Params) {
    EXPECT_NE(std::find(params.begin(), params.end(), name), params.end()) << name;
  }
  for (const char* needed : {"客户", "电话", "传真", "年", "月", "日", "标准", "总数量", "应付总金额", "应付大写", "说明"}) {
    EXPECT_NE(std::find(usage.Params.begin(), usage.Params.end(), needed), usage.Params.end()) << needed;
  }
  // The customer never sees the personal cost and profit, nor a total of
  // amounts that were not printed.
  for (const char* hidden : {"个人成本价", "利润"}) {
    // Both lists are searched because a text item can name a value as a field or as a parameter.
    EXPECT_EQ(std::find(usage.Fields.begin(), usage.Fields.end(), hidden), usage.Fields.end()) << hidden;
    EXPECT_EQ(std::find(usage.Params.begin(), usage.Params.end(), hidden), usage.Params.end()) << hidden;
  }
  for (const char* unprinted : {"总金额", "大写", "浮动后总金额", "浮动后大写"}) {
    EXPECT_EQ(std::find(usage.Params.begin(), usage.Params.end(), unprinted), usage.Params.end()) << unprinted;
  }
}

TEST(TemplateUsageTest, NamesOnceInTheOrderOfTheFile) {
  const platform::ReportTemplate tpl = platform::ReportTemplate::FromJson(R"json({
    "format": "quote-report", "version": 1,
    "bands": {
      "pageFooter": {"items": [{"text": "${param:页脚} ${page}/${pages} ${field:型号}"}]},
      "summary": {"items": [{"text": "${param:总金额:0.00} ${param:客户} ${field:利润}"}]},
      "detail": {"columns": [{"field": "型号"}, {"field": "数量"}, {"field": "型号"}]},
      "title": {"items": [{"text": "${param:客户}${field:规格}"}, {"text": "${nothing} ${param:}"}]},
      "pageHeader": {"items": [{"text": "${param:利润}"}]}}})json");
  // Names follow the bands down the page, not the JSON text: the footer is written first here, yet
  // its 页脚 comes last.
  const TemplateUsage usage = UsageOf(tpl);
  EXPECT_EQ(usage.Columns, 3u);
  EXPECT_EQ(usage.Fields, (std::vector<std::string>{"规格", "型号", "数量", "利润"}));
  // The format after the second colon is no part of the name, so 总金额:0.00 gives 总金额. 利润 stands in
  // both lists, since fields and parameters are gathered apart; ${page}, ${nothing} and the
  // nameless ${param:} add nothing.
  EXPECT_EQ(usage.Params, (std::vector<std::string>{"客户", "利润", "总金额", "页脚"}));

  const TemplateUsage none = UsageOf(platform::ReportTemplate());
  EXPECT_EQ(none.Columns, 0u);
  EXPECT_TRUE(none.Fields.empty());
  EXPECT_TRUE(none.Params.empty());
}

}  // namespace app::template_test
