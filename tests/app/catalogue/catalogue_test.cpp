// The catalogue's dialogs on a real program database: class and model
// names across the four class tables and the model table, and a model's
// composition (numbering, removal across the five standards, saving).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/catalogue/catalogue_commands.h"
#include "app/catalogue/class_dialog.h"
#include "app/catalogue/model_structure.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "tests/app/helpers/helpers_fixture.h"

namespace app::catalogue_test {

using platform::kIdNo;
using platform::kIdYes;

// The tests drive the form objects directly, without Qt: set the fields, call FormShow, fill in
// the input, then call the button's handler with scripted prompts. A handler reports success by
// its return value or SavedFlag, and the rows are then read back from the database.
// CompositionTest builds on this fixture with one model and a stock of materials, while the last
// test reaches the same forms through the main window's commands.
class CatalogueTest : public helpers_fixture::HelpersTest {
 protected:
  // Adds (or renames `edit_id`) a class row through the class dialog.
  bool SaveClass(ClassKind kind, const std::string& name, const std::string& edit_id = {}) {
    TfrmAddClass form(kind);
    // An empty edit_id means a new row; any other value is the identifier of the row to change.
    form.AddFlag = edit_id.empty();
    form.EditID = edit_id;
    // FormShow fills the fields from the form's edit data, so the name under test is set after it
    // and not before.
    form.FormShow();
    form.edClass = name;
    form.btnYESClick(prompts);
    return form.SavedFlag;
  }
  // Adds or changes a model under class_id. For a change, class_id becomes EditParentID, from
  // which FormShow selects the class; for a new model the node is selected here by hand.
  bool SaveModel(int32_t class_id, const std::string& name, const std::string& edit_id = {}) {
    TfrmAddModel form;
    form.AddFlag = edit_id.empty();
    form.EditID = edit_id;
    form.EditParentID = std::to_string(class_id);
    form.FormShow();
    if (form.AddFlag) {
      form.tvproduct.Select(form.tvproduct.Find(
          [class_id](const platform::TreeNode& node) { return node.DataAs<TBases>()->ID == class_id; }));
    }
    form.edModel = name;
    form.btnYESClick(prompts);
    return form.SavedFlag;
  }
  platform::ScriptedPrompts prompts;
};

TEST_F(CatalogueTest, ClassNamesPerTable) {
  struct Case {
    ClassKind kind;
    const char* table;
    const char* id;
  };
  const Case cases[] = {{ClassKind::Cable, "lxproductclass", "FClassID"},
                        {ClassKind::Material, "lxmaterial", "FItemID"},
                        {ClassKind::Customer, "picuslink", "FItemID"},
                        {ClassKind::Contact, "piperlink", "FItemID"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    prompts.Reset();
    // Blanks alone count as no name, which gives the first of the two messages expected below.
    EXPECT_FALSE(SaveClass(c.kind, "   "));
    EXPECT_TRUE(SaveClass(c.kind, "  甲类 "));  // the same name in every table
    // The blanks around the name are cut off before storing. An empty table starts with identifier
    // 1 and index 1.
    EXPECT_EQ(Rows(std::string("select ") + c.id + ",FIndex,FName from " + c.table),
              (std::vector<std::vector<std::string>>{{"1", "1", "甲类"}}));
    EXPECT_FALSE(SaveClass(c.kind, "甲类"));
    // The check for used names leaves out the row being edited; otherwise a class could not be
    // saved unchanged.
    EXPECT_TRUE(SaveClass(c.kind, "甲类", "1"));  // its own name
    EXPECT_EQ(prompts.Messages(),
              (std::vector<std::string>{"必须输入【分类名称】！", "【分类名称】已经使用，请重新输入！"}));
  }
}

TEST_F(CatalogueTest, HostileNamesAreStoredAsTyped) {
  for (const char* text : helpers_fixture::kHostileTexts) {
    SCOPED_TRACE(text);
    // The row counts are taken before each text, so a name that ran as part of a statement and
    // touched another table would show up as a difference.
    const auto before = RowCounts();
    ASSERT_TRUE(SaveClass(ClassKind::Customer, text));
    auto after = RowCounts();
    EXPECT_EQ(after["picuslink"], before.at("picuslink") + 1);
    // The one expected change is put back, so that a single comparison covers all the other
    // tables.
    after["picuslink"] = before.at("picuslink");
    EXPECT_EQ(after, before);
    // The text is bound as a parameter here too, so the query looks for exactly the typed
    // characters.
    EXPECT_EQ(Value("select count(*) from picuslink where FName=:n", {{"n", std::string(text)}}), "1");
  }
}

// The new identifier is the highest in the table plus one, whatever its parent: 9 belongs to a
// child row, so the next is 10. The index counts only among siblings: the one top-level row has 1,
// so the new one gets 2.
TEST_F(CatalogueTest, NextIdentifierIsTableWide) {
  AddMaterial(7, 0, "导体", 1);
  AddMaterial(9, 7, "铜", 1);
  ASSERT_TRUE(SaveClass(ClassKind::Material, "绝缘"));
  EXPECT_EQ(Rows("select FItemID,FParentID,FIndex from lxmaterial where FName=:n", {{"n", std::string("绝缘")}}),
            (std::vector<std::vector<std::string>>{{"10", "0", "2"}}));
}

TEST_F(CatalogueTest, TooLongNameIsRefused) {
  EXPECT_FALSE(SaveClass(ClassKind::Cable, std::string(101, 'a')));
  // The limit counts bytes, not characters. Each Chinese character takes more than one byte, so
  // this name is too long because of them and not because of its 34 letters.
  EXPECT_FALSE(SaveClass(
      ClassKind::Cable,
      std::string(34, 'a') + std::string("电缆电缆电缆电缆电缆电缆电缆电缆电缆电缆电缆电缆电缆电缆电缆电缆电缆电缆电缆"
                                         "电缆电缆电缆电缆电缆电缆电缆电缆电缆电缆电缆电缆电缆电缆")));
  // Exactly 100 bytes still fit; the 101 letters above are the first length refused.
  EXPECT_TRUE(SaveClass(ClassKind::Cable, std::string(100, 'a')));
  EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"【分类名称】过长，最多可输入100个字节。",
                                                          "【分类名称】过长，最多可输入100个字节。"}));
}

TEST_F(CatalogueTest, ModelsAreUniqueAcrossClassesAndMove) {
  AddProductClass(1, 0, "电力电缆", 1);
  AddProductClass(2, 0, "控制电缆", 2);
  // Models share the table with the classes, so this one gets identifier 3 and YJV, stored next,
  // gets 4.
  EXPECT_TRUE(SaveModel(1, "电力电缆"));  // a model may share a class's name
  EXPECT_TRUE(SaveModel(1, "YJV"));
  // A model name is unique over all classes, so class 2 cannot take it either.
  EXPECT_FALSE(SaveModel(2, "YJV"));
  EXPECT_TRUE(SaveModel(1, "YJV", "4"));  // its own name
  EXPECT_TRUE(SaveModel(2, "YJV22", "4"));
  // Row 4 has moved to class 2 but keeps index 2, which it got as the second model of class 1.
  // Moving does not renumber.
  EXPECT_EQ(Rows("select FClassID,FParentID,FName,FIndex from lxproductclass where FParentID<>0 order by FClassID"),
            (std::vector<std::vector<std::string>>{{"3", "1", "电力电缆", "1"}, {"4", "2", "YJV22", "2"}}));
  TfrmAddModel none;
  none.FormShow();
  none.edModel = "VV";
  EXPECT_FALSE(none.btnYESClick(prompts));
  // A refusal also tells the dialog where to put the focus: here the tree, since it is the class
  // that is missing.
  EXPECT_EQ(none.Focus, DialogFocus::Tree);
  EXPECT_EQ(prompts.Messages().back(), "必须选择【电缆分类】！");
}

// A model with materials 铜 (FBOM1) .. and specifications in chosen tables.
class CompositionTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    AddProductClass(1, 0, "电力电缆", 1);
    AddProductClass(2, 1, "YJV", 1);
    AddMaterial(1, 0, "导体", 1);
    // Material 料i has identifier 10 + i, which the expected rows below rely on. There are 52 of
    // them, two more than the fifty norm columns, so that a test can run out of numbers.
    for (int i = 0; i < 52; ++i) AddMaterial(10 + i, 1, "料" + std::to_string(i), i + 1);
    form.ModelID = "2";
    form.ModelName = "YJV";
  }
  // Kept apart from SetUp because FormShow reads the stored composition, and several tests insert
  // their rows before opening.
  void Open() { form.FormShow(); }
  // Adds a material as the user does, by a double-click on its row in the picker. If the name is
  // not found, the assertion ends only this helper.
  void Add(int material) {
    const auto row = form.picker.SelectMaterial("料" + std::to_string(material));
    ASSERT_TRUE(row.has_value());
    form.advgrid_materialDblClick(*row, prompts);
  }
  // Data rows start at 1, below the header. The result is -1 when the material is not in the grid.
  int RowOf(int material) {
    for (int row = 1; row <= form.advgrid.LastDataRow(); ++row) {
      if (form.advgrid.Cell(TfrmModelStructure::kName, row) == "料" + std::to_string(material)) return row;
    }
    return -1;
  }
  // The material must be in the grid, since the result of RowOf goes straight into Cell.
  std::string FieldOf(int material) { return form.advgrid.Cell(TfrmModelStructure::kFieldName, RowOf(material)); }
  TfrmModelStructure form;
};

// The next number is the highest used plus one. Removing FBOM3 frees 3 again, but after removing
// FBOM2 the next material gets FBOM4 and the gap at 2 stays open.
TEST_F(CompositionTest, NumberingReusesOnlyTheHighestUntilFifty) {
  Open();
  for (int i = 0; i < 3; ++i) Add(i);
  EXPECT_EQ(FieldOf(2), "FBOM3");
  form.advgrid.RemoveRows(RowOf(2));
  Add(3);
  EXPECT_EQ(FieldOf(3), "FBOM3");
  form.advgrid.RemoveRows(RowOf(1));
  Add(4);
  EXPECT_EQ(FieldOf(4), "FBOM4");
  for (int i = 5; i < 52; ++i) Add(i);
  // Past 50 the lowest free number; with all fifty used, a refusal.
  EXPECT_EQ(FieldOf(5), "FBOM5");
  EXPECT_EQ(FieldOf(50), "FBOM50");
  EXPECT_EQ(FieldOf(51), "FBOM2");
  // The grid holds 料0, 料3, 料4 and 料5 to 料51, which is 1 + 1 + 1 + 47 = 50 rows.
  EXPECT_EQ(form.advgrid.LastDataRow(), 50);
  prompts.Reset();
  AddMaterial(99, 1, "料99", 99);
  Add(99);
  EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"型号【YJV】已有50种原材料，不能再添加！"});
  EXPECT_EQ(form.advgrid.LastDataRow(), 50);
}

// Checks the numbering rule without a grid. Names that are not norm columns are passed over:
// FBOM51 alone gives 1, and xyz beside fbom7 gives 8. When 50 is taken, the lowest gap is used, so
// FBOM50 with FBOM1 gives 2.
TEST_F(CompositionTest, NextNormNumberTable) {
  struct Case {
    std::vector<std::string> fields;
    std::optional<int> next;
  };
  std::vector<std::string> all;
  for (int i = 1; i <= 50; ++i) all.push_back("FBOM" + std::to_string(i));
  const Case cases[] = {{{}, 1},
                        {{"FBOM1", "FBOM3"}, 4},
                        {{"FBOM51"}, 1},
                        {{"FBOM50", "FBOM1"}, 2},
                        {{"fbom7", "xyz"}, 8},
                        {all, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(NextNormNumber(c.fields), c.next);
  // A norm column is FBOM with a number up to 50, in either case, and nothing after it. Anything
  // else has no number, so such a name cannot be mistaken for a column.
  EXPECT_EQ(NormColumnNumber("FBOM51"), std::nullopt);
  EXPECT_EQ(NormColumnNumber("fbom12"), 12);
  EXPECT_EQ(NormColumnNumber("FBOM1;x"), std::nullopt);
}

// The consumption rows hold the model's identifier in FClassID. The row in lxConsume belongs to
// model 3 and uses the same columns, so it shows that only model 2 is cleared.
TEST_F(CompositionTest, RemovalClearsNormsInEveryStandard) {
  AddRelate(2, 10, "FBOM1", "60", "1", 1);
  AddRelate(2, 11, "FBOM2", "60", "1", 2);
  Exec("insert into lxConsume4(FModelID,FClassID,FGuige,FBOM1,FBOM2) values(1,2,:g,1.5,2.5)",
       {{"g", std::string("3x4")}});
  Exec("insert into lxConsume(FModelID,FClassID,FGuige,FBOM1,FBOM2) values(2,3,:g,1.5,2.5)",
       {{"g", std::string("other model")}});
  Open();
  form.advgrid.SetCurrent(TfrmModelStructure::kName, RowOf(0));
  // Yes to the first question and no to the second must change nothing: no result is returned and
  // both composition rows remain.
  prompts.QueueAnswer(kIdYes);
  prompts.QueueAnswer(kIdNo);
  EXPECT_EQ(form.sbdeleterowClick(prompts), std::nullopt);
  EXPECT_EQ(prompts.Messages().size(), 2u);
  // Both questions delete data: 否 is their default button.
  for (const auto& record : prompts.Records()) EXPECT_EQ(record.flags, platform::kMbYesNo | platform::kMbDefButton2);
  EXPECT_EQ(Count("lxrelate"), 2);
  prompts.QueueAnswer(kIdYes);
  prompts.QueueAnswer(kIdYes);
  const auto cleared = form.sbdeleterowClick(prompts);
  ASSERT_TRUE(cleared.has_value());
  // The array holds the number of rows cleared per standard, in the order of the tables. Only
  // lxConsume4 has a row of this model, so the fourth entry is 1.
  EXPECT_EQ(*cleared, (std::array<int64_t, 5>{0, 0, 0, 1, 0}));
  // The cleared norm reads as an empty text, while the norm of the material that stays is
  // untouched.
  EXPECT_EQ(Rows("select FBOM1,FBOM2 from lxConsume4"), (std::vector<std::vector<std::string>>{{"", "2.5"}}));
  EXPECT_EQ(Rows("select FBOM1 from lxConsume"), (std::vector<std::vector<std::string>>{{"1.5"}}));
  EXPECT_EQ(Rows("select FMaterialID from lxrelate"), (std::vector<std::vector<std::string>>{{"11"}}));
  EXPECT_EQ(form.advgrid.LastDataRow(), 1);
  // Column 0 holds the running number, so the former second row is now numbered 1.
  EXPECT_EQ(form.advgrid.Cell(0, 1), "1");
}

TEST_F(CompositionTest, RowOutsideTheNormColumnsIsRemovedWithoutStatementOnIt) {
  AddRelate(2, 10, "FBOM51", "60", "1", 1);
  Exec("insert into lxConsume(FModelID,FClassID,FGuige,FBOM1) values(1,2,:g,1.5)", {{"g", std::string("3x4")}});
  Open();
  EXPECT_EQ(FieldOf(0), "FBOM51");
  form.advgrid.SetCurrent(TfrmModelStructure::kName, RowOf(0));
  // One answer is queued here, against two for a row with a norm column, as there are no norms to
  // clear. That is also why all five counts are zero.
  prompts.QueueAnswer(kIdYes);
  const auto cleared = form.sbdeleterowClick(prompts);
  ASSERT_TRUE(cleared.has_value());
  EXPECT_EQ(*cleared, (std::array<int64_t, 5>{}));
  EXPECT_EQ(Count("lxrelate"), 0);
  EXPECT_EQ(form.advgrid.LastDataRow(), 1);  // the only row is cleared, not removed
  EXPECT_EQ(form.advgrid.Cell(TfrmModelStructure::kMaterialID, 1), "");
}

TEST_F(CompositionTest, FailingSaveWritesNothingAndKeepsTheGrid) {
  Open();
  Add(0);
  Add(1);
  // Wider than FWidth holds: the second row's statement fails.
  ASSERT_TRUE(form.advgrid.CommitEdit(TfrmModelStructure::kWidth, 2, "123456789012"));
  // The first row is valid and the second is not. An empty lxrelate afterwards shows that the save
  // is all or nothing.
  EXPECT_FALSE(form.btnSaveClick(prompts));
  // Only the failure is recorded and no question, so a failing statement ends the save before the
  // user is asked.
  EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"型号【YJV】的原材料构成保存失败！请检查数据"});
  EXPECT_EQ(Count("lxrelate"), 0);
  EXPECT_EQ(form.advgrid.LastDataRow(), 2);
  ASSERT_TRUE(form.advgrid.CommitEdit(TfrmModelStructure::kWidth, 2, "90"));
  // Answering no also returns false. The grid keeps its contents, so the next click can still
  // save.
  prompts.QueueAnswer(kIdNo);
  EXPECT_FALSE(form.btnSaveClick(prompts));
  prompts.QueueAnswer(kIdYes);
  EXPECT_TRUE(form.btnSaveClick(prompts));
  // Width 60 and alignment 1 are what a newly added row starts with, and FIndex follows the order
  // of the grid.
  EXPECT_EQ(Rows("select FMaterialID,FFieldName,FWidth,FAlign,FIndex from lxrelate order by FIndex"),
            (std::vector<std::vector<std::string>>{{"10", "FBOM1", "60", "1", "1"}, {"11", "FBOM2", "90", "1", "2"}}));
}

TEST_F(CompositionTest, ReplacementKeepsTheNormColumn) {
  AddRelate(2, 10, "FBOM1", "60", "1", 1);
  AddRelate(2, 11, "FBOM2", "60", "1", 2);
  Open();
  form.advgrid.SetCurrent(TfrmModelStructure::kName, RowOf(0));
  // N1Click hands a replacement form for the current row to the callback, which plays the part of
  // the dialog.
  form.N1Click([this](TfrmModOldMaterial& replace) {
    replace.FormShow();
    EXPECT_EQ(replace.loldmat, "原材料: 料0");
    // This refusal is silent: the messages expected below start with the one for 料1.
    EXPECT_FALSE(replace.btnSaveClick(prompts));  // nothing chosen
    replace.advgrid_materialClickCell(3, *replace.picker.SelectMaterial("料1"));
    EXPECT_FALSE(replace.btnSaveClick(prompts));
    // After a refusal the button stays enabled, so another material can be chosen at once.
    EXPECT_TRUE(replace.btnSaveEnabled);
    replace.advgrid_materialClickCell(3, *replace.picker.SelectMaterial("料5"));
    EXPECT_EQ(replace.lnewmat, "料5");
    EXPECT_TRUE(replace.btnSaveClick(prompts));
  });
  EXPECT_EQ(prompts.Messages(),
            (std::vector<std::string>{"原材料【料1】的已经存在！原材料的构成不能重复！", "保存成功！"}));
  // Only the material changes. Because the column stays FBOM1, the norms stored under it now
  // belong to the new material.
  EXPECT_EQ(FieldOf(5), "FBOM1");
}

// The main window's commands over a scripted stand-in for the dialogs.
class ScriptedDialogs : public CatalogueDialogs {
 public:
  // A test must set the callback for each dialog it opens, since calling an empty std::function
  // throws std::bad_function_call.
  std::function<void(TfrmAddClass&)> onClass;
  std::function<void(TfrmAddModel&)> onModel;
  std::function<void(TfrmModelStructure&)> onComposition;
  void ShowClass(TfrmAddClass& form) override { onClass(form); }
  void ShowModel(TfrmAddModel& form) override { onModel(form); }
  void ShowComposition(TfrmModelStructure& form) override { onComposition(form); }
};

// The node's parent decides: a node with parent 0 is a class and opens the class dialog, any other
// opens the model dialog. The return value tells whether something was saved.
TEST_F(CatalogueTest, EditNodePicksTheDialogByNode) {
  AddProductClass(1, 0, "电力电缆", 1);
  AddProductClass(2, 1, "YJV", 1);
  ScriptedDialogs dialogs;
  std::string seen;
  dialogs.onClass = [&](TfrmAddClass& form) {
    form.FormShow();
    seen = form.Caption + "|" + form.edClass;
    form.edClass = "电缆";
    form.btnYESClick(prompts);
  };
  dialogs.onModel = [&](TfrmAddModel& form) {
    form.FormShow();
    seen = form.Caption + "|" + form.edModel + "|" + form.tvproduct.Selected()->Text();
  };
  dialogs.onComposition = [&](TfrmModelStructure& form) {
    form.FormShow();
    seen = form.Caption;
  };
  EXPECT_TRUE(EditNode(dialogs, TBases{1, 0, "电力电缆", ""}));
  EXPECT_EQ(seen, "电缆分类 - 编辑|电力电缆");
  // The callback for the model only looks and does not save, hence false.
  EXPECT_FALSE(EditNode(dialogs, TBases{2, 1, "YJV", ""}));
  // The last part is the class selected in the tree. It reads 电缆, not the old name, so the rename
  // above was stored and read back.
  EXPECT_EQ(seen, "电缆型号 - 编辑|YJV|电缆");
  ShowComposition(dialogs, TBases{2, 1, "YJV", ""});
  EXPECT_EQ(seen, "设置型号的原材料构成 - YJV");
}

}  // namespace app::catalogue_test
