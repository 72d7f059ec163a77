// The materials register, its editor and the price-change log on a real
// program database: the grid's price edit with its log row, the delete
// guards, the editor's checks, the log's order, clearing and export.
#include <gtest/gtest.h>

#include <cerrno>

#include <functional>
#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "app/registers/material_editor.h"
#include "app/registers/material_register.h"
#include "app/registers/price_log.h"
#include "app/helpers/trim.h"
#include "app/registers/price_text.h"
#include "platform/os/write_hooks.h"
#include "platform/xls/xls_reader.h"
#include "tests/app/registers/registers_fixture.h"

namespace app::materials_test {

using platform::kIdNo;
using platform::kIdYes;
using Table = std::vector<std::vector<std::string>>;

// Drives the materials register, its price log and the material editor through their form objects,
// then compares the tables with plain SQL. SetUp seeds two classes and one priced material, and
// Register() shows the form on that material, which the grid tests need before they commit an
// edit. A price typed into the grid goes through CommitEdit and must reach lxmaterial and
// lxchangeprice together, while the editor's saves leave the log alone. Prompts, scripted dialogs,
// user name and clock come from the base fixture, so messages and log rows can be compared
// exactly.
class MaterialsTest : public registers_fixture::RegistersTest {
 protected:
  void SetUp() override {
    RegistersTest::SetUp();
    // Classes and materials share lxmaterial: a row with parent 0 is a class, and 铜 sits under
    // class 1. Identifiers 1 to 3 are now taken, so the first row a test adds through an editor
    // becomes 4.
    AddMaterial(1, 0, "铜材", 1);
    AddMaterial(2, 1, "铜", 1);
    AddMaterial(3, 0, "塑料", 2);
    Exec("update lxmaterial set FPrice=10.5 where FItemID=2");
  }
  // The register shown with the class selected and the first material current.
  TfrmMaterial& Register(int32_t class_id = 1) {
    // A second call replaces the form, so a reference returned earlier must not be used after it.
    form = std::make_unique<TfrmMaterial>(dialogs, prompts);
    form->FormShow();
    form->tvmaterial.Select(NodeOf(form->tvmaterial, class_id));
    form->advgrid.SetCurrent(TfrmMaterial::kPriceCol, 1);
    return *form;
  }
  // Reads the table rather than the grid; at(0) throws when the material is gone, so a missing row
  // fails the test.
  std::string Price(int32_t id = 2) {
    return Rows("select FPrice from lxmaterial where FItemID=" + std::to_string(id)).at(0).at(0);
  }
  // There is no ORDER BY, so compare the result only where at most one log row is expected; tests
  // with several rows sort by finterid themselves.
  Table Log() { return Rows("select finterid,fmatname,foldprice,fnewprice,fuser,ftime from lxchangeprice"); }

  std::unique_ptr<TfrmMaterial> form;
};

TEST_F(MaterialsTest, PriceEditStoresAndLogsOnlyAStrictNumber) {
  struct Case {
    const char* typed;
    bool accepted;
    const char* stored;  // the price afterwards
  };
  // Each row starts from the price 10.5, which is why a refused text expects 10.5 back. The length
  // limit is tested on both sides with the same value, 1 followed by 18 or 19 zeros after the
  // point: 20 characters pass, 21 do not.
  const Case cases[] = {
      {"12.5", true, "12.5"},
      {"0", true, "0"},
      {"10.5", true, "10.5"},  // the same price again is logged too
      {"  7.25 ", true, "7.25"},
      {"1.000000000000000000", true, "1"},  // 20 characters
      {"1.0000000000000000000", false, "10.5"},  // 21
      {"-1", false, "10.5"},
      {"", false, "10.5"},
      {"   ", false, "10.5"},
      {"abc", false, "10.5"},
      {"inf", false, "10.5"},
      {"nan", false, "10.5"},
      {"1e999", false, "10.5"},
      {"0x10", false, "10.5"},
      {"1,5", false, "10.5"},
      {"1.5.2", false, "10.5"},
  };
  TfrmMaterial& reg = Register();
  ASSERT_EQ(reg.advgrid.Cell(TfrmMaterial::kNameCol, 1), "铜");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Exec("update lxmaterial set FPrice=10.5 where FItemID=2");
    Exec("delete from lxchangeprice");
    // The price was reset behind the form's back, so the grid has to reload; otherwise its cell
    // could still show the previous case's price, and the logged old price could be wrong.
    reg.tvmaterialChange();
    EXPECT_EQ(reg.advgrid.CommitEdit(TfrmMaterial::kPriceCol, 1, c.typed), c.accepted);
    EXPECT_EQ(Price(), c.stored);
    // The cell must follow the table, not the typing: "  7.25 " shows as 7.25, and a refused "abc"
    // gives way to 10.5.
    EXPECT_EQ(reg.advgrid.Cell(TfrmMaterial::kPriceCol, 1), c.stored);
    if (c.accepted) {
      // The log keeps the typed text without its outer blanks, not the number read from it:
      // 1.000000000000000000 is logged with all its zeros although the price reads back as 1.
      const std::string trimmed = std::string(Trim(c.typed));
      // The entry number is 1 in every accepted case because the log was emptied before the edit.
      EXPECT_EQ(Log(), (Table{{"1", "铜", "10.5", trimmed, "张三", "2026-03-04 05:06:07"}}));
    } else {
      EXPECT_EQ(Log(), Table{});
    }
  }
  // Prompts are not reset inside the loop, so this covers all the cases: a text that is no valid
  // price is refused silently.
  EXPECT_TRUE(prompts.Messages().empty());
  // Every other column refuses editing and shows grey.
  EXPECT_TRUE(reg.advgrid.CanEdit(TfrmMaterial::kPriceCol, 1));
  for (int col : {1, 2, 3, 5, 6, 7, 8}) {
    EXPECT_FALSE(reg.advgrid.CanEdit(col, 1)) << col;
    EXPECT_EQ(reg.advgrid.Look(col, 1).background, TfrmMaterial::kFixedColor) << col;
  }
  EXPECT_EQ(reg.advgrid.Look(TfrmMaterial::kPriceCol, 1).background, platform::kWhite);
  EXPECT_EQ(reg.advgrid.Hint(TfrmMaterial::kPriceCol, 1), TfrmMaterial::kPriceHint);
  EXPECT_EQ(reg.advgrid.EditorFor(TfrmMaterial::kPriceCol, 1).type, platform::EditorType::Float);
  EXPECT_TRUE(reg.advgrid.ValidateEveryCommit());
}

TEST_F(MaterialsTest, PriceAndLogAreWrittenTogetherOrNotAtAll) {
  TfrmMaterial& reg = Register();
  ASSERT_TRUE(reg.advgrid.CommitEdit(TfrmMaterial::kPriceCol, 1, "11"));
  // No reload happens between the two edits, so the second log row's old price, 11, must come from
  // the first edit.
  ASSERT_TRUE(reg.advgrid.CommitEdit(TfrmMaterial::kPriceCol, 1, "12"));
  EXPECT_EQ(Rows("select finterid,foldprice,fnewprice from lxchangeprice order by finterid"),
            (Table{{"1", "10.5", "11"}, {"2", "11", "12"}}));
  // Without the log table the update is rolled back and the cell keeps its price.
  Exec("drop table lxchangeprice");
  EXPECT_FALSE(reg.advgrid.CommitEdit(TfrmMaterial::kPriceCol, 1, "13"));
  EXPECT_EQ(Price(), "12");
  EXPECT_EQ(reg.advgrid.Cell(TfrmMaterial::kPriceCol, 1), "12");
  // Unlike a mistyped price, a failed write is reported, with exactly one error box.
  ASSERT_EQ(prompts.Records().size(), 1U);
  EXPECT_EQ(prompts.Records()[0].flags, platform::kMbIconError);
}

TEST_F(MaterialsTest, APriceChangeOnAFullDiskSaysWhyAndChangesNothing) {
  TfrmMaterial& reg = Register();
  const Table log = Log();
  // The hook is not tied to this form, so it is switched off right after the commit and before the
  // first check. The result is kept in a variable for that reason: the reads below must not run
  // with writes still failing.
  platform::write_hooks::SetFailAt(1, ENOSPC, true);
  const bool changed = reg.advgrid.CommitEdit(TfrmMaterial::kPriceCol, 1, "13");
  platform::write_hooks::SetFailAt(0, 0, false);
  EXPECT_FALSE(changed);
  EXPECT_EQ(Price(), "10.5");
  EXPECT_EQ(Log(), log);
  ASSERT_EQ(prompts.Records().size(), 1U);
  EXPECT_NE(prompts.Records()[0].text.find("失败：磁盘空间已满。\n"), std::string::npos) << prompts.Records()[0].text;
  // Repeating the same edit shows that the failed attempt left no half-open transaction or stale
  // cell behind to block it.
  EXPECT_TRUE(reg.advgrid.CommitEdit(TfrmMaterial::kPriceCol, 1, "13"));
  EXPECT_EQ(Price(), "13");
}

TEST_F(MaterialsTest, LongNamesAreCutInTheLogNotRefused) {
  std::string name;
  std::string user;
  for (int i = 0; i < 35; ++i) name += "长";  // 70 bytes; the log keeps 60
  for (int i = 0; i < 40; ++i) user += "用";
  Exec("update lxmaterial set FName=:n where FItemID=2", {{"n", name}});
  SysParas.UserName = user;
  TfrmMaterial& reg = Register();
  ASSERT_TRUE(reg.advgrid.CommitEdit(TfrmMaterial::kPriceCol, 1, "11"));
  EXPECT_EQ(Price(), "11");
  // The log's 60 bytes count two per Chinese character, which makes 30 characters. The strings
  // here are UTF-8 with three bytes each, so 30 * 3 = 90 bytes are expected, and the cut falls
  // between characters.
  EXPECT_EQ(Rows("select fmatname,fuser from lxchangeprice"), (Table{{name.substr(0, 90), user.substr(0, 90)}}));
}

TEST_F(MaterialsTest, DeleteGuards) {
  AddMaterial(4, 3, "隐藏料", 1, 1);  // class 3 holds only a hidden material
  AddMaterial(5, 1, "铝", 2);
  AddRelate(100, 2, "FBOM1", "60", "1", 1);  // 铜 in a composition
  // The quote refers to 铝 by its name only; no composition uses it, and this alone must not block
  // the deletion.
  Exec("insert into lxquote(FInterID,FEntryID,FModel) values(1,1,'铝')");
  TfrmMaterial& reg = Register(3);
  // Row count 2 is the header plus the one blank row that stays when nothing is listed.
  EXPECT_EQ(reg.advgrid.RowCount(), 2);  // the hidden one is not listed
  prompts.QueueAnswer(kIdYes);
  reg.sbdeleteclassClick();
  // The next click asks nothing, so this No stays queued and is taken by the first click on 铜.
  prompts.QueueAnswer(kIdNo);
  reg.sbdeletematerialClick();  // no material row: nothing asked
  reg.tvmaterial.Select(NodeOf(reg.tvmaterial, 1));
  reg.advgrid.SetCurrent(1, 1);
  reg.sbdeletematerialClick();  // 铜, answered No
  prompts.QueueAnswer(kIdYes);
  // The question comes before the check for use, so a Yes is needed even to reach the refusal.
  reg.sbdeletematerialClick();  // 铜, used
  reg.advgrid.SetCurrent(1, 2);
  prompts.QueueAnswer(kIdYes);
  reg.sbdeletematerialClick();  // 铝, only in a quote
  EXPECT_EQ(prompts.Messages(),
            (std::vector<std::string>{"确实要删除原材料分类【塑料】吗？",
                                      "原材料分类【塑料】下存在原材料，不能删除此原材料分类！",
                                      "确实要删除原材料【铜】吗？", "确实要删除原材料【铜】吗？",
                                      "原材料【铜】已经被产品调用，不能删除此原材料！",
                                      "确实要删除原材料【铝】吗？"}));
  // Only 5 is gone: the hidden material kept its class 3, and the composition kept 铜.
  EXPECT_EQ(Rows("select FItemID from lxmaterial order by FItemID"), (Table{{"1"}, {"2"}, {"3"}, {"4"}}));
  EXPECT_EQ(reg.advgrid.RowCount(), 2);
  EXPECT_TRUE(prompts.AllAnswersUsed());
}

TEST_F(MaterialsTest, EditorChecksInOrder) {
  // PVC lives in class 3 while the duplicate case below adds to class 1, so the name must be
  // unique across classes.
  AddMaterial(5, 3, "PVC", 1);
  struct Case {
    const char* name;
    const char* price;
    const char* unit;
    bool with_class;
    const char* allname;
    const char* message;
    const char* focus;
  };
  // One byte over the limit of 100. The table below keeps a pointer into this string, so it has to
  // outlive the table.
  const std::string long_name(101, 'a');
  // The order of the rows is the order of the checks: each row passes the checks before its own,
  // and the early rows also break later ones. The first has a blank name, a bad price, no unit and
  // no class, yet only the name may be reported.
  const Case cases[] = {
      {" ", "x", "", false, "", "必须输入【材料简称】！", "edModel"},
      {"新料", "x", "", false, "", "必须输入【价格】！", "edPrice"},
      {"新料", "inf", "", false, "", "必须输入【价格】！", "edPrice"},
      {"新料", "0x10", "", false, "", "必须输入【价格】！", "edPrice"},
      {"新料", "1", " ", false, "", "必须输入【单位】！", "edUnit"},
      {"新料", "1", "米", false, "", "必须选择【原材料分类】！", "tvmaterial"},
      {"新料", "1", "米", true, long_name.c_str(), "【材料全称】过长，最多可输入100个字节。", "edAllName"},
      {"PVC", "1", "米", true, "", "【材料简称】已经使用，请重新输入！", "edModel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    prompts.Reset();
    TfrmAddMaterial editor;
    // 999 matches no class, so the tree has no selection when the save is tried.
    editor.EditParentID = c.with_class ? "1" : "999";
    editor.FormShow();
    editor.edModel = c.name;
    editor.edPrice = c.price;
    editor.edUnit = c.unit;
    editor.edAllName = c.allname;
    EXPECT_FALSE(editor.btnYESClick(prompts));
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(editor.Focus, c.focus);
    EXPECT_FALSE(editor.SavedFlag);
  }
  // Three rows from SetUp plus PVC: no refused save left a row behind.
  EXPECT_EQ(Rows("select count(*) from lxmaterial"), (Table{{"4"}}));
}

TEST_F(MaterialsTest, EditorAddsEditsAndMovesWithoutLogging) {
  TfrmAddMaterial add;
  add.EditParentID = "1";
  add.FormShow();
  EXPECT_EQ(add.edUnit, "公斤");
  EXPECT_FALSE(add.edUnitItems.empty());
  EXPECT_EQ(add.Caption, "原材料 - 新增");
  add.edModel = " 铝 ";
  add.edAllName = "O'Brien 铝";
  add.edPrice = "-3.5";  // negative prices are allowed here
  // Pasted into a statement, this text would end its string literal; reading it back unchanged
  // shows that it was stored as plain data.
  add.edMemo = "x'; delete from lxmaterial; --";
  ASSERT_TRUE(add.btnYESClick(prompts));
  EXPECT_EQ(add.SavedID(), 4);
  // 铜 already has index 1 in class 1, so the new material comes second.
  EXPECT_EQ(add.SavedIndex(), 2);
  EXPECT_EQ(Rows("select FParentID,FName,FAllName,FUnit,FPrice,FMemo,FHide,FIndex from lxmaterial where FItemID=4"),
            (Table{{"1", "铝", "O'Brien 铝", "公斤", "-3.5", "x'; delete from lxmaterial; --", "0", "2"}}));

  TfrmAddMaterial edit;
  edit.AddFlag = false;
  edit.EditID = "4";
  edit.EditParentID = "1";
  edit.FormShow();
  EXPECT_EQ(edit.Caption, "原材料 - 编辑");
  EXPECT_EQ(edit.edAllName, "O'Brien 铝");
  EXPECT_EQ(edit.edPrice, "-3.5");
  edit.tvmaterial.Select(NodeOf(edit.tvmaterial, 3));  // moved to 塑料
  edit.edPrice = "9";
  ASSERT_TRUE(edit.btnYESClick(prompts));  // its own name is no duplicate
  // Class 3 holds no other material, so numbering it anew would give 1; the 2 shows that a move
  // keeps the old FIndex.
  EXPECT_EQ(Rows("select FParentID,FName,FPrice,FIndex from lxmaterial where FItemID=4"),
            (Table{{"3", "铝", "9", "2"}}));
  // The price went from -3.5 to 9 through the editor, and that writes no log row.
  EXPECT_EQ(Log(), Table{});
  EXPECT_TRUE(prompts.Messages().empty());
}

TEST_F(MaterialsTest, RegisterReloadsAfterTheEditor) {
  TfrmMaterial& reg = Register();
  dialogs.onMaterial = [this](TfrmAddMaterial& editor) {
    editor.edModel = "铝";
    editor.edPrice = "5";
    editor.btnYESClick(prompts);
  };
  reg.sbAddMaterialClick();
  ASSERT_EQ(reg.advgrid.RowCount(), 3);
  EXPECT_EQ(reg.advgrid.Cell(TfrmMaterial::kNameCol, 2), "铝");
  dialogs.onMaterial = [this](TfrmAddMaterial& editor) {
    // Proves that the double click loaded the record of the current row, not an empty editor.
    EXPECT_EQ(editor.edModel, "铝");
    editor.edModel = "铝材";
    editor.btnYESClick(prompts);
  };
  reg.advgrid.SetCurrent(1, 2);
  reg.advgridDblClick();
  EXPECT_EQ(reg.advgrid.Cell(TfrmMaterial::kNameCol, 2), "铝材");
  // A new class through the catalogue's class dialog.
  dialogs.onClass = [this](TfrmAddClass& dialog) {
    dialog.edClass = "橡胶";
    dialog.btnYESClick(prompts);
  };
  reg.sbaddclassClick();
  // Classes draw their numbers from the same table as materials: 1 to 3 were seeded, 铝 took 4, so
  // the class gets 5.
  EXPECT_NE(NodeOf(reg.tvmaterial, 5), nullptr);
}

// A double-click on the price is the price's own edit: the editor dialog
// never opens for it, so keys typed right after it cannot reach the name.
// Any other cell of a data row opens the editor; the header row nothing.
TEST_F(MaterialsTest, DoubleClickOnThePriceEditsItInTheGrid) {
  struct Case {
    int col;
    int row;
    int dialogs;  // editor dialogs shown
  };
  const Case cases[] = {
      {TfrmMaterial::kPriceCol, 1, 0}, {TfrmMaterial::kNameCol, 1, 1}, {TfrmMaterial::kIdCol, 1, 1},
      {5, 1, 1},                       {0, 1, 1},                       {TfrmMaterial::kPriceCol, 0, 0},
      {TfrmMaterial::kNameCol, 0, 0},
  };
  TfrmMaterial& reg = Register();
  // What the dialog did with keys typed at once: they went into the name.
  dialogs.onMaterial = [this](TfrmAddMaterial& editor) {
    editor.edModel += "9.8";
    editor.btnYESClick(prompts);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.col) + "," + std::to_string(c.row));
    // Restores the name to which the previous case may have added "9.8". The unit is filled in
    // because the editor refuses to save without one, and then the name would stay 铜 even with the
    // dialog shown.
    Exec("update lxmaterial set FName='铜',FUnit='公斤' where FItemID=2");
    reg.tvmaterialChange();
    dialogs.shown = 0;
    reg.advgrid.SetCurrent(c.col, c.row);
    // Goes through the grid rather than calling the form's handler, so the link between the two is
    // tested as well.
    reg.advgrid.DoubleClick(c.col, c.row);
    EXPECT_EQ(dialogs.shown, c.dialogs);
    EXPECT_EQ(Value("select FName from lxmaterial where FItemID=2"), c.dialogs == 0 ? "铜" : "铜9.8");
  }
  // The price's double-click leaves the typing to the grid's editor: the
  // price edit with its log row.
  reg.tvmaterialChange();
  reg.advgrid.DoubleClick(TfrmMaterial::kPriceCol, 1);
  ASSERT_TRUE(reg.advgrid.CommitEdit(TfrmMaterial::kPriceCol, 1, "9.8"));
  EXPECT_EQ(Rows("select FName,FPrice from lxmaterial where FItemID=2"), (Table{{"铜", "9.8"}}));
  EXPECT_EQ(Rows("select fmatname,foldprice,fnewprice from lxchangeprice"), (Table{{"铜", "10.5", "9.8"}}));
}

TEST_F(MaterialsTest, LogNewestFirstClearedAndExported) {
  TfrmMaterial& reg = Register();
  ASSERT_TRUE(reg.advgrid.CommitEdit(TfrmMaterial::kPriceCol, 1, "11"));
  ASSERT_TRUE(reg.advgrid.CommitEdit(TfrmMaterial::kPriceCol, 1, "12"));
  TfrmChangePrice log(prompts);
  log.FormShow();
  // The header and two entries; the newest, number 2, stands in row 1.
  ASSERT_EQ(log.advgrid.RowCount(), 3);
  EXPECT_EQ(log.advgrid.Cell(1, 1), "2");
  EXPECT_EQ(log.advgrid.Cell(5, 1), "12");
  EXPECT_EQ(log.advgrid.Cell(1, 2), "1");
  EXPECT_TRUE(log.advgrid.ColHidden(TfrmChangePrice::kEntryCol));
  EXPECT_EQ(log.advgrid.Cell(2, 0), "变更时间");

  const ExportResult written = log.sbexcelClick(PathOf("log"));
  ASSERT_TRUE(written.written);
  // The export must leave the entry column hidden on screen as it was.
  EXPECT_TRUE(log.advgrid.ColHidden(TfrmChangePrice::kEntryCol));
  {
    platform::XlsReader reader(written.file);
    EXPECT_EQ(reader.SheetNames(), std::vector<std::string>{"材料价格变更记录"});
  }

  prompts.QueueAnswer(kIdNo);
  // The return value tells whether the log was cleared, so No gives false.
  EXPECT_FALSE(log.sbdelbillClick());
  prompts.QueueAnswer(kIdYes);
  EXPECT_TRUE(log.sbdelbillClick());
  EXPECT_EQ(Log(), Table{});
  EXPECT_EQ(log.advgrid.RowCount(), 2);
  const ExportResult empty = log.sbexcelClick(PathOf("empty"));
  ASSERT_TRUE(empty.written);
  platform::XlsReader reader(empty.file);
  reader.SelectSheet(0);
  EXPECT_EQ(reader.Cell(0, 2).text, "变更时间");
  // The first entry of an empty log is 1 again.
  ASSERT_TRUE(reg.advgrid.CommitEdit(TfrmMaterial::kPriceCol, 1, "13"));
  EXPECT_EQ(Rows("select finterid from lxchangeprice"), (Table{{"1"}}));
}

TEST(PriceTextTest, SignAllowedOnlyWhereAsked) {
  EXPECT_EQ(ReadPrice("-2", true), -2.0);
  EXPECT_EQ(ReadPrice("-2", false), std::nullopt);
  // The flag governs the minus only: a leading plus and an exponent are accepted either way, and
  // 2e3 is 2000.
  EXPECT_EQ(ReadPrice("+2e3", false), 2000.0);
  // Still within the range of a double, unlike the 1e999 refused in the grid test.
  EXPECT_EQ(ReadPrice("1E308", false), 1e308);
  EXPECT_EQ(ReadPrice("Infinity", true), std::nullopt);
}

// Whoever shows figures worked out from the prices hears of every price
// stored: an accepted grid edit, an editor's save; a refused edit, a
// cancelled editor and a failed write say nothing.
TEST_F(MaterialsTest, EveryStoredPriceIsAnnouncedAndNothingElse) {
  TfrmMaterial& reg = Register();
  int announced = 0;
  reg.pricesChanged = [&] { ++announced; };
  struct Case {
    const char* label;
    std::function<void()> act;
    int announced;
  };
  // The cases build on each other and must keep this order: the grid edit leaves 11, the editor
  // 12, and the last one drops the log table, after which no grid edit can succeed.
  const Case cases[] = {
      {"grid edit", [&] { reg.advgrid.CommitEdit(TfrmMaterial::kPriceCol, 1, "11"); }, 1},
      {"refused grid edit", [&] { reg.advgrid.CommitEdit(TfrmMaterial::kPriceCol, 1, "-1"); }, 0},
      {"editor saved",
       [&] {
         dialogs.onMaterial = [this](TfrmAddMaterial& editor) {
           editor.edPrice = "12";
           editor.edUnit = "公斤";
           EXPECT_TRUE(editor.btnYESClick(prompts)) << (prompts.Messages().empty() ? "" : prompts.Messages().back());
         };
         reg.advgrid.SetCurrent(1, 1);
         reg.sbeditmaterialClick();
       },
       1},
      {"editor cancelled",
       [&] {
         // The dialog is shown but its script never saves, which stands for a cancel.
         dialogs.onMaterial = [](TfrmAddMaterial&) {};
         reg.sbeditmaterialClick();
       },
       0},
      {"failed write",
       [&] {
         Exec("drop table lxchangeprice");
         reg.advgrid.CommitEdit(TfrmMaterial::kPriceCol, 1, "13");
       },
       0},
  };
  for (const Case& c : cases) {
    announced = 0;
    c.act();
    EXPECT_EQ(announced, c.announced) << c.label;
  }
  // The editor's 12 is the last price stored; the cancelled editor and the rolled-back write
  // changed nothing.
  EXPECT_EQ(Price(), "12");
}

}  // namespace app::materials_test
