// The quote form's saving, reopening, history page and unsaved question,
// through QuoteFormLogic with scripted prompts.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <string>
#include <vector>

#include "app/helpers/trim.h"
#include "app/quote/bill_history.h"
#include "app/quote/bill_store.h"
#include "app/quote/quote_form_logic.h"
#include "platform/os/write_hooks.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "tests/app/quote_save/quote_save_fixture.h"

namespace app::quote_form_saving_test {

using quote_save_fixture::QuoteSaveTest;

class QuoteFormSavingTest : public QuoteSaveTest {
 protected:
  void SetUp() override {
    QuoteSaveTest::SetUp();
    NewForm();
  }

  void NewForm() {
    form_ = std::make_unique<QuoteFormLogic>(prompts_);
    form_->today = [] { return platform::DateParts{2026, 3, 11}; };  // a Wednesday
  }

  void Show() {
    form_->FormShow();
    prompts_.Reset();
  }
  // A line as the main window hands it over, then a committed quantity.
  void Hand(const std::string& model, const std::string& qty) {
    form_->AddLine(app::HandOver{model, "3×2.5", "2.5", "120"});
    const int row = form_->advgrid.LastDataRow();
    form_->advgrid.CommitEdit(QuoteCol::Qty, row, qty);
  }
  std::vector<std::string> Messages() { return prompts_.Messages(); }
  // Lists the history row of the quote and double-clicks it.
  void OpenFromHistory(const std::string& id) {
    form_->advgrid_old.SetRowCount(3);
    form_->advgrid_old.SetCell(QuoteHistoryCol("FInterID"), 1, id);
    form_->advgrid_old.SetCurrent(1, 1);
    form_->advgrid_oldDblClick();
  }

  platform::ScriptedPrompts prompts_;
  std::unique_ptr<QuoteFormLogic> form_;
};

TEST_F(QuoteFormSavingTest, ShowingListsThisMonthAndFillsTheCustomerLists) {
  AddQuoteLine(1, 1, Day(2026, 3, 31), "甲", "YJV");
  AddQuoteLine(2, 1, Day(2026, 4, 1), "乙", "BV");
  Show();
  EXPECT_EQ(form_->dtpfrom.day, 1);
  EXPECT_EQ(form_->dtpto.day, 31);
  EXPECT_EQ(form_->advgrid_old.Cell(QuoteHistoryCol("FInterID"), 1), "1");
  EXPECT_EQ(form_->advgrid_old.LastDataRow(), 1);
  EXPECT_EQ(form_->edCSItems.size(), 2u);
  EXPECT_EQ(form_->edCustomerItems.size(), 2u);
  EXPECT_FALSE(form_->Unsaved());
}

TEST_F(QuoteFormSavingTest, SaveGivesTheIdAndAFailedSaveKeepsEverything) {
  Show();
  Hand("YJV", "10");
  Hand("BV", "3");
  ASSERT_TRUE(form_->SaveBill());
  EXPECT_EQ(form_->BillInterID, "1");
  EXPECT_FALSE(form_->Unsaved());
  form_->advgrid.CommitEdit(QuoteCol::Weight, 2, "12kg");
  Hand("VV", "1");
  const auto before = AllRows();
  EXPECT_FALSE(form_->SaveBill());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("12kg"), std::string::npos);
  EXPECT_EQ(AllRows(), before);
  EXPECT_EQ(form_->BillInterID, "1");
  EXPECT_EQ(form_->advgrid.LastDataRow(), 3);
  EXPECT_EQ(form_->advgrid.Cell(QuoteCol::Model, 3), "VV");
  EXPECT_TRUE(form_->Unsaved());
}

TEST_F(QuoteFormSavingTest, AFullDiskIsExplainedInChineseAndNothingIsHalfSaved) {
  Show();
  Hand("YJV", "10");
  ASSERT_TRUE(form_->SaveBill());
  Hand("BV", "3");
  const auto before = AllRows();
  // Every write from the first on fails, as on a full disk.
  platform::write_hooks::SetFailAt(1, ENOSPC, true);
  const bool saved = form_->SaveBill();
  platform::write_hooks::SetFailAt(0, 0, false);
  EXPECT_FALSE(saved);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("失败：磁盘空间已满。\n"), std::string::npos) << Messages()[0];
  EXPECT_EQ(Messages()[0].find("Truncate"), std::string::npos) << Messages()[0];
  EXPECT_EQ(AllRows(), before);
  EXPECT_TRUE(form_->Unsaved());
  // With room again the same quote goes in whole.
  prompts_.Reset();
  EXPECT_TRUE(form_->SaveBill());
  EXPECT_EQ(AllRows().size(), before.size() + 1);
}

TEST_F(QuoteFormSavingTest, OpeningASavedQuoteAsksToSaveTheOneBeingEdited) {
  AddQuoteLine(7, 1, Day(2026, 3, 1), "甲", "旧单", 2.0L);
  Show();
  Hand("YJV", "10");
  ASSERT_TRUE(form_->SaveBill());
  ASSERT_EQ(form_->BillInterID, "8");
  form_->advgrid.CommitEdit(QuoteCol::Qty, 1, "20");
  // No: opened without saving.
  prompts_.QueueAnswer(platform::kIdNo);
  OpenFromHistory("7");
  EXPECT_EQ(Messages(), (std::vector<std::string>{QuoteFormLogic::kOpenQuestion}));
  EXPECT_EQ(form_->BillInterID, "7");
  EXPECT_EQ(form_->PC, QuoteFormLogic::kTSNEW);
  EXPECT_EQ(form_->advgrid.Cell(QuoteCol::Model, 1), "旧单");
  EXPECT_EQ(form_->edCustomer, "甲");
  EXPECT_EQ(Value("select FQty from lxquote where FInterID=8"), "10");
  // Yes: the edited quote is saved first.
  form_->advgrid.CommitEdit(QuoteCol::Qty, 1, "5");
  prompts_.Reset();
  prompts_.QueueAnswer(platform::kIdYes);
  OpenFromHistory("8");
  EXPECT_EQ(Value("select FQty from lxquote where FInterID=7"), "5");
  EXPECT_EQ(form_->BillInterID, "8");
  EXPECT_EQ(form_->advgrid.Cell(QuoteCol::Model, 1), "YJV");
  EXPECT_FALSE(form_->Unsaved());
}

// A saved quote left as it was saved, printed or opened is replaced without
// the question; a change after any of these (a line, the header, a line
// removed) still asks.
TEST_F(QuoteFormSavingTest, AnUnchangedSavedQuoteIsReplacedWithoutAQuestion) {
  AddQuoteLine(7, 1, Day(2026, 3, 1), "甲", "旧单", 2.0L);
  struct Case {
    const char* label;
    std::function<void(QuoteFormLogic&)> keep;    // how the quote came to be saved
    std::function<void(QuoteFormLogic&)> change;  // empty: left as it is
  };
  const auto save = [](QuoteFormLogic& form) { ASSERT_TRUE(form.SaveBill()); };
  const auto print = [](QuoteFormLogic& form) { ASSERT_TRUE(form.LoadReport()); };
  const auto open = [this](QuoteFormLogic&) {
    prompts_.QueueAnswer(platform::kIdYes);  // the handed line is given up
    OpenFromHistory("7");
  };
  const Case cases[] = {
      {"saved", save, {}},
      {"printed", print, {}},
      {"opened", open, {}},
      {"saved, quantity changed", save, [](QuoteFormLogic& form) { form.advgrid.CommitEdit(QuoteCol::Qty, 1, "20"); }},
      {"printed, remark changed", print, [](QuoteFormLogic& form) { form.edDescription = "改过"; }},
      {"opened, line removed", open, [](QuoteFormLogic& form) { form.sbdeleterowClick(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NewForm();
    Show();
    Hand("YJV", "10");
    c.keep(*form_);
    ASSERT_NE(form_->BillInterID, "0");
    if (c.change) c.change(*form_);
    prompts_.Reset();
    if (c.change) prompts_.QueueAnswer(platform::kIdNo);
    // Another quote than the one on the page (the first case saved 8).
    const std::string target = form_->BillInterID == "7" ? "8" : "7";
    OpenFromHistory(target);
    if (c.change) {
      EXPECT_EQ(Messages(), (std::vector<std::string>{QuoteFormLogic::kOpenQuestion}));
    } else {
      EXPECT_TRUE(Messages().empty()) << Messages()[0];
    }
    EXPECT_EQ(form_->BillInterID, target);
    EXPECT_FALSE(form_->Changed());
  }
}

TEST_F(QuoteFormSavingTest, ANeverSavedQuoteIsReplacedOnlyAfterTheNewQuestion) {
  AddQuoteLine(7, 1, Day(2026, 3, 1), "甲", "旧单");
  Show();
  // Nothing typed: no question.
  OpenFromHistory("7");
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(form_->BillInterID, "7");
  form_->sbaddbillClick();
  Hand("YJV", "10");
  prompts_.Reset();
  prompts_.QueueAnswer(platform::kIdNo);
  OpenFromHistory("7");
  EXPECT_EQ(Messages(), (std::vector<std::string>{QuoteFormLogic::kDiscardQuestion}));
  EXPECT_EQ(prompts_.Records()[0].flags, platform::kMbYesNo | platform::kMbDefButton2);  // 否 by default
  EXPECT_EQ(form_->BillInterID, "0");
  EXPECT_EQ(form_->advgrid.Cell(QuoteCol::Model, 1), "YJV");
  prompts_.Reset();
  prompts_.QueueAnswer(platform::kIdYes);
  OpenFromHistory("7");
  EXPECT_EQ(form_->BillInterID, "7");
  EXPECT_EQ(form_->advgrid.Cell(QuoteCol::Model, 1), "旧单");
  // An empty id does nothing and asks nothing.
  Hand("BV", "1");
  prompts_.Reset();
  OpenFromHistory("");
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(form_->advgrid.Cell(QuoteCol::Model, 2), "BV");
}

TEST_F(QuoteFormSavingTest, NewQuoteAndCloseAskWhileTheQuoteIsUnsaved) {
  Show();
  EXPECT_TRUE(form_->FormCloseQuery());
  Hand("YJV", "10");
  prompts_.QueueAnswer(platform::kIdNo);
  EXPECT_FALSE(form_->FormCloseQuery());
  prompts_.QueueAnswer(platform::kIdNo);
  form_->sbaddbillClick();
  EXPECT_EQ(form_->advgrid.Cell(QuoteCol::Model, 1), "YJV");
  EXPECT_EQ(Messages(), (std::vector<std::string>(2, QuoteFormLogic::kDiscardQuestion)));
  ASSERT_TRUE(form_->SaveBill());
  prompts_.Reset();
  EXPECT_TRUE(form_->FormCloseQuery());
  // A header edit after the save counts.
  form_->edDescription = "改过";
  prompts_.QueueAnswer(platform::kIdYes);
  form_->sbaddbillClick();
  EXPECT_EQ(Messages(), (std::vector<std::string>{QuoteFormLogic::kDiscardQuestion}));
  EXPECT_EQ(form_->BillInterID, "0");
  EXPECT_EQ(form_->advgrid.Cell(QuoteCol::Model, 1), "");
  EXPECT_FALSE(form_->Unsaved());
}

TEST_F(QuoteFormSavingTest, EnterInTheSearchFieldsMovesOnAndSearches) {
  AddQuoteLine(1, 1, Day(2026, 2, 10), "甲", "YJV");
  Show();
  form_->dtpfrom = {2026, 2, 1};
  form_->dtpto = {2026, 2, 28};
  form_->edCSKeyPress('a');
  EXPECT_EQ(form_->advgrid_old.Cell(QuoteHistoryCol("FInterID"), 1), "");
  form_->edCSKeyPress(13);
  EXPECT_EQ(form_->searchFocus, QuoteFormLogic::SearchField::dtpfrom);
  EXPECT_EQ(form_->advgrid_old.Cell(QuoteHistoryCol("FInterID"), 1), "1");
  form_->edCS = "乙";
  form_->dtpfromKeyPress(13);
  EXPECT_EQ(form_->searchFocus, QuoteFormLogic::SearchField::dtpto);
  EXPECT_EQ(form_->advgrid_old.Cell(QuoteHistoryCol("FInterID"), 1), "");
  form_->edCS = "甲";
  form_->dtptoKeyPress(13);
  EXPECT_EQ(form_->searchFocus, QuoteFormLogic::SearchField::edCS);
  EXPECT_EQ(form_->advgrid_old.Cell(QuoteHistoryCol("FInterID"), 1), "1");
}

TEST_F(QuoteFormSavingTest, QuickDatesUseTheFormsClock) {
  AddQuoteLine(1, 1, Day(2026, 3, 9), "甲", "周一");
  AddQuoteLine(2, 1, Day(2026, 3, 15), "甲", "周日");
  AddQuoteLine(3, 1, Day(2026, 3, 16), "甲", "下周");
  Show();
  form_->ntoweekClick();
  EXPECT_EQ(form_->dtpfrom.day, 9);
  EXPECT_EQ(form_->dtpto.day, 15);
  EXPECT_EQ(form_->advgrid_old.LastDataRow(), 2);
  form_->ntoyestoryClick();
  EXPECT_EQ(form_->dtpfrom.day, 10);
  EXPECT_EQ(form_->dtpto.day, 10);
}

TEST_F(QuoteFormSavingTest, DeletingAsksThenSearchesAgainWhateverTheAnswer) {
  AddQuoteLine(1, 1, Day(2026, 3, 2), "甲", "一");
  AddQuoteLine(1, 2, Day(2026, 3, 2), "甲", "一");
  AddQuoteLine(2, 1, Day(2026, 3, 3), "O'Brien", "二");
  Show();
  form_->advgrid_old.SetCurrent(1, 3);
  prompts_.QueueAnswer(platform::kIdNo);
  Exec("delete from lxquote where FInterID=1");  // gone since the search
  form_->sbdelbillClick();
  EXPECT_EQ(Messages(), (std::vector<std::string>{"确实要删除报价单:【2026-03-03】-【O'Brien】吗？"}));
  EXPECT_EQ(prompts_.Records()[0].flags, platform::kMbYesNo | platform::kMbDefButton2);  // 否 by default
  EXPECT_EQ(Count("lxquote"), 1);
  EXPECT_EQ(form_->advgrid_old.LastDataRow(), 1);
  form_->advgrid_old.SetCurrent(1, 1);
  prompts_.QueueAnswer(platform::kIdYes);
  form_->sbdelbillClick();
  EXPECT_EQ(Count("lxquote"), 0);
  EXPECT_EQ(form_->advgrid_old.Cell(QuoteHistoryCol("FInterID"), 1), "");
  prompts_.Reset();
  form_->sbdelbillClick();
  EXPECT_EQ(Messages(), (std::vector<std::string>{QuoteFormLogic::kPickToDelete}));
  EXPECT_EQ(prompts_.Records()[0].flags, platform::kMbIconQuestion);
}

TEST_F(QuoteFormSavingTest, CellRulesAfterLoadingComputeFromTheStoredValues) {
  SysParas.PriceFormat = "0";
  AddQuoteLine(5, 1, Day(2026, 3, 2), "甲", "YJV", 2.5L, 10.0L);
  Show();
  OpenFromHistory("5");
  EXPECT_EQ(form_->advgrid.Cell(QuoteCol::Qty, 1), "3");
  form_->advgrid.CommitEdit(QuoteCol::Price, 1, "2");
  EXPECT_EQ(form_->advgrid.Cell(QuoteCol::Amount, 1), "5.00");
  EXPECT_EQ(form_->advgrid.CellHiddenText(QuoteCol::Amount, 1), "");
  EXPECT_EQ(form_->advgrid.CellHiddenText(QuoteCol::Qty, 1), "2.5");
  form_->advgrid.CommitEdit(QuoteCol::Qty, 1, "4");
  EXPECT_EQ(form_->advgrid.CellHiddenText(QuoteCol::Qty, 1), "");
  EXPECT_EQ(form_->advgrid.Cell(QuoteCol::Amount, 1), "8.00");
  ASSERT_TRUE(form_->SaveBill());
  EXPECT_EQ(Value("select FQty from lxquote where FInterID=5"), "4");
}

// A loaded quote whose every editable cell is opened and confirmed as it
// shows (rounded by the price pattern) saves exactly what it had.
TEST_F(QuoteFormSavingTest, ReconfirmedCellsKeepTheStoredValues) {
  for (const char* pattern : {"0.00", "0"}) {
    SCOPED_TRACE(pattern);
    SysParas.PriceFormat = pattern;
    Show();
    form_->AddLine(app::HandOver{"YJV", "3×2.5", "7.96", "120"});
    form_->AddLine(app::HandOver{"BV", "4", "0.333", "9"});
    platform::GridModel& grid = form_->advgrid;
    const std::vector<std::vector<std::pair<int, const char*>>> typed = {
        {{QuoteCol::Qty, "10.125"}, {QuoteCol::FuDong, "2.5"}, {QuoteCol::GRCB, "7.255"}, {QuoteCol::Weight, "0.4"}},
        {{QuoteCol::Qty, "2.5"}, {QuoteCol::FuDong, "-3.75"}, {QuoteCol::GRCB, "0.125"}, {QuoteCol::Weight, "12.345"}},
    };
    for (size_t line = 0; line < typed.size(); ++line) {
      for (const auto& [col, text] : typed[line]) grid.CommitEdit(col, static_cast<int>(line) + 1, text);
    }
    ASSERT_TRUE(form_->SaveBill());
    const std::string id = form_->BillInterID;
    const auto saved = QuoteRows(std::stoll(id));
    ASSERT_EQ(saved.size(), 2u);

    OpenFromHistory(id);  // saved and unchanged: nothing asked
    ASSERT_EQ(form_->BillInterID, id);
    ASSERT_EQ(grid.LastDataRow(), 2);
    EXPECT_NE(grid.Cell(QuoteCol::Qty, 1), "10.125");  // shown rounded
    for (int row = 1; row <= grid.LastDataRow(); ++row) {
      for (int col = 1; col < grid.ColCount(); ++col) {
        if (grid.CanEdit(col, row)) grid.CommitEdit(col, row, grid.Cell(col, row));
      }
    }
    ASSERT_TRUE(form_->SaveBill());
    EXPECT_EQ(QuoteRows(std::stoll(id)), saved);
    EXPECT_TRUE(Messages().empty());
    prompts_.Reset();
  }
}

TEST_F(QuoteFormSavingTest, PrintingSavesFirstAndAFailedSaveLoadsNoReport) {
  Show();
  Hand("YJV", "10");
  form_->edCustomer = "甲";
  ASSERT_TRUE(form_->LoadReport());
  // The test's program folder has no template file: the built-in one is used.
  EXPECT_TRUE(form_->Report().TemplateFellBack());
  prompts_.Reset();
  EXPECT_EQ(form_->BillInterID, "1");
  EXPECT_EQ(form_->Report().InterID(), 1);
  EXPECT_EQ(Count("lxquote"), 1);
  Hand("BV", "3");
  form_->advgrid.CommitEdit(QuoteCol::Weight, 2, "x");
  EXPECT_FALSE(form_->LoadReport());
  EXPECT_EQ(Count("lxquote"), 1);
  // The report is still the one the last good run loaded.
  EXPECT_EQ(form_->Report().InterID(), 1);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "第2行【重量】的值【x】不是数字。");
}

// A text in a number cell is answered in Chinese, naming the line and the
// column, the text shown as typed: when the quantity's rule meets it, and
// when saving meets a weight.
TEST_F(QuoteFormSavingTest, ATextInANumberCellIsNamedInChinese) {
  Show();
  Hand("YJV", "10");
  platform::GridModel& grid = form_->advgrid;
  EXPECT_TRUE(grid.CommitEdit(QuoteCol::Qty, 1, "12公斤"));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"第1行【数量】的值【12公斤】不是数字。"}));
  grid.CommitEdit(QuoteCol::Qty, 1, "12");
  prompts_.Reset();
  for (const char* text : {"12公斤", " 12 kg ", "한12"}) {
    SCOPED_TRACE(text);
    grid.CommitEdit(QuoteCol::Weight, 1, text);
    EXPECT_FALSE(form_->SaveBill());
    EXPECT_EQ(Messages(), (std::vector<std::string>{"第1行【重量】的值【" + std::string(Trim(text)) + "】不是数字。"}));
    EXPECT_EQ(Count("lxquote"), 0);
    prompts_.Reset();
  }
}

// Leaving the program asks about the quote from the main window and then
// closes the quote window as well: lines given up once are not asked about
// a second time, while a later edit is.
TEST_F(QuoteFormSavingTest, LinesGivenUpAreNotAskedAboutAgain) {
  Show();
  Hand("YJV", "10");
  prompts_.QueueAnswer(platform::kIdYes);
  EXPECT_TRUE(form_->FormCloseQuery());
  EXPECT_TRUE(form_->FormCloseQuery());
  EXPECT_EQ(Messages(), (std::vector<std::string>{QuoteFormLogic::kDiscardQuestion}));
  EXPECT_EQ(form_->advgrid.Cell(QuoteCol::Model, 1), "YJV");
  Hand("BV", "3");
  prompts_.Reset();
  prompts_.QueueAnswer(platform::kIdNo);
  EXPECT_FALSE(form_->FormCloseQuery());
  EXPECT_EQ(Messages(), (std::vector<std::string>{QuoteFormLogic::kDiscardQuestion}));
}

}  // namespace app::quote_form_saving_test
