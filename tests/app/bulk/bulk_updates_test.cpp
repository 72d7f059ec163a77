// The grid's bulk commands on a real database: copy-downs of row 1, the
// change of the selected rows, the header double-clicks and the text
// replacements; each leaves table and grid as they were when a statement
// fails part way.
#include "app/main/bulk_updates.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/cost/norm_rule.h"
#include "app/cost/row_progress.h"
#include "app/dialogs/batch_change.h"
#include "app/dialogs/replace_choice.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/grid_fill.h"
#include "app/helpers/setting_lists.h"
#include "engine/datasets/database/database.h"
#include "platform/ui/grid/grid_model.h"
#include "tests/app/dialogs/spec_fixture.h"

namespace app {
namespace bulk_updates_test {

using platform::GridModel;

// The progress bar's calls, in order ("show 1 4", "hide"), and the steps.
class NotedProgress : public RowProgress {
 public:
  void Show(int first, int last) override {
    calls.push_back("show " + std::to_string(first) + " " + std::to_string(last));
  }
  // Steps are counted apart from calls, so a run over four rows gives steps 4 while calls stays at
  // two entries, "show 1 4" and "hide".
  void Step() override { ++steps; }
  void Hide() override { calls.push_back("hide"); }
  std::vector<std::string> calls;
  int steps = 0;
};

// Fixture for model 10 with four specifications. Load orders them by findex, so grid row n holds
// id n, and the expected columns below rely on that. Column 1 holds the id, column 4 the text,
// columns 5 to 7 the fixed cost, profit and processing fee.
class BulkTest : public spec_fixture::SpecTest {
 protected:
  void SetUp() override {
    SpecTest::SetUp();
    AddProductClass(1, 0, "电力电缆", 1);
    AddProductClass(10, 1, "YJV", 1);
    AddMaterial(21, 0, "铜", 1);
    AddRelate(10, 21, "FBOM1", "50", "1", 1);
    AddSpec(1, 10, "3*2.5", 1);
    AddSpec(2, 10, "3X4", 2);
    AddSpec(3, 10, "3x6", 3);
    AddSpec(4, 10, "3×10+1×6", 4);
    // Specification 9 belongs to class 11, so Load leaves it out of the grid. Tests read it back
    // from the table to see that a command stayed within the model.
    AddSpec(9, 11, "other model", 1);
    for (int32_t id : {1, 2, 3, 4, 9}) {
      // Every row gets its own values, so a row changed by mistake shows. Id 3, for example, has
      // cost 300, profit 3 and fee 1.5.
      Set(id, "Fgudingchengben", static_cast<long double>(100 * id));
      Set(id, "Flirun", static_cast<long double>(id));
      Set(id, "Fjiagongfei", static_cast<long double>(id) / 2);
    }
    // Must come last: the grid is filled from the table, and values set afterwards would not
    // appear in it.
    Load();
  }

  // The model's grid as choosing it in the tree shows it.
  void Load() {
    // Load refills only the grid. The table keeps what earlier commands stored, so a test that
    // loops over cases has to put table values back itself where it needs them.
    const std::string fields = GetModelFieldList(10, "lxrelate", "ffieldname");
    roz::TABSQuery& query =
        Open("select " + fields + " from lxConsume where fhide=0 and FClassID=10 and FStandardID=1 order by findex");
    CloseOnExit close(query);
    FillSpecGrid(grid_, query, 10);
  }

  // The dialog callbacks showPiliang and showTihuan stay unset here. A test that needs a dialog
  // assigns one that plays the user; without it N42Click returns NotRun. The context points at the
  // fixture's progress bar and must not outlive the fixture.
  BulkContext Context() {
    BulkContext context{grid_, Data(), prompts_};
    context.progress = &progress_;
    return context;
  }

  // Starts at row 1 because row 0 holds the captions. An empty row appended at the end is included
  // and gives an empty text.
  std::vector<std::string> GridColumn(int col) {
    std::vector<std::string> texts;
    for (int row = 1; row <= grid_.LastDataRow(); ++row) texts.push_back(grid_.Cell(col, row));
    return texts;
  }

  // Table and grid, to compare before and after a command.
  struct Snapshot {
    // Keyed by specification id and read from the table, so id 9, which the grid never shows, is
    // compared as well.
    std::map<int32_t, std::string> fixed, profit, fee, text;
    // Indexed by column first, then by data row less one; the captions are left out.
    std::vector<std::vector<std::string>> cells;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take() {
    Snapshot s{Column("Fgudingchengben"), Column("Flirun"), Column("Fjiagongfei"), Column("FGuige"), {}};
    for (int col = 0; col < grid_.ColCount(); ++col) s.cells.push_back(GridColumn(col));
    return s;
  }

  GridModel grid_;
  NotedProgress progress_;
};

// One way to start a copy-down. Either command is set and header_col is 0, or command is null and
// header_col names the double-clicked header. In both cases col is the grid column whose row 1
// supplies the value.
struct CopyDownCase {
  const char* name;
  BulkResult (*command)(BulkContext&);
  int header_col;  // 0: the popup command
  int col;
  const char* column;
  // Start of the expected question, up to the part that names the new value or the clearing.
  const char* subject;
};

// The subject is kept per case, not per column, because the wording differs by entry point: N21
// asks about 【利润%】, while the header of the same column asks about 【利润(%)】.
const CopyDownCase kCopyDowns[] = {
    {"N11", N11Click, 0, 5, "Fgudingchengben", "将表格中所有产品的【固定成本】"},
    {"N21", N21Click, 0, 6, "Flirun", "将表格中所有产品的【利润%】"},
    {"N31", N31Click, 0, 7, "Fjiagongfei", "将表格中所有产品的【加工费】"},
    {"header 5", nullptr, 5, 5, "Fgudingchengben", "将表格中所有产品的【固定成本】"},
    {"header 6", nullptr, 6, 6, "Flirun", "将表格中所有产品的【利润(%)】"},
    {"header 7", nullptr, 7, 7, "Fjiagongfei", "将表格中所有产品的【加工费(%)】"},
};

BulkResult RunCopyDown(const CopyDownCase& c, BulkContext& context) {
  return c.command != nullptr ? c.command(context) : HeaderDblClick(context, c.header_col);
}

// Row 1 holds " 12.5 " with blanks. The question, the table and all four cells, row 1 included,
// must show the trimmed "12.5".
TEST_F(BulkTest, CopyDownOfAValue) {
  for (const CopyDownCase& c : kCopyDowns) {
    SCOPED_TRACE(c.name);
    Load();
    prompts_.Reset();
    grid_.SetCell(c.col, 1, " 12.5 ");
    BulkContext context = Context();
    // The answer is queued before the command runs, because the command asks its question before
    // it returns.
    prompts_.QueueAnswer(platform::kIdYes);
    EXPECT_EQ(RunCopyDown(c, context), BulkResult::Done);
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{std::string(c.subject) + "设置为【12.5】吗？"});
    // 是 overwrites every row: 否 is the default button.
    EXPECT_EQ(prompts_.Records().at(0).flags, platform::kMbYesNo | platform::kMbDefButton2);
    const auto stored = Column(c.column);
    for (int32_t id : {1, 2, 3, 4}) EXPECT_EQ(stored.at(id), "12.5") << id;
    EXPECT_NE(stored.at(9), "12.5");  // another model's row
    EXPECT_EQ(GridColumn(c.col), std::vector<std::string>(4, "12.5"));
  }
}

// Two blanks trim to nothing, so the question ends in "清空吗？" instead of naming a value, and the
// column is cleared for the whole model.
TEST_F(BulkTest, CopyDownOfAnEmptyCellStoresNull) {
  for (const CopyDownCase& c : kCopyDowns) {
    SCOPED_TRACE(c.name);
    Load();
    prompts_.Reset();
    grid_.SetCell(c.col, 1, "  ");
    BulkContext context = Context();
    prompts_.QueueAnswer(platform::kIdYes);
    EXPECT_EQ(RunCopyDown(c, context), BulkResult::Done);
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{std::string(c.subject) + "清空吗？"});
    const auto stored = Column(c.column);
    // Column returns an empty text for NULL too, so this check alone cannot tell the two apart;
    // the count with "is null" below does.
    for (int32_t id : {1, 2, 3, 4}) EXPECT_EQ(stored.at(id), "") << id;
    EXPECT_NE(stored.at(9), "");
    EXPECT_EQ(GridColumn(c.col), std::vector<std::string>(4, ""));
    // NULL, not an empty text or 0.
    EXPECT_EQ(Value("select count(*) from lxConsume where FClassID=10 and " + std::string(c.column) + " is null"), "4");
  }
}

TEST_F(BulkTest, CopyDownAnsweredNoChangesNothing) {
  const Snapshot before = Take();
  BulkContext context = Context();
  prompts_.QueueAnswer(platform::kIdNo);
  EXPECT_EQ(N21Click(context), BulkResult::NotRun);
  EXPECT_EQ(Take(), before);
  // The bar may appear only after a yes, so a refused question leaves no calls at all.
  EXPECT_TRUE(progress_.calls.empty());
}

// What the grid refuses in a cost column, a bulk command refuses with the
// grid's own message, before any question, changing no row.
struct RefusedCase {
  const char* text;
  // The middle part of the message, between the value and the allowed range.
  const char* reason;
};
// The reasons follow the size of the number: 1e300 is a finite double and counts as too large,
// whereas 1e999 overflows a double and is reported as not a number. The comma in "1,5" is not
// taken as a decimal separator.
const RefusedCase kRefused[] = {
    {"abc", "不是数字"}, {"1,5", "不是数字"},  {"inf", "不是数字"},        {"1e999", "不是数字"},
    {"0x10", "不是数字"}, {"-", "不是数字"},   {"-5", "小于0"},            {"-1e300", "小于0"},
    {"1e10", "超过1000000000"}, {"1e300", "超过1000000000"},
};

// Builds the whole expected message. Caption 利润(%) with the case "-5" gives
// "【利润(%)】的值【-5】小于0，利润(%)必须是0至1000000000之间的数字。"
std::string GridRefusal(const char* caption, const RefusedCase& c) {
  return std::string("【") + caption + "】的值【" + c.text + "】" + c.reason + "，" + caption +
         "必须是0至1000000000之间的数字。";
}

TEST_F(BulkTest, RowOneThatTheGridRefusesStopsBeforeTheQuestion) {
  for (const CopyDownCase& copy : kCopyDowns) {
    for (const RefusedCase& c : kRefused) {
      SCOPED_TRACE(std::string(copy.name) + " " + c.text);
      // Replaces the refused text that the previous case left in row 1.
      Load();
      grid_.SetCell(copy.col, 1, c.text);
      // Taken after the bad text is in the cell: the command must leave that text standing for the
      // user to correct.
      const Snapshot before = Take();
      prompts_.Reset();
      BulkContext context = Context();
      EXPECT_EQ(RunCopyDown(copy, context), BulkResult::Failed);
      // Exactly one record means the error alone was shown. No answer is queued, since no question
      // may come.
      ASSERT_EQ(prompts_.Records().size(), 1u);
      EXPECT_EQ(prompts_.Records()[0].flags, platform::kMbIconError);
      EXPECT_EQ(prompts_.Records()[0].text, GridRefusal(grid_.Cell(copy.col, 0).c_str(), c));
      EXPECT_EQ(Take(), before);
      EXPECT_TRUE(progress_.calls.empty());
    }
  }
}

// The grid's message is the one a cell edit of the same column shows.
TEST_F(BulkTest, TheRefusalIsTheGridsOwn) {
  EXPECT_EQ(grid_.Cell(6, 0), "利润(%)");
  // The value is passed with blanks and quoted without them, so the grid trims before it builds
  // the message.
  EXPECT_EQ(GridRefusal("利润(%)", {"-5", "小于0"}), CostCellRefusal(grid_.Cell(6, 0), false, " -5 "));
}

TEST_F(BulkTest, N42RefusesWhatTheGridRefuses) {
  struct Item {
    // Pointer to the dialog's radio flag, so one loop can choose a different cost column each
    // time.
    bool TfrmPiliang::*radio;
    int col;
  };
  for (const Item item : {Item{&TfrmPiliang::rbgdcb, 5}, Item{&TfrmPiliang::rblr, 6}, Item{&TfrmPiliang::rbjgf, 7}}) {
    for (const RefusedCase& c : kRefused) {
      if (std::string(c.reason) == "不是数字") continue;  // the dialog itself keeps those
      SCOPED_TRACE(std::to_string(item.col) + " " + c.text);
      Load();
      grid_.SetSelectionMode(platform::SelectionMode::Row);
      grid_.SelectRows(1, 4);
      const Snapshot before = Take();
      prompts_.Reset();
      progress_.calls.clear();
      BulkContext context = Context();
      context.showPiliang = [&](TfrmPiliang& dialog) {
        dialog.*item.radio = true;
        dialog.edValue = std::string(" ") + c.text + " ";
        // The dialog accepts these values because they are numbers; the refusal expected below
        // therefore comes from N42Click. A failed ASSERT here leaves only the lambda, not the
        // test.
        ASSERT_TRUE(dialog.btnYESClick());
      };
      EXPECT_EQ(N42Click(context), BulkResult::Failed);
      ASSERT_EQ(prompts_.Records().size(), 1u);
      EXPECT_EQ(prompts_.Records()[0].flags, platform::kMbIconError);
      EXPECT_EQ(prompts_.Records()[0].text, GridRefusal(grid_.Cell(item.col, 0).c_str(), c));
      EXPECT_EQ(Take(), before);
      EXPECT_TRUE(progress_.calls.empty());
    }
  }
}

TEST_F(BulkTest, ProgressRunsOverTheDataRows) {
  BulkContext context = Context();
  prompts_.QueueAnswer(platform::kIdYes);
  ASSERT_EQ(N11Click(context), BulkResult::Done);
  EXPECT_EQ(progress_.calls, (std::vector<std::string>{"show 1 4", "hide"}));
  EXPECT_EQ(progress_.steps, 4);
}

// A row without an id has no table row to update, so its cell must not change either. Row 2 stays
// empty on screen and its record keeps 200, while rows 3 and 4 take 100 from row 1.
TEST_F(BulkTest, RowsWithoutIdAreSkipped) {
  grid_.SetRowCount(grid_.RowCount() + 1);  // an empty row at the end
  grid_.SetCell(5, 2, "");
  grid_.SetCell(1, 2, "");  // a row whose id was cleared
  BulkContext context = Context();
  prompts_.QueueAnswer(platform::kIdYes);
  ASSERT_EQ(N11Click(context), BulkResult::Done);
  EXPECT_EQ(Column("Fgudingchengben").at(2), "200");
  EXPECT_EQ(GridColumn(5), (std::vector<std::string>{"100", "", "100", "100", ""}));
}

TEST_F(BulkTest, N42ChangesOnlyTheSelectedRows) {
  grid_.SetSelectionMode(platform::SelectionMode::Row);
  grid_.SelectRows(2, 3);
  BulkContext context = Context();
  context.showPiliang = [](TfrmPiliang& dialog) {
    dialog.rblr = true;
    dialog.edValue = " 7.5 ";
    ASSERT_TRUE(dialog.btnYESClick());
  };
  EXPECT_EQ(N42Click(context), BulkResult::Done);
  const auto stored = Column("Flirun");
  EXPECT_EQ(stored, (std::map<int32_t, std::string>{{1, "1"}, {2, "7.5"}, {3, "7.5"}, {4, "4"}, {9, "9"}}));
  EXPECT_EQ(GridColumn(6), (std::vector<std::string>{"1", "7.5", "7.5", "4"}));
  EXPECT_TRUE(prompts_.Records().empty());
  // The bar steps through all four data rows, although only two are selected and changed.
  EXPECT_EQ(progress_.steps, 4);
}

// Rows 1 and 4 are not adjacent: treating the selection as a range from first to last would
// wrongly change ids 2 and 3.
TEST_F(BulkTest, N42InMultiRowSelection) {
  grid_.SetSelectionMode(platform::SelectionMode::MultiRow);
  grid_.SetRowSelected(1, true);
  grid_.SetRowSelected(4, true);
  BulkContext context = Context();
  context.showPiliang = [](TfrmPiliang& dialog) {
    dialog.rbgdcb = true;
    dialog.edValue = "0.5";
    dialog.btnYESClick();
  };
  EXPECT_EQ(N42Click(context), BulkResult::Done);
  EXPECT_EQ(Column("Fgudingchengben"),
            (std::map<int32_t, std::string>{{1, "0.5"}, {2, "200"}, {3, "300"}, {4, "0.5"}, {9, "900"}}));
}

// Three ways to end without a change: the dialog is declined despite a complete choice, confirmed
// with no column chosen, or has no callback to show it.
TEST_F(BulkTest, N42CancelledOrWithoutChoiceDoesNothing) {
  grid_.SelectRows(1, 4);
  const Snapshot before = Take();
  BulkContext cancelled = Context();
  cancelled.showPiliang = [](TfrmPiliang& dialog) {
    dialog.rbgdcb = true;
    dialog.edValue = "1";
    dialog.btnNOClick();
  };
  EXPECT_EQ(N42Click(cancelled), BulkResult::NotRun);
  BulkContext no_choice = Context();
  no_choice.showPiliang = [](TfrmPiliang& dialog) {
    dialog.edValue = "1";
    dialog.btnYESClick();
  };
  EXPECT_EQ(N42Click(no_choice), BulkResult::NotRun);
  BulkContext no_view = Context();
  EXPECT_EQ(N42Click(no_view), BulkResult::NotRun);
  EXPECT_EQ(Take(), before);
  EXPECT_TRUE(progress_.calls.empty());
}

// Only row 4 is selected, so id 4 gets 3.25 and id 3 keeps its initial 3 / 2 = 1.5.
TEST_F(BulkTest, LastColumnHeaderIsN42) {
  grid_.SelectRows(4, 4);
  BulkContext context = Context();
  int shown = 0;
  context.showPiliang = [&shown](TfrmPiliang& dialog) {
    ++shown;
    dialog.rbjgf = true;
    dialog.edValue = "3.25";
    dialog.btnYESClick();
  };
  EXPECT_EQ(HeaderDblClick(context, grid_.ColCount() - 1), BulkResult::Done);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(Column("Fjiagongfei").at(4), "3.25");
  EXPECT_EQ(Column("Fjiagongfei").at(3), "1.5");
}

TEST_F(BulkTest, OtherHeaderColumnsDoNothing) {
  const Snapshot before = Take();
  BulkContext context = Context();
  context.showPiliang = [](TfrmPiliang&) { FAIL() << "no dialog"; };
  context.showTihuan = [](TfrmTihuan&) { FAIL() << "no dialog"; };
  // Left out are column 4, which opens the replacement dialog, columns 5 to 7, which copy down,
  // and the last column, which opens the N42 dialog.
  for (int col : {0, 1, 2, 3, 8, grid_.ColCount() - 2, grid_.ColCount() - 3}) {
    EXPECT_EQ(HeaderDblClick(context, col), BulkResult::NotRun) << col;
  }
  EXPECT_TRUE(prompts_.Records().empty());
  EXPECT_EQ(Take(), before);
}

// Code 1 turns * into X, code 2 turns X into *, and code 3 turns × into X. The lowercase x in
// "3x6" survives all three.
TEST_F(BulkTest, ReplacementsAreCaseSensitive) {
  struct {
    int code;
    std::vector<std::string> texts;
  } const cases[] = {
      {1, {"3X2.5", "3X4", "3x6", "3×10+1×6"}},
      {2, {"3*2.5", "3*4", "3x6", "3×10+1×6"}},
      {3, {"3*2.5", "3X4", "3x6", "3X10+1X6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Load();
    BulkContext context = Context();
    context.showTihuan = [&c](TfrmTihuan& dialog) {
      dialog.rbxingtocheng = c.code == 1;
      dialog.rbchengtoxing = c.code == 2;
      dialog.rbtocheng = c.code == 3;
      dialog.btnYESClick();
    };
    EXPECT_EQ(HeaderDblClick(context, 4), BulkResult::Done);
    EXPECT_EQ(GridColumn(4), c.texts);
    const auto stored = Column("FGuige");
    for (int32_t id = 1; id <= 4; ++id) EXPECT_EQ(stored.at(id), c.texts[static_cast<size_t>(id - 1)]);
    EXPECT_EQ(stored.at(9), "other model");
    // Put the texts back for the next code.
    for (int32_t id = 1; id <= 4; ++id) {
      // Restores the table, not the grid; the Load at the start of the next round then shows the
      // original texts again.
      Set(id, "FGuige", std::string(std::vector<const char*>{"3*2.5", "3X4", "3x6", "3×10+1×6"}[id - 1]));
    }
  }
}

TEST_F(BulkTest, ReplacementTexts) {
  EXPECT_EQ(ReplacedText("**X×x", 1), "XXX×x");
  EXPECT_EQ(ReplacedText("**X×x", 2), "***×x");
  EXPECT_EQ(ReplacedText("**X×x", 3), "**XXx");
  EXPECT_EQ(ReplacedText("×××", 3), "XXX");
  // × takes several bytes in UTF-8, as do its neighbours here; they must come through whole.
  EXPECT_EQ(ReplacedText("乘×号", 3), "乘X号");
  // A code without a rule returns the text unchanged.
  EXPECT_EQ(ReplacedText("a*b", 8), "a*b");
}

TEST_F(BulkTest, ReplacementCancelledDoesNothing) {
  const Snapshot before = Take();
  BulkContext context = Context();
  context.showTihuan = [](TfrmTihuan& dialog) { dialog.btnYESClick(); };  // no choice
  EXPECT_EQ(HeaderDblClick(context, 4), BulkResult::NotRun);
  EXPECT_EQ(Take(), before);
}

// The grid keeps the outer blanks and the table gets the trimmed text. The quote, semicolon and
// dashes must arrive as plain characters and not act as SQL. The new text is built from the cell,
// not from the stored "3X4".
TEST_F(BulkTest, ReplacedTextsAreStoredTrimmedAndLiterally) {
  grid_.SetCell(4, 2, " it's*1; -- ");
  BulkContext context = Context();
  EXPECT_EQ(ReplaceInTexts(context, 1), BulkResult::Done);
  EXPECT_EQ(grid_.Cell(4, 2), " it'sX1; -- ");
  EXPECT_EQ(Column("FGuige").at(2), "it'sX1; --");
}

// A statement that fails after others ran: every change is rolled back and
// the grid keeps what it showed.
TEST_F(BulkTest, FailureMidwayLeavesTableAndGrid) {
  // spoil damages one grid row after the first, so that earlier rows have been processed when the
  // failure comes; run then starts the command.
  struct FailCase {
    const char* name;
    std::function<void(GridModel&)> spoil;
    std::function<BulkResult(BulkContext&)> run;
  } const cases[] = {
      {"copy-down, an id that is no number", [](GridModel& g) { g.SetCell(1, 3, "3x"); },
       [this](BulkContext& c) {
         // Only the copy-down asks a question; the other two cases call the functions beneath
         // their dialogs.
         prompts_.QueueAnswer(platform::kIdYes);
         return N31Click(c);
       }},
      {"N42, an id out of range", [](GridModel& g) { g.SetCell(1, 4, "99999999999"); },
       [](BulkContext& c) { return SetSelectedRows(c, 1, "7"); }},
      {"replacement, a text wider than its column", [](GridModel& g) { g.SetCell(4, 3, std::string(120, '*')); },
       [](BulkContext& c) { return ReplaceInTexts(c, 1); }},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    Load();
    grid_.SelectRows(1, 4);
    c.spoil(grid_);
    // Taken after spoil, so the damaged cell belongs to the state that must survive.
    const Snapshot before = Take();
    prompts_.Reset();
    progress_.calls.clear();
    BulkContext context = Context();
    EXPECT_EQ(c.run(context), BulkResult::Failed);
    // The last record is checked because the copy-down has already recorded its question before
    // the error.
    EXPECT_EQ(prompts_.Records().back().flags, platform::kMbIconError);
    EXPECT_EQ(Take(), before);
    // The bar has to be hidden on the failure path as well.
    EXPECT_EQ(progress_.calls.back(), "hide");
    EXPECT_FALSE(Data().ABSDB().InTransaction());
  }
}

TEST_F(BulkTest, ClassGridHasNoHeaderCommands) {
  grid_.Clear();
  grid_.SetColCount(2);
  grid_.SetRowCount(2);
  BulkContext context = Context();
  context.showPiliang = [](TfrmPiliang&) { FAIL() << "no dialog"; };
  // With two columns, column 1 is also the last one, which in a specification grid would open the
  // N42 dialog. Here it must do nothing.
  EXPECT_EQ(HeaderDblClick(context, 1), BulkResult::NotRun);
}

}  // namespace bulk_updates_test
}  // namespace app
