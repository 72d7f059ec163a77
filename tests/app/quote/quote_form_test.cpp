// The quote form on a program database: showing, the hand-over, the row
// commands, the drop-downs, the contact fill, commits through the grid,
// the batch float and the exports.
#include "app/quote/quote_form_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/startup/sys_paras.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "platform/xls/xls_reader.h"
#include "tests/platform/xls/xls_test_support.h"
#include "tests/support/app_data_test.h"

namespace app {
namespace quote_form_test {

using platform::EditorType;
using Texts = std::vector<std::string>;

// Each test starts from a newly created program database and a form that has just been shown, with
// its boxes going to scripted prompts that keep a record. Tests put rows in with the insert
// helpers, drive the form through its click handlers or through commits in the grid, and then read
// whole columns, editors and error boxes back. The settings are a global shared with the form, so
// they are set before the form is shown and put back to defaults after each test.
class QuoteFormTest : public testing::AppDataTest {
 protected:
  void SetUp() override {
    AppDataTest::SetUp();
    CreateAndConnect();
    SysParas = TSysParas();
    SysParas.PriceFormat = "0.00";
    SysParas.StandardID = "1";
    SysParas.ConsumeTable = "lxConsume";
    // The clock has to be fixed before FormShow, which takes the quote's date from it; the tests
    // then expect 9 March 2026 whatever the real day is.
    form.today = [] { return platform::DateParts{2026, 3, 9}; };
    form.FormShow();
  }
  void TearDown() override {
    SysParas = TSysParas();
    AppDataTest::TearDown();
  }

  // The helper runs on the fixture's own connection, so the form sees the rows at its next query.
  void Exec(const std::string& sql, const SqlParams& params = {}) { data_->Exec(QueryRole::Q1, sql, params); }
  // A parent of 0 makes the row a class, which the model drop-down leaves out; any other parent
  // makes it a model, even when no row has that parent's id.
  void AddModel(int id, int parent, const std::string& name) {
    Exec("insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(:id,:parent,:name,0,1)",
         {{"id", int64_t{id}}, {"parent", int64_t{parent}}, {"name", name}});
  }
  // FModelID takes the specification's own id and FClassID the model it belongs to, so the two are
  // easy to swap. The table name is joined into the text because SQL parameters can stand for
  // values only.
  void AddSpec(int id, int model, const std::string& guige, const std::string& table = "lxConsume") {
    Exec("insert into " + table + "(FModelID,FClassID,FGuige,FStandardID,FHide,FIndex) values(:id,:model,:g,1,0,1)",
         {{"id", int64_t{id}}, {"model", int64_t{model}}, {"g", guige}});
  }

  // Row 0 is the header and is left out. The result has one text per line, so comparing it with a
  // list also checks the number of lines.
  Texts Column(int col) const {
    Texts texts;
    for (int row = 1; row < form.advgrid.RowCount(); ++row) texts.push_back(form.advgrid.Cell(col, row));
    return texts;
  }
  // The icon is a value inside the masked bits and not a flag of its own, so it is masked and
  // compared. Questions and other boxes are left out; tests that allow no box at all look at
  // Records instead.
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto& record : prompts.Records()) {
      if ((record.flags & platform::kMbIconMask) == platform::kMbIconError) out.push_back(record.text);
    }
    return out;
  }
  // The editor is asked for anew on each call, which matters for column 4: its list depends on the
  // model standing in column 3 at that moment.
  platform::CellEditor Editor(int col, int row) const { return form.advgrid.EditorFor(col, row); }

  // Members are built in the order they are declared, and the form is constructed from the
  // prompts, so this one must stay first.
  platform::ScriptedPrompts prompts;
  QuoteFormLogic form{prompts};
};

TEST_F(QuoteFormTest, ShowingStartsANewQuoteLaidOutFromTheSettings) {
  const platform::GridModel& grid = form.advgrid;
  EXPECT_EQ(grid.ColCount(), 16);
  // The header counts as a row: 2 means the header and one empty line.
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Cell(3, 0), "型号");
  EXPECT_EQ(grid.Cell(9, 0), "上下浮动%");
  EXPECT_EQ(grid.Cell(14, 0), "行备注");
  EXPECT_EQ(grid.Cell(15, 0), "重量");
  EXPECT_EQ(grid.ColWidth(0), 30);
  EXPECT_EQ(grid.Cell(0, 1), "1");
  EXPECT_EQ(form.eddate.day, 9);
  EXPECT_EQ(form.BillInterID, "0");

  // Again: the lines go, the header texts stay, the date is today's.
  form.edCustomer = "甲公司";
  // Number, date and lines are all changed first, so that the second FormShow has something to
  // undo; the customer is changed to show that it survives.
  form.BillInterID = "7";
  form.eddate = {2020, 1, 1};
  form.AddLine({"YJV", "3×2.5", "5.80", "120.00"});
  form.FormShow();
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Cell(3, 1), "");
  EXPECT_EQ(form.edCustomer, "甲公司");
  EXPECT_EQ(form.BillInterID, "0");
  EXPECT_EQ(form.eddate.year, 2026);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(QuoteFormTest, ColumnsHaveTheirEditorsLooksAndPermissions) {
  const platform::GridModel& grid = form.advgrid;
  for (int col = 1; col < 16; ++col) {
    // Columns 1 and 2 hold the ids, and 8, 10, 11 and 13 are worked out from other cells: amount,
    // floated price, floated amount and profit. A typed value there would be overwritten by the
    // next calculation.
    const bool read_only = col == 1 || col == 2 || col == 8 || col == 10 || col == 11 || col == 13;
    EXPECT_EQ(grid.CanEdit(col, 1), !read_only) << col;
    EXPECT_EQ(grid.Look(col, 1).background, read_only ? QuoteFormLogic::kReadOnlyColor : platform::kWhite) << col;
    EXPECT_EQ(grid.Look(col, 0).alignment, platform::Alignment::Center) << col;
    // The float editor belongs to the column's kind and not to its permission, so the computed
    // columns have it although they cannot be edited.
    const bool number = col == 5 || (col >= 7 && col <= 13);
    if (number) {
      EXPECT_EQ(Editor(col, 1).type, EditorType::Float) << col;
    }
  }
  EXPECT_EQ(Editor(14, 1).type, EditorType::Plain);
  EXPECT_EQ(Editor(15, 1).type, EditorType::Plain);
  EXPECT_EQ(grid.Look(0, 0).background, grid.Look(0, 1).background);
  // The list starts at column 1, hence the col - 1 below. The unit in column 6 is the only centred
  // one, and the weight in column 15 is right-aligned although its editor is plain.
  const platform::Alignment expected[] = {
      platform::Alignment::Left,  platform::Alignment::Left,  platform::Alignment::Left,  platform::Alignment::Left,
      platform::Alignment::Right, platform::Alignment::Center, platform::Alignment::Right, platform::Alignment::Right,
      platform::Alignment::Right, platform::Alignment::Right, platform::Alignment::Right, platform::Alignment::Right,
      platform::Alignment::Right, platform::Alignment::Left,  platform::Alignment::Right};
  for (int col = 1; col < 16; ++col) EXPECT_EQ(grid.Look(col, 1).alignment, expected[col - 1]) << col;
}

// AddLine takes model, specification, price and weight, which land in columns 3, 4, 7 and 15. The
// first call fills the empty line left by FormShow, so two calls give two lines and not three.
TEST_F(QuoteFormTest, HandOverAppendsOrReusesTheLastLine) {
  form.AddLine({"YJV", "3×2.5", "5.80", "120.00"});
  form.AddLine({"VV", "4×10", "12.00", "400.00"});
  EXPECT_EQ(Column(0), (Texts{"1", "2"}));
  EXPECT_EQ(Column(3), (Texts{"YJV", "VV"}));
  EXPECT_EQ(Column(4), (Texts{"3×2.5", "4×10"}));
  EXPECT_EQ(Column(6), (Texts{"米", "米"}));
  EXPECT_EQ(Column(7), (Texts{"5.80", "12.00"}));
  EXPECT_EQ(Column(15), (Texts{"120.00", "400.00"}));
  // The amounts stay blank because the hand-over only writes cells; the calculation waits for a
  // commit in the grid or the batch float.
  EXPECT_EQ(Column(8), (Texts{"", ""}));

  // A last line with only a quantity is reused; the quantity stays and no
  // rule runs.
  form.sbaddrowClick();
  ASSERT_TRUE(form.advgrid.CommitEdit(5, 3, "3"));
  form.AddLine({"YJV", "3×4", "7.00", "150.00"});
  EXPECT_EQ(form.advgrid.RowCount(), 4);
  EXPECT_EQ(form.advgrid.Cell(5, 3), "3");
  EXPECT_EQ(form.advgrid.Cell(7, 3), "7.00");
  EXPECT_EQ(form.advgrid.Cell(8, 3), "");
  // This 0.00 is left from the quantity commit, made when the line had no price. Had the rules run
  // on the hand-over, it would be 3 × 7.00 = 21.00.
  EXPECT_EQ(form.advgrid.Cell(13, 3), "0.00");

  // A last line holding only a blank model is empty too.
  form.sbaddrowClick();
  // SetCell writes the text without running the commit rules, so the two blanks are the only thing
  // that tells this line from a new one.
  form.advgrid.SetCell(3, 4, "  ");
  form.AddLine({"VV", "1×1", "1", "1"});
  EXPECT_EQ(Column(3), (Texts{"YJV", "VV", "YJV", "VV"}));
}

TEST_F(QuoteFormTest, RowCommands) {
  // Deleting the only line empties it.
  form.AddLine({"YJV", "3×2.5", "5.80", "120.00"});
  // Deleting works on the current cell's row, so it is set first. The grid keeps at least one
  // line, which is why the row count stays at 2.
  form.advgrid.SetCurrent(3, 1);
  form.sbdeleterowClick();
  EXPECT_EQ(form.advgrid.RowCount(), 2);
  EXPECT_EQ(Column(3), (Texts{""}));
  EXPECT_EQ(Column(0), (Texts{"1"}));

  const Texts lines = {"A", "B", "C", "D"};
  struct Move {
    bool up;
    int top;
    int bottom;
    Texts order;
    Texts numbers;
    int selection_top;
    int selection_bottom;
  };
  // The selected block moves by one line and the neighbour it passes goes to its other side.
  // Moving rows 2 to 3 up turns A B C D into B C A D. The numbers in column 0 travel with their
  // lines and read 2 3 1 4. A block already at the edge stays where it is.
  const Move moves[] = {
      {true, 1, 2, {"A", "B", "C", "D"}, {"1", "2", "3", "4"}, 1, 2},
      {true, 2, 3, {"B", "C", "A", "D"}, {"2", "3", "1", "4"}, 1, 2},
      {true, 4, 4, {"A", "B", "D", "C"}, {"1", "2", "4", "3"}, 3, 3},
      {false, 2, 3, {"A", "D", "B", "C"}, {"1", "4", "2", "3"}, 3, 4},
      {false, 3, 4, {"A", "B", "C", "D"}, {"1", "2", "3", "4"}, 3, 4},
      {false, 1, 1, {"B", "A", "C", "D"}, {"2", "1", "3", "4"}, 2, 2},
  };
  for (const Move& move : moves) {
    // The lines of the move before are thrown away.
    if (form.Unsaved()) prompts.QueueAnswer(platform::kIdYes);
    form.sbaddbillClick();
    // The new quote's single empty line takes the first of these, so the four lines stand in rows
    // 1 to 4, as the table assumes.
    for (const std::string& line : lines) form.AddLine({line, "1", "", ""});
    form.advgrid.SelectRows(move.top, move.bottom);
    if (move.up) form.sbupClick();
    else form.sbdownClick();
    EXPECT_EQ(Column(3), move.order) << move.up << move.top;
    EXPECT_EQ(Column(0), move.numbers) << move.up << move.top;
    // The selection follows the moved lines, so a second click moves the same block again.
    EXPECT_EQ(form.advgrid.SelectionTop(), move.selection_top) << move.up << move.top;
    EXPECT_EQ(form.advgrid.SelectionBottom(), move.selection_bottom) << move.up << move.top;
  }

  // Deleting a middle line renumbers the rest; adding a line gives metres.
  form.advgrid.SetCurrent(3, 2);
  form.sbdeleterowClick();
  EXPECT_EQ(Column(0), (Texts{"1", "2", "3"}));
  form.sbaddrowClick();
  EXPECT_EQ(Column(0), (Texts{"1", "2", "3", "4"}));
  EXPECT_EQ(form.advgrid.Cell(6, 4), "米");

  // A new quote: one empty line, never saved, the header kept.
  form.BillInterID = "12";
  form.edCustomer = "乙";
  prompts.QueueAnswer(platform::kIdYes);
  form.sbaddbillClick();
  EXPECT_TRUE(prompts.AllAnswersUsed());
  EXPECT_EQ(form.advgrid.RowCount(), 2);
  EXPECT_EQ(Column(3), (Texts{""}));
  EXPECT_EQ(Column(0), (Texts{"1"}));
  EXPECT_EQ(form.BillInterID, "0");
  EXPECT_EQ(form.edCustomer, "乙");
}

TEST_F(QuoteFormTest, DropDownsComeFromTheDatabase) {
  AddModel(1, 0, "电力电缆");
  // The name mixes Chinese, small letters and a full-width capital, to test how names are compared
  // further down.
  AddModel(10, 1, "铜芯yjv22-Ａb");
  AddModel(11, 1, "VV'22");
  AddModel(12, 1, "BV");
  // The same name under a second parent: the list must show BV once. The doubled 3×2.5 below does
  // the same for the specifications.
  AddModel(13, 2, "BV");
  AddSpec(100, 10, "3×4");
  AddSpec(101, 10, "3×2.5");
  AddSpec(102, 10, "3×2.5");
  AddSpec(103, 11, "1×1");
  // Another standard's table does not feed the list.
  AddSpec(104, 10, "9×9", "lxConsume2");
  Exec("insert into lxquote(FInterID,FEntryID,FUnit) values(1,1,'盘')");
  // A saved line without a unit must not put an empty entry into the list. The metre is offered
  // although no saved line has it.
  Exec("insert into lxquote(FInterID,FEntryID) values(1,2)");

  // Each model once, classes left out (the order is the engine's).
  platform::CellEditor models = Editor(3, 1);
  EXPECT_EQ(models.type, EditorType::EditCombo);
  std::sort(models.items.begin(), models.items.end());
  EXPECT_EQ(models.items, (Texts{"BV", "VV'22", "铜芯yjv22-Ａb"}));

  const platform::CellEditor units = Editor(6, 1);
  EXPECT_EQ(units.type, EditorType::EditCombo);
  EXPECT_NE(std::find(units.items.begin(), units.items.end(), "盘"), units.items.end());
  EXPECT_NE(std::find(units.items.begin(), units.items.end(), "米"), units.items.end());
  EXPECT_EQ(std::find(units.items.begin(), units.items.end(), ""), units.items.end());

  struct SpecCase {
    const char* model;
    EditorType type;
    Texts items;
  };
  // The model is compared without outer blanks and without regard to case, full-width letters
  // included. An apostrophe in the name must not break the query. A name on file without
  // specifications, such as the class, gives a drop-down with no items, while an unknown or blank
  // name gives a plain editor.
  const SpecCase cases[] = {
      {"", EditorType::Plain, {}},
      {"  ", EditorType::Plain, {}},
      {"铜芯yjv22-Ａb", EditorType::EditCombo, {"3×2.5", "3×4"}},
      {" 铜芯YJV22-ａB ", EditorType::EditCombo, {"3×2.5", "3×4"}},
      {"vv'22", EditorType::EditCombo, {"1×1"}},
      {"电力电缆", EditorType::EditCombo, {}},
      {"YJV", EditorType::Plain, {}},
  };
  for (const SpecCase& c : cases) {
    form.advgrid.SetCell(3, 1, c.model);
    const platform::CellEditor editor = Editor(4, 1);
    EXPECT_EQ(editor.type, c.type) << c.model;
    EXPECT_EQ(editor.items, c.items) << c.model;
  }
  EXPECT_TRUE(Errors().empty());
}

// Phone and fax are decided separately: a field with text is left alone, and one that is empty or
// holds only blanks is filled from the customer's record.
TEST_F(QuoteFormTest, LeavingTheCustomerFillsOnlyEmptyContacts) {
  // The doubled apostrophe is SQL's way of writing one. The blanks around the phone number are
  // stored on purpose and must be gone once it reaches the form.
  Exec("insert into picuslink(fparentid,fname,fphone,ffax) values(1,'O''Brien 公司',' 010-1 ','010-2')");
  // The backslash keeps two question marks and the apostrophe from being read as a trigraph. This
  // row has the name that the Korean text in the last case would become if its two unknown
  // characters were replaced by question marks; its numbers must never show up.
  Exec("insert into picuslink(fparentid,fname,fphone,ffax) values(1,'O''Brien ?\?','999','998')");
  struct Case {
    const char* customer;
    const char* phone;
    const char* fax;
    const char* phone_after;
    const char* fax_after;
  };
  const Case cases[] = {
      {"O'Brien 公司", "", "", "010-1", "010-2"},
      {" O'Brien 公司 ", "139", " ", "139", "010-2"},
      {"O'Brien 公司", "139", "021", "139", "021"},
      {"无名", "", "", "", ""},
      {"", "", "", "", ""},
      // Texts the code page cannot hold name no customer (not "O'Brien ??"),
      // and say nothing more than a name not on file.
      {"O'Brien 공사", "", "", "", ""},
  };
  for (const Case& c : cases) {
    form.edCustomer = c.customer;
    form.edPhone1 = c.phone;
    form.edFax1 = c.fax;
    form.edCustomerExit();
    EXPECT_EQ(form.edPhone1, c.phone_after) << c.customer;
    EXPECT_EQ(form.edFax1, c.fax_after) << c.customer;
  }
  // Records covers boxes of every kind, so a customer who is not found must stay silent and not
  // merely avoid an error icon.
  EXPECT_TRUE(prompts.Records().empty());
}

TEST_F(QuoteFormTest, CommitThroughTheGridRunsTheRulesAndNeverRefuses) {
  form.AddLine({"YJV", "3×2.5", "4", "1"});
  // Quantity 3 at price 4 gives the amount 12.00. With no float and no personal cost the profit is
  // the same 12.00.
  ASSERT_TRUE(form.advgrid.CommitEdit(5, 1, "3"));
  EXPECT_EQ(form.advgrid.Cell(8, 1), "12.00");
  EXPECT_EQ(form.advgrid.Cell(13, 1), "12.00");

  // A loaded personal cost that is no number: the error box, the cells
  // before the failing step written, the value stored.
  form.advgrid.SetCell(12, 1, "abc");
  // The steps run in order: amount 3 × 5 = 15.00, floated price 5.00, floated amount 15.00, then
  // the profit, which needs the personal cost and fails. The profit therefore still shows 12.00
  // from the commit before. The commit returns true even so, and the typed 5 stays unformatted.
  EXPECT_TRUE(form.advgrid.CommitEdit(7, 1, "5"));
  EXPECT_EQ(form.advgrid.Cell(7, 1), "5");
  EXPECT_EQ(form.advgrid.Cell(8, 1), "15.00");
  EXPECT_EQ(form.advgrid.Cell(10, 1), "5.00");
  EXPECT_EQ(form.advgrid.Cell(11, 1), "15.00");
  EXPECT_EQ(form.advgrid.Cell(13, 1), "12.00");
  EXPECT_EQ(Errors(), (Texts{"第1行【个人成本价】的值【abc】不是数字。"}));
  EXPECT_EQ(form.ErrorsShown(), 1);

  // A non-number in the committed column itself: the box, the value kept.
  EXPECT_TRUE(form.advgrid.CommitEdit(5, 1, "3..5"));
  EXPECT_EQ(form.advgrid.Cell(5, 1), "3..5");
  EXPECT_EQ(form.advgrid.Cell(8, 1), "15.00");
  // One box more and not two, although the personal cost is still no number: the calculation stops
  // at the first bad cell.
  EXPECT_EQ(form.ErrorsShown(), 2);
}

TEST_F(QuoteFormTest, BatchFloatCopiesLineOnesFloat) {
  const char* prices[] = {"4", "10", "2.5"};
  for (const char* price : prices) form.AddLine({"YJV", "1", price, ""});
  form.advgrid.SetCell(5, 2, "3");
  form.advgrid.SetCell(9, 1, " 5 ");
  form.advgrid.SetCell(9, 3, "-20");
  ASSERT_TRUE(form.sbsetsxfClick());
  EXPECT_EQ(Column(9), (Texts{"5", "5", "5"}));
  EXPECT_EQ(Column(8), (Texts{"0.00", "30.00", "0.00"}));
  EXPECT_EQ(Column(10), (Texts{"4.20", "10.50", "2.63"}));
  EXPECT_EQ(Column(11), (Texts{"0.00", "31.50", "0.00"}));
  EXPECT_EQ(Column(13), (Texts{"0.00", "31.50", "0.00"}));

  // An empty float on line 1 clears every line's; floated price = price.
  form.advgrid.SetCell(9, 1, "");
  ASSERT_TRUE(form.sbsetsxfClick());
  EXPECT_EQ(Column(9), (Texts{"", "", ""}));
  EXPECT_EQ(Column(10), (Texts{"4.00", "10.00", "2.50"}));
  EXPECT_EQ(Column(13), (Texts{"0.00", "30.00", "0.00"}));

  // A bad cell stops it with the box.
  form.advgrid.SetCell(5, 3, "x");
  EXPECT_FALSE(form.sbsetsxfClick());
  EXPECT_EQ(Errors().size(), 1u);
}

TEST_F(QuoteFormTest, ExportsShowTheIdsOnlyWhileWriting) {
  form.AddLine({"YJV", "3×2.5", "5.80", "120.00"});
  form.advgrid.SetColWidth(1, 0);
  form.advgrid.SetColWidth(2, 0);
  // Both start at values the checks below reject, so the test also fails when no change is
  // reported during the export.
  int widths_seen = -1;
  bool enabled_seen = true;
  // The disabled button marks the time of writing. Notifications before and after it are ignored,
  // since the ids are hidden then.
  form.changed = [&] {
    if (!form.SbExcelEnabled()) {
      widths_seen = form.advgrid.ColWidth(1) + form.advgrid.ColWidth(2);
      enabled_seen = form.GridEnabled();
    }
  };
  const ExportResult lines = form.sbexcelClick(PathOf("lines.xls"));
  EXPECT_TRUE(lines.written);
  // Both id columns were set to 0 above, so a sum of 10 shows that the export itself widened them.
  EXPECT_EQ(widths_seen, 10);
  EXPECT_FALSE(enabled_seen);
  EXPECT_TRUE(form.SbExcelEnabled() && form.GridEnabled());
  EXPECT_EQ(form.advgrid.ColWidth(1), 0);
  EXPECT_EQ(form.advgrid.ColWidth(2), 0);
  EXPECT_FALSE(FileBytes(PathOf("lines.xls")).empty());

  // The history grid: every column fitted, the ids hidden again after.
  platform::GridModel& old = form.advgrid_old;
  old.SetCell(1, 1, "12");
  old.SetCell(4, 1, "一个很长很长的客户名称有限公司");
  old.SetColWidth(1, 0);
  // Ten pixels are too few for the long name, so the column has to grow when the export fits it.
  old.SetColWidth(4, 10);
  const ExportResult history = form.sbexcel_oldClick(PathOf("old.xls"));
  EXPECT_TRUE(history.written);
  EXPECT_GT(old.ColWidth(4), 10);
  EXPECT_EQ(old.ColWidth(1), 0);
  EXPECT_EQ(old.ColWidth(2), 0);
  EXPECT_TRUE(form.SbExcelOldEnabled() && form.OldGridEnabled());

  // A cancelled dialog writes nothing and still hides the ids.
  prompts.QueueFileName(std::nullopt);
  EXPECT_FALSE(form.sbexcelClick().written);
  EXPECT_EQ(form.advgrid.ColWidth(1), 0);
}

TEST_F(QuoteFormTest, ANulInAQuoteTextIsRefusedWithItsCaptionAndNothingIsSaved) {
  // The engine's texts end at a NUL: "甲\0公司" would be stored as "甲".
  const std::string nul("甲\0公司", 10);
  struct Case {
    std::string QuoteFormLogic::*header;  // or a cell of line 1
    int col;
    const char* caption;
  };
  const Case cases[] = {{&QuoteFormLogic::edCustomer, -1, "客户名称"}, {&QuoteFormLogic::edPhone1, -1, "电话"},
                        {&QuoteFormLogic::edFax1, -1, "传真"},         {&QuoteFormLogic::edDescription, -1, "说明"},
                        {nullptr, 3, "型号"},                          {nullptr, 4, "规格"},
                        {nullptr, 6, "单位"},                          {nullptr, 14, "行备注"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    prompts.Reset();
    // The previous case left its bad text in the grid or the header, so both are emptied;
    // otherwise the message could name the wrong caption.
    form.advgrid.SetRowCount(2);
    form.advgrid.ClearRows(1, 1);
    form.edCustomer = form.edPhone1 = form.edFax1 = form.edDescription = "";
    // A complete, valid line makes the NUL the only possible reason for the refusal.
    form.AddLine({"YJV", "3×2.5", "5.80", "120.00"});
    if (c.header != nullptr) {
      form.*c.header = nul;
    } else {
      form.advgrid.SetCell(c.col, 1, nul);
    }
    EXPECT_FALSE(form.SaveBill());
    // The message shows the NUL as a backslash and a zero, two visible characters, because a raw
    // NUL would cut the text off.
    EXPECT_EQ(Errors(), std::vector<std::string>{std::string("【") + c.caption + "】中含有无法保存的字符：\\0"});
    EXPECT_EQ(Count("lxquote"), 0);
    EXPECT_EQ(form.BillInterID, "0");
  }
  // A number cell's message shows the whole text too.
  prompts.Reset();
  form.edFax1 = "";
  // Clears the remark spoiled by the last case, so that the price is the only bad cell.
  form.advgrid.SetCell(14, 1, "");
  form.advgrid.SetCell(7, 1, std::string("5\0x", 3));
  EXPECT_FALSE(form.SaveBill());
  ASSERT_EQ(Errors().size(), 1u);
  // The x after the NUL has to appear too, which shows that the message did not stop at the NUL.
  EXPECT_NE(Errors()[0].find("【5\\0x】"), std::string::npos) << Errors()[0];
}

// The sheet column whose row 0 reads `caption`, -1 when none does.
int SheetColumn(const platform::XlsReader& reader, const std::string& caption) {
  for (uint32_t col = 0; col < reader.ColumnCount(); ++col) {
    if (reader.Cell(0, col).text == caption) return static_cast<int>(col);
  }
  return -1;
}

// The grids show rounded texts, but the files must carry the stored numbers and leave the rounding
// to the cell format: 10.125 is written as 10.125 with the format 0.00, and a spreadsheet then
// shows 10.13.
TEST_F(QuoteFormTest, AReopenedQuoteExportsItsStoredNumbersInTheGridsPattern) {
  // 10.125 metres at 56.25: the grids show 10.13 and 569.53.
  Exec("insert into lxquote(FInterID,FEntryID,FCustomer,FDate,FModel,FGuige,FQty,FPrice,FUnit,FAmount) "
       "values(1,1,'甲公司','2026-03-09','YJV','3×2.5',10.125,56.25,'米',569.53)");
  ASSERT_TRUE(form.LoadBill("1"));
  ASSERT_EQ(form.advgrid.Cell(5, 1), "10.13");
  ASSERT_TRUE(form.sbexcelClick(PathOf("lines.xls")).written);
  ASSERT_TRUE(form.sbsearchClick());
  ASSERT_EQ(form.advgrid_old.Cell(9, 1), "10.13");
  ASSERT_TRUE(form.sbexcel_oldClick(PathOf("old.xls")).written);

  struct Expected {
    const char* caption;
    platform::XlsCellKind kind;
    const char* value;   // FreeXL's text: the number in its general form
    const char* format;  // xlrd's view of the cell's number format
  };
  const Expected cells[] = {{"数量", platform::XlsCellKind::Number, "10.125", "0.00"},
                            {"金额", platform::XlsCellKind::Number, "569.53", "0.00"},
                            {"价格", platform::XlsCellKind::Number, "56.25", "0.00"},
                            {"规格", platform::XlsCellKind::Text, "3×2.5", "General"}};
  for (const char* file : {"lines.xls", "old.xls"}) {
    SCOPED_TRACE(file);
    platform::XlsReader reader(PathOf(file));
    reader.SelectSheet(0);
    // The file is read a second time because the number format is taken from this reader, while
    // kind and value come from the first.
    const platform::xls_test::XlrdBook book = platform::xls_test::ReadWithXlrd(PathOf(file));
    for (const Expected& expected : cells) {
      SCOPED_TRACE(expected.caption);
      // The column is looked up by its caption because the two grids are laid out differently: the
      // quantity is column 5 in one and 9 in the other.
      const int col = SheetColumn(reader, expected.caption);
      // Stops before the cast below, where -1 would become a huge column number.
      ASSERT_GE(col, 0);
      const platform::XlsCellValue cell = reader.Cell(1, static_cast<uint32_t>(col));
      EXPECT_EQ(cell.kind, expected.kind);
      EXPECT_EQ(cell.text, expected.value);
      EXPECT_EQ(book.At(1, col).format, expected.format);
    }
  }
}

}  // namespace quote_form_test
}  // namespace app
