// Report templates: defaults, the round trip through JSON, and errors that
// name their place.
#include "platform/report/model/report_template.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/report/model/report_data.h"

namespace platform {
namespace report_template_test {

// The raw string needs its own delimiter: the caption 金额(元) is followed by a quote, and that pair
// of characters would end a plain R"( string. The bands also cover the forms a band may take: with
// items, with an empty list, and with no list at all.
const char* kFull = R"json({
  "format": "quote-report", "version": 1,
  "page": {"size": "A5", "orientation": "landscape", "margins_mm": [10, 12.5, 10, 8],
           "font_family": "WenQuanYi Micro Hei", "font_size": 9},
  "bands": {
    "title": {"height_mm": 20, "items": [{"x_mm": 0, "y_mm": 2, "w_mm": 180, "h_mm": 12,
              "text": "报价单 ${param:客户}", "align": "center", "font_size": 18, "bold": true, "border": false}]},
    "pageHeader": {"height_mm": 6, "items": []},
    "columnHeader": {"height_mm": 8},
    "detail": {"row_height_mm": 6.5, "grid_lines": false, "columns": [
      {"field": "型号", "caption": "型号", "width_mm": 40},
      {"field": "金额", "caption": "金额(元)", "width_mm": 30, "align": "right", "pattern": "#,##0.00"}]},
    "summary": {"height_mm": 15, "items": [{"text": "合计 ${param:总金额:0.00}", "border": true}]},
    "pageFooter": {"height_mm": 8, "items": [{"text": "${page}/${pages}", "align": "right"}]}
  }
})json";

TEST(ReportTemplate, ReadsEveryKeyAndDefaultsTheRest) {
  ReportTemplate tpl = ReportTemplate::FromJson(kFull);
  EXPECT_EQ(tpl.page.size, "A5");
  EXPECT_TRUE(tpl.page.landscape);
  // A5 is 148 by 210 mm; landscape swaps the sides, so the width is the longer one.
  EXPECT_DOUBLE_EQ(tpl.page.WidthMm(), 210);
  // The second of the four margins is the top one.
  EXPECT_DOUBLE_EQ(tpl.page.margin_top_mm, 12.5);
  EXPECT_DOUBLE_EQ(tpl.page.font_size, 9);
  ASSERT_EQ(tpl.title.items.size(), 1u);
  EXPECT_EQ(tpl.title.items[0].align, ReportAlign::Center);
  EXPECT_EQ(tpl.title.items[0].font_size, 18);
  EXPECT_TRUE(tpl.title.items[0].bold);
  // A band with an empty item list still counts as present, unlike one the template leaves out, as
  // the minimal template shows for the title.
  EXPECT_TRUE(tpl.page_header.present);
  EXPECT_FALSE(tpl.detail.grid_lines);
  ASSERT_EQ(tpl.detail.columns.size(), 2u);
  EXPECT_EQ(tpl.detail.columns[1].caption, "金额(元)");
  EXPECT_EQ(tpl.detail.columns[1].pattern, "#,##0.00");
  // An item with only a text takes the defaults.
  const ReportItem& summary = tpl.summary.items.at(0);
  EXPECT_EQ(summary.x_mm, 0);
  // Compared with a default-built item, so a change of the default width needs no change here.
  EXPECT_EQ(summary.w_mm, ReportItem().w_mm);
  // Stays unset and does not take over the page's size of 9, so an item's own size can be told
  // from an inherited one.
  EXPECT_FALSE(summary.font_size.has_value());
  EXPECT_TRUE(summary.border);

  // Format and version alone make a valid template.
  ReportTemplate minimal = ReportTemplate::FromJson(R"json({"format": "quote-report", "version": 1})json");
  EXPECT_EQ(minimal.page, ReportPage());
  EXPECT_FALSE(minimal.title.present);
  EXPECT_TRUE(minimal.detail.columns.empty());
}

TEST(ReportTemplate, WritesItselfBackToTheSameTemplate) {
  for (const char* text : {kFull, R"json({"format": "quote-report", "version": 1})json"}) {
    ReportTemplate first = ReportTemplate::FromJson(text);
    std::string written = first.ToJson();
    ReportTemplate second = ReportTemplate::FromJson(written);
    EXPECT_EQ(second, first);
    // The text must be stable as well as the template: reading and saving a written file again
    // changes nothing in it.
    EXPECT_EQ(second.ToJson(), written);
  }
  // A changed template (as the designer saves it) keeps the change.
  ReportTemplate tpl = ReportTemplate::FromJson(kFull);
  // The quotes inside the caption have to be escaped on writing, or the text would not read back
  // as JSON.
  tpl.detail.columns.push_back({"备注", "备注 \"引号\"", 22.25, ReportAlign::Center, "", "", ""});
  // This footer item had no font size in the source, so an unset value becomes a set one and must
  // now be written.
  tpl.page_footer.items[0].font_size = 7.5;
  EXPECT_EQ(ReportTemplate::FromJson(tpl.ToJson()), tpl);

  // A column choosing between two fields keeps its choice; columns without
  // one are written as before.
  ReportTemplate chosen = ReportTemplate::FromJson(R"json({"format": "quote-report", "version": 1, "bands": {
    "detail": {"columns": [{"field": "浮动后单价", "caption": "价格", "when": "浮动", "otherwise": "价格"},
                           {"field": "数量"}]}}})json");
  ASSERT_EQ(chosen.detail.columns.size(), 2u);
  EXPECT_EQ(chosen.detail.columns[0].when, "浮动");
  EXPECT_EQ(chosen.detail.columns[0].otherwise, "价格");
  EXPECT_EQ(ReportTemplate::FromJson(chosen.ToJson()), chosen);
  const std::string written = chosen.ToJson();
  // The first and last match are the same place, so the key is written once, for the first column
  // only. Absence would also make both equal, but the round trip above rules that out.
  EXPECT_EQ(written.find("when"), written.rfind("when"));
  // None of the columns in the full template has a choice, so the key must not appear even with an
  // empty value.
  EXPECT_EQ(ReportTemplate::FromJson(kFull).ToJson().find("when"), std::string::npos);
}

TEST(ReportTemplate, ErrorsNameThePlace) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"json({"format": "quote-report", "version": 1,)json", "not valid JSON at line 1"},
      {"{\"format\": \"quote-report\",\n \"version\": 1\n \"page\": {}}",
       "not valid JSON at line 3, column 7: syntax error while parsing object"},
      {R"json([1, 2])json", "report template: : expected an object"},
      {R"json({"format": "other", "version": 1})json", "format: expected \"quote-report\""},
      {R"json({"format": "quote-report", "version": 2})json", "version: expected 1"},
      {R"json({"format": "quote-report", "version": 1, "colour": 1})json", "colour: unknown key"},
      {R"json({"format": "quote-report", "version": 1, "page": {"size": "A0"}})json",
       "page.size: unknown page size \"A0\""},
      {R"json({"format": "quote-report", "version": 1, "page": {"margins_mm": [1, 2, 3]}})json",
       "page.margins_mm: expected"},
      {R"json({"format": "quote-report", "version": 1, "page": {"orientation": "tall"}})json", "page.orientation"},
      {R"json({"format": "quote-report", "version": 1, "bands": {"footer": {}}})json", "bands.footer: unknown band"},
      {R"json({"format": "quote-report", "version": 1, "bands": {"title": {"height": 3}}})json",
       "bands.title.height: unknown key"},
      {R"json({"format": "quote-report", "version": 1, "bands": {"title": {"items": [{}, {"bold": 1}]}}})json",
       "bands.title.items[1].bold: expected true or false"},
      {R"json({"format": "quote-report", "version": 1, "bands": {"summary": {"items": [{"text": "${param:a:0.0x}"}]}}})json",
       "bands.summary.items[0].text: unknown number pattern \"0.0x\""},
      {R"json({"format": "quote-report", "version": 1, "bands": {"detail": {"columns": [{"field": "a", "align": "middle"}]}}})json",
       "bands.detail.columns[0].align: unknown alignment \"middle\""},
      {R"json({"format": "quote-report", "version": 1, "bands": {"detail": {"columns": [{"field": "a", "pattern": "0.0.0"}]}}})json",
       "bands.detail.columns[0].pattern: unknown number pattern"},
      {R"json({"format": "quote-report", "version": 1, "bands": {"detail": {"columns": [{"caption": "a"}]}}})json",
       "bands.detail.columns[0].field: a column needs a field"},
      {R"json({"format": "quote-report", "version": 1, "bands": {"detail": {"columns": [{"field": "a", "otherwise": "b"}]}}})json",
       "bands.detail.columns[0].otherwise: \"otherwise\" needs a \"when\" field"},
      {R"json({"format": "quote-report", "version": 1, "bands": {"detail": {"columns": [{"field": "a", "when": 1}]}}})json",
       "bands.detail.columns[0].when: expected a text"},
      {R"json({"format": "quote-report", "version": 1, "bands": {"detail": {"row_height_mm": "7"}}})json",
       "bands.detail.row_height_mm: expected a number"},
      {R"json({"format": "quote-report", "version": 1, "bands": {"pageHeader": {"height_mm": -1}}})json",
       "bands.pageHeader.height_mm: out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      ReportTemplate::FromJson(c.json);
      // Reached only when the template was read without an error.
      ADD_FAILURE() << "accepted";
    } catch (const ReportTemplateError& e) {
      // A part of the message is enough, since the full text also carries a prefix and may carry
      // details of the parser.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// A column or a text may name a pattern the data supplies; a name reads
// and writes back as it stands.
TEST(ReportTemplate, PatternNamesAreKept) {
  // Nothing in this template defines 金额格式, and it is still accepted in both places, whereas 0.0.0
  // and 0.0x are refused as malformed patterns.
  const ReportTemplate tpl = ReportTemplate::FromJson(
      R"json({"format": "quote-report", "version": 1, "bands": {"detail": {"columns": [{"field": "a", "pattern": "金额格式"}]},
          "summary": {"items": [{"text": "${param:b:金额格式}"}]}}})json");
  ASSERT_EQ(tpl.detail.columns.size(), 1u);
  EXPECT_EQ(tpl.detail.columns[0].pattern, "金额格式");
  EXPECT_EQ(ReportTemplate::FromJson(tpl.ToJson()), tpl);
}

TEST(ReportTemplate, FileThatCannotBeReadIsATemplateError) {
  // A folder can be opened for reading like a file, and only the read fails; this reaches the
  // second error, which a missing path cannot.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "report_template_test_folder.grf";
  // Also succeeds when an earlier run left the folder behind.
  std::filesystem::create_directories(folder);
  // The path is held as a std::string because folder.string() returns a temporary, whose
  // characters would be gone by the time the loop runs.
  const std::pair<std::string, const char*> cases[] = {
      {"/nonexistent/报价单.grf", "report template: cannot open /nonexistent/报价单.grf"},
      {folder.string(), "report template: cannot read "},  // opens, but reads nothing
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    try {
      ReportTemplate::FromFile(path);
      ADD_FAILURE() << "accepted";
    } catch (const ReportTemplateError& e) {
      // The messages are compared from the start only, as the second one leaves out the path that
      // differs between machines.
      EXPECT_TRUE(std::string(e.what()).starts_with(message)) << e.what();
    }
  }
  std::filesystem::remove(folder);
}

TEST(ReportData, ReadsParametersAndRowsFromJson) {
  ReportData data = ReportData::FromJson(
      R"json({"params": {"客户": "甲", "总金额": 12.5, "空": null}, "columns": ["a", "b"], "rows": [["x", 1], [null]]})json");
  // Checked with ASSERT because the next line dereferences the pointer.
  ASSERT_NE(data.Parameter("客户"), nullptr);
  // std::get throws when the value is of another type, so this also checks that a JSON text stays
  // a text, and the next line that a number becomes a double.
  EXPECT_EQ(std::get<std::string>(*data.Parameter("客户")), "甲");
  EXPECT_EQ(std::get<double>(*data.Parameter("总金额")), 12.5);
  // An unknown name gives a null pointer, so callers have to test it before use.
  EXPECT_EQ(data.Parameter("无"), nullptr);
  ASSERT_EQ(data.RowCount(), 2u);
  EXPECT_EQ(data.ColumnIndex("b"), 1u);
  // The second row supplies one value for two columns, so index 1 lies past its end and reads as
  // empty.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(data.Value(1, 1)));  // short rows are padded
  EXPECT_EQ(data.Pattern("金额格式"), nullptr);
  // Parameters, columns and rows may all be left out.
  const ReportData with_patterns = ReportData::FromJson(R"json({"patterns": {"金额格式": "#,##0.000"}})json");
  ASSERT_NE(with_patterns.Pattern("金额格式"), nullptr);
  EXPECT_EQ(*with_patterns.Pattern("金额格式"), "#,##0.000");

  // Too few values are padded, but too many are an error: with no columns declared, even one value
  // is too many. A misspelled key such as "param" is refused, so its values are not silently lost.
  const std::pair<const char*, const char*> bad[] = {
      {R"json({"rows": [["x"]]})json", "rows[0]: more values than columns"},
      {R"json({"columns": ["a"], "rows": [[[1]]]})json", "rows[0][0]: expected a text, a number or null"},
      {R"json({"param": {}})json", "param: unknown key"},
      {R"json({"columns": [1]})json", "columns[0]: expected a text"},
      {R"json({"patterns": {"金额格式": 2}})json", "patterns.金额格式: expected a text"},
  };
  for (auto [json, message] : bad) {
    try {
      ReportData::FromJson(json);
      ADD_FAILURE() << json;
    } catch (const ReportTemplateError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

}  // namespace report_template_test
}  // namespace platform
