// The template designer's logic: edits make the design dirty, a commit
// makes it the report's template, refused values and invalid JSON leave
// everything as it was, "预览" and closing commit first, saving writes the
// template (and reports a folder it cannot write to).
#include "app/report/report_designer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/report/default_template.h"
#include "tests/app/report/report_fixture.h"

namespace app::report_designer_test {

using Band = ReportDesigner::Band;
using ItemProperty = ReportDesigner::ItemProperty;
using ColumnProperty = ReportDesigner::ColumnProperty;

// The fixture of the designer's tests: a designer bound to a report that was loaded from the
// database with one quote line and the shipped template. Edits change the designer's own design, a
// commit moves that design into the designer's own report, and `report` keeps the template as
// loaded, so tests compare with it to see what changed. Refusals and questions arrive in the
// inherited `prompts` and previews in `previewed`, so no window is opened.
class ReportDesignerTest : public report_fixture::ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    // The template has to be on disk before Loaded() reads it. Without it the load reports a
    // missing file, and the tests that compare the whole message list would find one message too
    // many.
    InstallTemplate();
    AddQuote(1, {}, {report_fixture::Line(1, "YJV").Amount(12)});
    report = Loaded(1, {});
    designer.Bind(report);
  }

  QuoteReport report;
  std::vector<platform::ReportTemplate> previewed;  // the templates the previews showed
  std::vector<std::string> preview_warnings;
  // Declared last, so it is built after and destroyed before the vectors its preview callback
  // reaches through `this`.
  ReportDesigner designer{prompts, [this](const QuoteReport& shown) {
                            previewed.push_back(shown.Template());
                            return preview_warnings;
                          }};
};

TEST_F(ReportDesignerTest, EveryKindOfEditMakesTheDesignDirty) {
  // The indexes rely on the shipped template: eight detail columns, so RemoveColumn(7) takes the
  // last one, at least two title items and at least four summary items. A template with fewer
  // would turn some of these into edits of nothing.
  const std::pair<const char*, std::function<void(ReportDesigner&)>> edits[] = {
      {"item text", [](ReportDesigner& d) { d.SetItemProperty(Band::Title, 0, ItemProperty::Text, "报 价 单"); }},
      {"item x", [](ReportDesigner& d) { d.SetItemProperty(Band::Title, 1, ItemProperty::X, "5"); }},
      {"item align", [](ReportDesigner& d) { d.SetItemProperty(Band::Title, 1, ItemProperty::Align, "居中"); }},
      {"item font", [](ReportDesigner& d) { d.SetItemProperty(Band::Title, 1, ItemProperty::FontSize, "12"); }},
      {"item bold", [](ReportDesigner& d) { d.SetItemProperty(Band::Title, 1, ItemProperty::Bold, "是"); }},
      {"add item", [](ReportDesigner& d) { d.AddItem(Band::PageHeader); }},
      {"remove item", [](ReportDesigner& d) { d.RemoveItem(Band::Summary, 3); }},
      {"band height", [](ReportDesigner& d) { d.SetBandHeight(Band::Summary, "40"); }},
      {"band off", [](ReportDesigner& d) { d.SetBandHeight(Band::PageFooter, ""); }},
      {"column width", [](ReportDesigner& d) { d.SetColumnProperty(0, ColumnProperty::Width, "15"); }},
      {"column caption", [](ReportDesigner& d) { d.SetColumnProperty(1, ColumnProperty::Caption, "产品型号"); }},
      {"add column", [](ReportDesigner& d) { d.AddColumn(); }},
      {"remove column", [](ReportDesigner& d) { d.RemoveColumn(7); }},
      {"json", [](ReportDesigner& d) { d.SetJsonText(d.JsonText() + " "); }},
  };
  for (const auto& [name, edit] : edits) {
    SCOPED_TRACE(name);
    // Binding again drops the edit of the previous case, so a dirty design below is the work of
    // this one edit.
    designer.Bind(report);
    ASSERT_FALSE(designer.Dirty());
    edit(designer);
    EXPECT_TRUE(designer.Dirty());
    EXPECT_EQ(designer.Report().Template(), report.Template());  // nothing committed yet
  }
  // A refused value would have left a message, so this shows that all the edits in the table were
  // accepted.
  EXPECT_TRUE(prompts.Messages().empty());
}

TEST_F(ReportDesignerTest, SameValueAgainIsNoEdit) {
  // Writes back the text just read. The designer has to compare the new value with the old one, as
  // setting a property does not by itself count as an edit.
  designer.SetItemProperty(Band::Title, 0, ItemProperty::Text,
                           designer.ItemPropertyText(Band::Title, 0, ItemProperty::Text));
  // The property table shows this alignment as 居中, so "center" is a second spelling of the same
  // value. Comparing the texts instead of the parsed alignment would mark the design dirty here.
  designer.SetItemProperty(Band::Title, 0, ItemProperty::Align, "center");  // the template's own word
  designer.SetColumnProperty(0, ColumnProperty::Width, designer.ColumnPropertyText(0, ColumnProperty::Width));
  // An empty height takes a band off the page, which changes nothing for a band that is absent.
  // For the page footer, which is present, the same call is an edit.
  designer.SetBandHeight(Band::PageHeader, "");  // not on the page already
  designer.SetJsonText(designer.JsonText());
  EXPECT_FALSE(designer.Dirty());
}

TEST_F(ReportDesignerTest, CommitMakesTheDesignTheReportsTemplate) {
  ASSERT_TRUE(designer.SetItemProperty(Band::Title, 0, ItemProperty::Text, "报 价 单"));
  // Adding an item to an absent band also puts the band on the page, which the check of `present`
  // below relies on. The returned index is that of the new item, 0 here.
  const size_t added = designer.AddItem(Band::PageHeader);
  ASSERT_TRUE(designer.SetItemProperty(Band::PageHeader, added, ItemProperty::Text, "${param:客户}"));
  ASSERT_TRUE(designer.SetColumnProperty(6, ColumnProperty::Pattern, "#,##0.00"));
  ASSERT_TRUE(designer.Commit());
  EXPECT_FALSE(designer.Dirty());
  const platform::ReportTemplate& committed = designer.Report().Template();
  // A commit leaves the design and the report's template equal, so later edits start from exactly
  // what was applied.
  EXPECT_EQ(committed, designer.Design());
  EXPECT_EQ(committed.title.items[0].text, "报 价 单");
  ASSERT_TRUE(committed.page_header.present);
  EXPECT_EQ(committed.page_header.items.at(0).text, "${param:客户}");
  EXPECT_EQ(committed.detail.columns[6].pattern, "#,##0.00");
  // The data stays the report's.
  EXPECT_EQ(designer.Report().Data().RowCount(), 1u);
}

TEST_F(ReportDesignerTest, RefusedValuesChangeNothing) {
  struct Case {
    // Returns what the setter returned: false for a refused value.
    std::function<bool(ReportDesigner&)> edit;
    // The whole message expected. Item and column properties put their caption and a colon in
    // front of the reason; a band's height has the reason alone.
    const char* message;
  };
  // One case for each kind of value: item number, alignment, yes or no, column number, band
  // height. "1e999" is well formed but beyond the range of a double, so it must be refused as well
  // and not become infinity.
  const Case cases[] = {
      {[](ReportDesigner& d) { return d.SetItemProperty(Band::Title, 0, ItemProperty::X, "abc"); },
       "左(mm)：'abc' is not a valid floating point value"},
      {[](ReportDesigner& d) { return d.SetItemProperty(Band::Title, 0, ItemProperty::Align, "斜"); },
       "对齐：对齐方式只能是：左、居中、右"},
      {[](ReportDesigner& d) { return d.SetItemProperty(Band::Title, 0, ItemProperty::Bold, "maybe"); },
       "粗体：只能是：是、否"},
      {[](ReportDesigner& d) { return d.SetColumnProperty(0, ColumnProperty::Width, "宽"); },
       "宽(mm)：'宽' is not a valid floating point value"},
      {[](ReportDesigner& d) { return d.SetBandHeight(Band::Title, "1e999"); },
       "'1e999' is not a valid floating point value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The message list is compared as a whole, so the previous case's message has to go first.
    prompts.Reset();
    EXPECT_FALSE(c.edit(designer));
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{c.message});
    EXPECT_FALSE(designer.Dirty());
    // The cases run on one designer without binding again, which works because a refused edit
    // leaves the design exactly as it was.
    EXPECT_EQ(designer.Design(), report.Template());
  }
}

TEST_F(ReportDesignerTest, InvalidDesignIsRefusedAndStaysDirty) {
  // A value the template's reader refuses is found when committing, with
  // its place.
  ASSERT_TRUE(designer.SetColumnProperty(0, ColumnProperty::Pattern, "0.0x"));
  // The setter took the pattern as plain text; it is checked when the design is read as a
  // template, which the commit does.
  EXPECT_FALSE(designer.Commit());
  EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"模板有误，未能应用：bands.detail.columns[0].pattern: unknown "
                                                         "number pattern \"0.0x\""});
  // The refused design is kept with its bad value, so the user can correct it without losing the
  // other edits.
  EXPECT_TRUE(designer.Dirty());
  EXPECT_EQ(designer.Report().Template(), report.Template());
  // Correcting the one bad field is enough for the next commit to pass.
  ASSERT_TRUE(designer.SetColumnProperty(0, ColumnProperty::Pattern, "0"));
  EXPECT_TRUE(designer.Commit());
}

TEST_F(ReportDesignerTest, InvalidJsonPageIsRefused) {
  designer.SetJsonText("{\"format\": \"quote-report\",");
  // Pending means that the typed text has not yet been read into the design, so the text and the
  // items may disagree until a commit succeeds.
  EXPECT_TRUE(designer.JsonPending());
  EXPECT_FALSE(designer.Commit());
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_TRUE(prompts.Messages()[0].starts_with("模板有误，未能应用：not valid JSON at line 1"))
      << prompts.Messages()[0];
  EXPECT_TRUE(designer.Dirty());
  EXPECT_TRUE(designer.JsonPending());
  EXPECT_EQ(designer.JsonText(), "{\"format\": \"quote-report\",");  // the typed text is kept
  EXPECT_EQ(designer.Report().Template(), report.Template());

  // Item edits wait for the page: refused while it does not read.
  prompts.Reset();
  // An item edit has to read the pending text into the design first, otherwise one of the two
  // would overwrite the other. The text does not read, so the edit returns false with a single
  // message.
  EXPECT_FALSE(designer.SetItemProperty(Band::Title, 0, ItemProperty::Text, "x"));
  EXPECT_EQ(prompts.Messages().size(), 1u);
  // Preview and closing both commit first, so the same unreadable text stops them. The preview
  // callback is not reached.
  EXPECT_FALSE(designer.Button1Click());
  EXPECT_TRUE(previewed.empty());
  EXPECT_FALSE(designer.FormClose());  // the window stays open

  // A valid text goes through, and the items follow it.
  std::string json = report.Template().ToJson();
  // The quotes are part of the search, so a longer text that merely contains 报价单 is not hit. If
  // the template had no such string, find() would return npos and replace() would throw.
  json.replace(json.find("\"报价单\""), std::string("\"报价单\"").size(), "\"新报价单\"");
  designer.SetJsonText(json);
  EXPECT_TRUE(designer.Commit());
  EXPECT_FALSE(designer.JsonPending());
  EXPECT_EQ(designer.ItemPropertyText(Band::Title, 0, ItemProperty::Text), "新报价单");
  EXPECT_EQ(designer.Report().Template().title.items[0].text, "新报价单");
}

TEST_F(ReportDesignerTest, PreviewCommitsFirstAndKeepsItsWarnings) {
  EXPECT_TRUE(designer.Button1Click());  // clean: the report as it is
  ASSERT_EQ(previewed.size(), 1u);
  EXPECT_EQ(previewed[0], report.Template());

  // An unknown parameter is no error of the template: the commit accepts it, and it comes up as a
  // warning of the preview.
  ASSERT_TRUE(designer.SetItemProperty(Band::Title, 0, ItemProperty::Text, "${param:无此参数}"));
  preview_warnings = {"title item 1: unknown parameter 无此参数"};
  EXPECT_TRUE(designer.Button1Click());
  ASSERT_EQ(previewed.size(), 2u);
  EXPECT_EQ(previewed[1].title.items[0].text, "${param:无此参数}");
  EXPECT_FALSE(designer.Dirty());
  EXPECT_EQ(designer.Warnings(), preview_warnings);

  // Binding to the next report starts afresh.
  designer.Bind(report);
  EXPECT_TRUE(designer.Warnings().empty());
  EXPECT_EQ(designer.Design(), report.Template());
}

TEST_F(ReportDesignerTest, ClosingCommitsADirtyDesign) {
  // A clean design has nothing to commit, so closing just succeeds.
  EXPECT_TRUE(designer.FormClose());
  designer.RemoveColumn(0);
  EXPECT_TRUE(designer.FormClose());
  EXPECT_FALSE(designer.Dirty());
  // Eight columns less the removed one.
  EXPECT_EQ(designer.Report().Template().detail.columns.size(), 7u);
}

TEST_F(ReportDesignerTest, ADesignRunAsksBeforeDroppingEditsNeverSaved) {
  AddQuote(2, {}, {report_fixture::Line(1, "VV").Amount(5)});
  const QuoteReport second = Loaded(2, {});
  // Nothing edited: no question.
  designer.Open(second);
  EXPECT_TRUE(prompts.Messages().empty());
  // Unsaved and Dirty are separate: a commit clears Dirty, while Unsaved lasts until the design is
  // saved or dropped.
  EXPECT_FALSE(designer.Unsaved());

  // Pending edits kept: the design goes on with the new quote's data.
  designer.AddColumn();
  // The scripted answer is taken while Open() runs, so it has to be queued before the call.
  prompts.QueueAnswer(platform::kIdNo);
  designer.Open(report);
  EXPECT_EQ(prompts.Messages(), std::vector<std::string>{ReportDesigner::kDiscardQuestion});
  // Yes drops the edits, so the default button is the answer that loses nothing.
  EXPECT_EQ(prompts.Records()[0].flags, platform::kMbYesNo | platform::kMbDefButton2);  // 否 by default
  // The new quote's data is taken over although the design is kept; the answer decides about the
  // design alone.
  EXPECT_EQ(designer.Report().InterID(), 1);
  EXPECT_TRUE(designer.Dirty());
  // The shipped eight columns plus the one added above.
  EXPECT_EQ(designer.Design().detail.columns.size(), 9u);

  // Committed by closing but never saved: still asked; kept again.
  EXPECT_TRUE(designer.FormClose());
  EXPECT_FALSE(designer.Dirty());
  EXPECT_TRUE(designer.Unsaved());
  prompts.Reset();
  prompts.QueueAnswer(platform::kIdNo);
  designer.Open(second);
  EXPECT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(designer.Report().InterID(), 2);
  // The committed nine columns went along to quote 2, in place of the template that quote was
  // loaded with.
  EXPECT_EQ(designer.Report().Template().detail.columns.size(), 9u);

  // Dropped: the run starts from the report's template.
  prompts.Reset();
  prompts.QueueAnswer(platform::kIdYes);
  designer.Open(second);
  EXPECT_EQ(prompts.Messages().size(), 1u);
  EXPECT_FALSE(designer.Unsaved());
  EXPECT_EQ(designer.Design(), second.Template());

  // Saved edits are nothing to ask about.
  designer.RemoveColumn(0);
  // Saving commits the removal and writes it, which clears both marks, so the next Open() has no
  // question to ask.
  ASSERT_TRUE(designer.Save(PathOf("saved.grf")));
  EXPECT_FALSE(designer.Unsaved());
  prompts.Reset();
  designer.Open(report);
  EXPECT_TRUE(prompts.Messages().empty());
}

TEST_F(ReportDesignerTest, SavedTemplateReadsBackEqual) {
  designer.SetItemProperty(Band::Summary, 0, ItemProperty::Bold, "否");
  designer.AddColumn();
  const std::string path = PathOf("saved.grf");
  ASSERT_TRUE(designer.Save(path));  // commits first
  EXPECT_FALSE(designer.Dirty());
  // Reads the file with the template's own reader and compares whole templates, so a field lost or
  // altered in writing would show.
  EXPECT_EQ(platform::ReportTemplate::FromFile(path), designer.Report().Template());
  EXPECT_EQ(designer.Report().Template().detail.columns.size(), 9u);
  EXPECT_TRUE(prompts.Messages().empty());
}

TEST_F(ReportDesignerTest, UnwritableFolderIsReported) {
  // The folder does not exist and saving does not create it, so the write fails.
  const std::string path = PathOf("no such folder/报价单.grf");
  designer.AddItem(Band::Title);
  EXPECT_FALSE(designer.Save(path));
  EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"模板文件无法保存：" + path + "（无法写入文件）"});
  EXPECT_FALSE(designer.Dirty());  // committed; only the file is missing
  // The template beside the program is untouched.
  EXPECT_EQ(FileBytes(TemplatePath()), DefaultQuoteTemplateText());

  // An invalid design is not written at all.
  prompts.Reset();
  // This is valid JSON but not a template, so it is refused by the template's reader and not by
  // the JSON parser. The target folder is writable here, so the unchanged file shows that the
  // commit comes before any writing.
  designer.SetJsonText("[]");
  EXPECT_FALSE(designer.Save(TemplatePath()));
  EXPECT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(FileBytes(TemplatePath()), DefaultQuoteTemplateText());
}

}  // namespace app::report_designer_test
