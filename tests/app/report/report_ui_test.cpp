// The quote report on paper and on screen, offscreen: a 60-line quote's PDF
// read back with pdftotext, the modal preview, and the designer window (not
// modal, one window, its widgets reaching the design).
#include <gtest/gtest.h>
#include <stdio.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/helpers/money_words.h"
#include "app/report/default_template.h"
#include "app/ui/common/error_report.h"
#include "app/ui/report/quote_report_output.h"
#include "app/ui/report/report_design_form.h"
#include "tests/app/report/report_fixture.h"
#include "tests/app/ui/qt_test_support.h"
#include "ui_report_design.h"

namespace app::report_ui_test {

// A command's standard output.
std::string Output(const std::string& command) {
  std::string text;
  // The command goes through the shell, so callers have to quote paths themselves.
  FILE* pipe = ::popen(command.c_str(), "r");
  // A command that cannot be started gives an empty text, which then fails the caller's searches.
  if (pipe == nullptr) return text;
  char buffer[4096];
  // The count read is what gets appended, so the buffer needs no terminating zero.
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  ::pclose(pipe);
  return text;
}

// The text of one page without blanks: pdftotext spaces CJK text as it likes.
std::string PageText(const std::string& pdf, int page) {
  std::string text;
  // The same number as first and last page selects a single page, and the final dash sends the
  // text to standard output. The single quotes hold the path together in the shell.
  for (char c : Output("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf + "' -")) {
    // The form feed is pdftotext's page end. Expected texts have to be written without blanks too:
    // "O'Brien ${param:总金额}" is searched as "O'Brien${param:总金额}". Dropping single bytes cannot
    // split a Chinese character, since UTF-8 does not use these values inside one.
    if (c != ' ' && c != '\n' && c != '\f') text += c;
  }
  return text;
}

// Counts without overlap, as the search goes on behind each hit: "aa" is found once in "aaa".
// `what` must not be empty, or the search would stay in place and not end.
int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The fixture of the window and PDF tests. The template is installed for each test, and both the
// reports and the windows send their messages to the one `prompts`. Modal windows are handled by a
// check queued with WhenModal() before the call that opens them, because that call does not return
// until the window is closed.
class ReportUiTest : public report_fixture::ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    SetErrorPrompts(&prompts);
    InstallTemplate();
  }
  void TearDown() override {
    // Closing the designer just hides it, so it is deleted here; otherwise the next test would be
    // given this test's window with its edits. Deleting null is harmless when no designer was
    // opened. It goes before the owner it was opened with and the prompts it reports to.
    delete ReportDesignForm();
    owner.reset();
    // `prompts` ends with the fixture, so the pointer to it must not stay behind.
    SetErrorPrompts(nullptr);
    ReportTest::TearDown();
  }

  // Runs `check` on the modal window as soon as the event loop runs.
  static void WhenModal(std::function<void(QWidget*)> check) {
    // A zero timer fires once an event loop runs, here the one of the modal window. The check
    // receives null if no modal window is open by then, so it has to test for that.
    QTimer::singleShot(0, [check = std::move(check)] { check(QApplication::activeModalWidget()); });
  }

  std::unique_ptr<QWidget> owner = std::make_unique<QWidget>();
};

TEST_F(ReportUiTest, SixtyLineQuoteInThePdf) {
  std::vector<report_fixture::Line> lines;
  for (int i = 1; i <= 60; ++i) {
    char model[32];
    // Two digits keep any name from being the start of another: "ZR-YJV2" would also be found in
    // "ZR-YJV20", and the counts of one below would fail.
    std::snprintf(model, sizeof model, "ZR-YJV%02d", i);
    lines.push_back(
        report_fixture::Line(i, i == 1 ? "电力电缆YJV22" : model).Guige("3×2.5").Qty(2).Price(10.5).Amount(21));
  }
  const report_fixture::Header header;  // customer 上海电缆厂, 2026-03-05
  AddQuote(12, header, lines);
  const QuoteReport report = Loaded(12, header);
  const std::string pdf = PathOf("quote.pdf");
  const platform::ReportRun run = ExportQuoteReportPdf(report, pdf);
  EXPECT_TRUE(run.warnings.empty());
  // The test is about page breaks, so a quote that fits on one page would prove little.
  ASSERT_GE(run.pages, 2);

  std::string all;
  std::vector<std::string> pages;
  for (int page = 1; page <= run.pages; ++page) {
    pages.push_back(PageText(pdf, page));
    // Counting over all pages together finds a line that was lost at a page break as well as one
    // printed on both sides of it.
    all += pages.back();
  }
  EXPECT_EQ(Occurrences(pages.front(), "报价单"), 1);
  EXPECT_NE(pages.front().find("客户：上海电缆厂"), std::string::npos) << pages.front();
  EXPECT_NE(pages.front().find("日期：2026年3月5日"), std::string::npos);
  EXPECT_EQ(Occurrences(all, "电力电缆YJV22"), 1);
  for (int i = 2; i <= 60; ++i) {
    char model[32];
    std::snprintf(model, sizeof model, "ZR-YJV%02d", i);
    EXPECT_EQ(Occurrences(all, model), 1) << model;
  }
  // 60 × 21 = 1260: the summary once, on the last page, after the last line.
  EXPECT_EQ(Occurrences(all, "总金额："), 1);
  EXPECT_EQ(Occurrences(all, "壹仟贰佰陆拾元整"), 1);
  const std::string& last = pages.back();
  EXPECT_NE(last.find("总金额：1,260.00"), std::string::npos) << last;
  EXPECT_NE(last.find("大写：壹仟贰佰陆拾元整"), std::string::npos);
  // If the last line were missing from this page, its find() would give npos, the largest value,
  // and the comparison would fail as it should.
  EXPECT_GT(last.find("大写"), last.find("ZR-YJV60"));
  // On the last page the page number and the page count are the same.
  EXPECT_NE(last.find("第" + std::to_string(run.pages) + "页，共" + std::to_string(run.pages) + "页"),
            std::string::npos);
  EXPECT_TRUE(prompts.Messages().empty());
}

TEST_F(ReportUiTest, FallbackTemplateStillGivesTheQuote) {
  // 1010 has a zero between its digits, so its words need the 零 in 壹仟零壹拾元整.
  AddQuote(1, {}, {report_fixture::Line(1, "电力电缆YJV22").Amount(1010)});
  // Two ways to be unusable: an empty file, and readable JSON that is refused as a template.
  for (const char* text : {"", "{\"format\": \"quote-report\", \"version\": 2}"}) {
    SCOPED_TRACE(text);
    prompts.Reset();
    // The temporary stream closes at the end of the statement, so the load on the next line reads
    // the finished file.
    std::ofstream(TemplatePath(), std::ios::trunc) << text;
    const QuoteReport report = Loaded(1, {});
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_TRUE(prompts.Messages()[0].starts_with("模板文件无法读取：" + TemplatePath())) << prompts.Messages()[0];
    const std::string pdf = PathOf("fallback.pdf");
    // After the one message the report goes on with a fallback template, so the customer's quote
    // can still be printed.
    EXPECT_EQ(ExportQuoteReportPdf(report, pdf).pages, 1);
    const std::string page = PageText(pdf, 1);
    EXPECT_NE(page.find("电力电缆YJV22"), std::string::npos);
    EXPECT_NE(page.find("壹仟零壹拾元整"), std::string::npos);
  }
}

TEST_F(ReportUiTest, HostileTextsPrintLiterally) {
  report_fixture::Header header;
  // Looks like a placeholder and like markup. It must be printed as typed, which means that a
  // value put in for a placeholder is not searched for placeholders again and is not taken as rich
  // text.
  header.Customer = "O'Brien ${param:总金额} <b>&amp;";
  header.Description = "x'; delete from lxquote; --";
  AddQuote(1, header, {report_fixture::Line(1, "${field:金额}'\"").Remark("%s %d \\n").Amount(3)});
  const QuoteReport report = Loaded(1, header);
  const std::string pdf = PathOf("hostile.pdf");
  const platform::ReportRun run = ExportQuoteReportPdf(report, pdf);
  // A placeholder inside the data that was looked up as one could have left a warning here.
  EXPECT_TRUE(run.warnings.empty());
  const std::string page = PageText(pdf, 1);
  for (const char* text : {"O'Brien${param:总金额}<b>&amp;", "x';deletefromlxquote;--", "${field:金额}'\"",
                           "%s%d\\n"}) {
    EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
  }
  // The SQL in the description remained a text: the quote's single row is still there.
  EXPECT_EQ(Count("lxquote"), 1);
}

TEST_F(ReportUiTest, PreviewOpensModallyAndCloses) {
  AddQuote(1, {}, {report_fixture::Line(1, "YJV").Amount(5)});
  const QuoteReport report = Loaded(1, {});
  bool modal = false;
  QString title;
  WhenModal([&](QWidget* window) {
    auto* dialog = dynamic_cast<platform::ReportPreviewDialog*>(window);
    // With no window or another one, `modal` stays false and the test fails below without touching
    // a null pointer.
    if (dialog == nullptr) return;
    modal = dialog->isModal();
    title = dialog->windowTitle();
    // Ends the dialog's event loop; without it the preview call below would wait for a user.
    dialog->reject();
  });
  const platform::ReportRun run = PreviewQuoteReport(report, owner.get());
  EXPECT_TRUE(modal);
  EXPECT_EQ(title, QStringLiteral("打印预览"));
  EXPECT_EQ(run.pages, 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ReportUiTest, FloatedLinesPrintWhatTheCustomerPays) {
  using report_fixture::Line;
  const report_fixture::Header header;
  AddQuote(5, header,
           {Line(1, "YJV-A").Qty(10).Price(100).Amount(1000).FuDong(5).PriceFD(105).AmountFD(1050).Cost(66.61).Profit(383.83),
            Line(2, "VV-B").Qty(4).Price(50).Amount(200).FuDong(-3).PriceFD(48.5).AmountFD(194).Cost(44.42).Profit(16.16),
            Line(3, "BV-C").Qty(2).Price(12.34).Amount(24.68),
            Line(4, "KVV-D").Qty(3).Price(7).Amount(21).FuDong(0).PriceFD(7).AmountFD(21)});
  // Money prints in one format, the program's price pattern with thousands
  // separators: prices, line amounts and the total alike.
  struct Case {
    const char* price_format;
    std::vector<const char*> lines;  // model, unit, quantity, price, amount
    const char* total;
    // Texts that would appear if a money value missed its separator or its decimals, such as
    // "1050.00" for "1,050.00".
    std::vector<const char*> absent;
  };
  const Case cases[] = {
      {"0.00",
       {"1YJV-A米10105.001,050.00", "2VV-B米448.50194.00", "3BV-C米212.3424.68", "4KVV-D米37.0021.00"},
       "总金额：1,289.68",
       {"1050.00", "48.5194", "米3721"}},
      {"0.000",
       {"1YJV-A米10105.0001,050.000", "2VV-B米448.500194.000", "3BV-C米212.34024.680"},
       "总金额：1,289.680",
       {"105.001", "1,289.68大"}},
      {"0", {"1YJV-A米101051,050", "2VV-B米449194", "3BV-C米21225"}, "总金额：1,290", {"1,050.00", "48.5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.price_format);
    // Set before the report is loaded, so that loading and printing both see the format of this
    // case.
    SysParas.PriceFormat = c.price_format;
    const QuoteReport report = Loaded(5, header);
    const std::string pdf = PathOf("floated.pdf");
    const platform::ReportRun run = ExportQuoteReportPdf(report, pdf);
    EXPECT_TRUE(run.warnings.empty());
    ASSERT_EQ(run.pages, 1);
    const std::string page = PageText(pdf, 1);
    // Per line: the price and amount printed (floated where the line has a
    // float).
    for (const char* line : c.lines) EXPECT_NE(page.find(line), std::string::npos) << line << "\n" << page;
    // 1050 + 194 + 24.68 + 21: the total of what was printed.
    EXPECT_NE(page.find(c.total), std::string::npos) << page;
    for (const char* text : c.absent) EXPECT_EQ(page.find(text), std::string::npos) << text << "\n" << page;
    // Its words, neither the plain nor the floated sum alone, and nothing of
    // the personal cost and profit.
    EXPECT_NE(page.find("大写：" + MoneyToChineseWords(1289.68)), std::string::npos) << page;
    // The plain sum would be 1000 + 200 + 24.68 + 21 = 1,245.68, and the floated amounts alone
    // 1050 + 194 + 21 = 1,265.00. Either one would mean that floated and unfloated lines were not
    // combined. The others are the plain amounts of the floated lines, and the cost and profit
    // figures with their captions.
    for (const char* absent : {"1,245.68", "1245.68", "1,265.00", "1,000.00", "200.00", "66.61", "383.83", "44.42",
                               "16.16", "个人成本", "利润"}) {
      EXPECT_EQ(page.find(absent), std::string::npos) << absent;
    }
  }
  SysParas.PriceFormat.clear();
  // Pins the words literally, since the check in the loop takes its expected text from the same
  // function that may have made the printed one. The words keep 陆角捌分 even where the total is
  // printed without decimals.
  EXPECT_EQ(MoneyToChineseWords(1289.68), "壹仟贰佰捌拾玖元陆角捌分");
  EXPECT_TRUE(prompts.Messages().empty());
}

TEST_F(ReportUiTest, DesignerOpensWithoutBlockingAndStaysOneWindow) {
  AddQuote(1, {}, {report_fixture::Line(1, "A")});
  AddQuote(2, {}, {report_fixture::Line(1, "B"), report_fixture::Line(2, "C")});
  owner->show();
  TReportDesignForm& first = ShowReportDesigner(Loaded(1, {}), owner.get(), prompts);
  // The call came back with the window open and nothing modal: the quote
  // form stays usable.
  EXPECT_TRUE(first.isVisible());
  EXPECT_TRUE(first.isWindow());
  EXPECT_EQ(first.windowTitle(), QStringLiteral("模板设计"));
  EXPECT_EQ(first.windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(owner->isEnabled());
  EXPECT_EQ(first.Designer().Report().InterID(), 1);

  // Edits never saved are asked about before a new design run drops them.
  first.Designer().AddColumn();
  // The answer has to be waiting before the next call, which asks its question while it runs. Yes
  // drops the added column.
  prompts.QueueAnswer(platform::kIdYes);
  TReportDesignForm& second = ShowReportDesigner(Loaded(2, {}), owner.get(), prompts);
  // One question in the whole list also shows that the first opening asked nothing.
  EXPECT_EQ(prompts.Messages(), std::vector<std::string>{ReportDesigner::kDiscardQuestion});
  // The second call binds the existing window to the new report and returns that same window.
  EXPECT_EQ(&second, &first);
  EXPECT_EQ(ReportDesignForm(), &first);
  EXPECT_EQ(second.Designer().Report().InterID(), 2);
  EXPECT_EQ(second.Designer().Report().Data().RowCount(), 2u);
  EXPECT_FALSE(second.Dirty());  // bound afresh
  int windows = 0;
  // The list of top-level widgets includes hidden ones, so a second designer that was merely
  // hidden would be counted too.
  for (QWidget* widget : QApplication::topLevelWidgets())
    windows += qobject_cast<TReportDesignForm*>(widget) != nullptr;
  EXPECT_EQ(windows, 1);
}

TEST_F(ReportUiTest, DesignerWidgetsReachTheDesign) {
  AddQuote(1, {}, {report_fixture::Line(1, "A")});
  TReportDesignForm& form = ShowReportDesigner(Loaded(1, {}), owner.get(), prompts);
  Ui::TReportDesignForm& ui = form.Widgets();
  EXPECT_EQ(ui.Button1->text(), QStringLiteral("预览"));
  // One top-level entry for each band, with the band's items below it; the title comes first.
  ASSERT_EQ(ui.tvBands->topLevelItemCount(), 5);
  EXPECT_EQ(ui.gridColumns->rowCount(), 8);

  // The title's first item, edited in the property table.
  ui.tvBands->setCurrentItem(ui.tvBands->topLevelItem(0)->child(0));
  // One row for each item property, with the caption in column 0 and the value in column 1.
  ASSERT_EQ(ui.gridProps->rowCount(), 8);
  EXPECT_EQ(ui.gridProps->item(0, 1)->text(), QStringLiteral("报价单"));
  // Setting the cell's text raises the same change signal as typing, so this takes the user's path
  // into the design.
  ui.gridProps->item(0, 1)->setText(QStringLiteral("报 价 单"));
  EXPECT_TRUE(form.Dirty());
  // The tree shows the item's text in its label, so it has to follow the edit.
  EXPECT_EQ(ui.tvBands->topLevelItem(0)->child(0)->text(0), QStringLiteral("项目 1：报 价 单"));
  // The alignment is chosen from a combo box placed in the cell, so the cell's own text is not
  // what counts in this row.
  auto* align = qobject_cast<QComboBox*>(ui.gridProps->cellWidget(5, 1));
  ASSERT_NE(align, nullptr);
  EXPECT_EQ(align->currentText(), QStringLiteral("居中"));
  align->setCurrentText(QStringLiteral("右"));
  EXPECT_EQ(form.Designer().Design().title.items[0].align, platform::ReportAlign::Right);

  // A refused number goes back to the design's value.
  ui.gridProps->item(1, 1)->setText(QStringLiteral("左边"));
  EXPECT_EQ(prompts.Messages().size(), 1u);
  // The table must not go on showing a value the design does not have. Writing the old value back
  // is a cell change as well, and the single message above shows that it is not refused in turn.
  EXPECT_EQ(ui.gridProps->item(1, 1)->text(), QStringLiteral("0"));

  // A column's width in the columns table.
  ui.gridColumns->item(0, 2)->setText(QStringLiteral("15"));
  EXPECT_EQ(form.Designer().Design().detail.columns[0].width_mm, 15);

  // "预览" commits, then shows the modal preview.
  bool previewed = false;
  // Queued before the click, which does not return while the preview is open.
  WhenModal([&](QWidget* window) {
    previewed = dynamic_cast<platform::ReportPreviewDialog*>(window) != nullptr;
    // Closes any modal window, not just a preview, so that the click returns and a wrong window
    // fails the check instead of hanging the test.
    if (window != nullptr) window->close();
  });
  ui.Button1->click();
  EXPECT_TRUE(previewed);
  EXPECT_FALSE(form.Dirty());
  EXPECT_EQ(form.Designer().Report().Template().title.items[0].text, "报 价 单");
}

TEST_F(ReportUiTest, DesignerJsonPageRefusesAnInvalidText) {
  AddQuote(1, {}, {report_fixture::Line(1, "A")});
  TReportDesignForm& form = ShowReportDesigner(Loaded(1, {}), owner.get(), prompts);
  Ui::TReportDesignForm& ui = form.Widgets();
  // Page 1 holds the template as JSON, and the text box is filled from the design when the page is
  // shown.
  ui.PageControl->setCurrentIndex(1);
  EXPECT_TRUE(ui.memoJson->toPlainText().startsWith(QStringLiteral("{")));
  ui.memoJson->setPlainText(QStringLiteral("{ not json"));
  EXPECT_TRUE(form.Dirty());
  ui.PageControl->setCurrentIndex(0);  // refused: the page stays
  // Leaving the page reads the text into the design. As that failed, the tab goes back, and the
  // single message below shows that going back does not commit a second time.
  EXPECT_EQ(ui.PageControl->currentIndex(), 1);
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_TRUE(prompts.Messages()[0].starts_with("模板有误，未能应用：")) << prompts.Messages()[0];

  // Closing does not lose the text: the window stays.
  form.close();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(ui.memoJson->toPlainText(), QStringLiteral("{ not json"));

  // A valid text closes: committed, hidden, kept for the next run.
  platform::ReportTemplate larger = form.Designer().Report().Template();
  // Starts from the report's own template, so the font size is the one difference the commit has
  // to bring over.
  larger.page.font_size = 11;
  ui.memoJson->setPlainText(QString::fromStdString(larger.ToJson()));
  form.close();
  EXPECT_FALSE(form.isVisible());
  // Closing hides the window and does not delete it, so the next opening finds it with its design.
  EXPECT_EQ(ReportDesignForm(), &form);
  EXPECT_EQ(form.Designer().Report().Template().page.font_size, 11);
}

TEST_F(ReportUiTest, DesignerSavesBesideTheProgram) {
  AddQuote(1, {}, {report_fixture::Line(1, "A")});
  // With the file gone, the one read back below must have been written by the save button.
  std::filesystem::remove(TemplatePath());
  prompts.Reset();
  TReportDesignForm& form = ShowReportDesigner(Loaded(1, {}), owner.get(), prompts);
  // Loading without the file left a message, which would hide whether saving reports anything.
  prompts.Reset();  // the missing file's message
  form.Widgets().btnAddColumn->click();
  form.Widgets().btnSave->click();
  EXPECT_TRUE(prompts.Messages().empty());
  EXPECT_FALSE(form.Dirty());
  // The save button writes to the path from which reports are loaded, so the next load picks up
  // this template.
  EXPECT_EQ(platform::ReportTemplate::FromFile(TemplatePath()), form.Designer().Report().Template());
  EXPECT_EQ(form.Designer().Report().Template().detail.columns.size(), 9u);
  EXPECT_TRUE(form.Widgets().lblStatus->text().contains(QString::fromStdString(TemplatePath())));

  // A folder that cannot be written to.
  SysParas.AppDir = PathOf("gone/");
  // The folder is taken from AppDir at the click and not remembered from the first save. The
  // design is clean by now, yet the button still tries to write it.
  form.Widgets().btnSave->click();
  EXPECT_EQ(prompts.Messages(),
            std::vector<std::string>{"模板文件无法保存：" + PathOf("gone/报价单.grf") + "（无法写入文件）"});
}

}  // namespace app::report_ui_test
