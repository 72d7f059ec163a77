// Layout lists from picxGridsetting and lxrelate, and the register grids'
// checked select list.
#include "app/helpers/setting_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data/app_error.h"
#include "app/helpers/field_lists.h"
#include "platform/text/case_mapping.h"
#include "tests/app/helpers/helpers_fixture.h"

namespace app {
namespace setting_lists_test {

using helpers_fixture::HelpersTest;
using helpers_fixture::kHostileTexts;

// Reads column layouts back as comma-separated lists or as vectors, from picxGridsetting for the
// register grids and from lxrelate for the material columns of a model. Visible rows are returned
// in index order and hidden ones are left out. GetGridSelectList goes further and checks each
// stored column against the real table, because its result is pasted into a select. The constant
// holds the eight fields that open every model list, whatever column is asked for.
constexpr const char* kFixed = "FModelID,FClassID,FGuige,FStandardID,Fgudingchengben,Flirun,Fjiagongfei,FLOAD";

class SettingListsTest : public HelpersTest {
 protected:
  void SetUp() override {
    HelpersTest::SetUp();
    // Out of findex order, one hidden, one of another grid.
    AddGridRow("test_grid", "FName", "名称", "100", "-1", 2);
    AddGridRow("test_grid", "FItemID", "编号", "50", "0", 1);
    AddGridRow("test_grid", "FMemo", "备注", "150", "-1", 3, 1);
    AddGridRow("test_grid", "fprice", "单价", "70", "1", 4);
    AddGridRow("other_grid", "FUnit", "单位", "40", "0", 1);
  }
};

TEST_F(SettingListsTest, GetSettingList) {
  struct Row {
    const char* grid;
    const char* column;
    const char* list;
  };
  // Rows 2, 1 and 4 come back as 1, 2, 4, and the hidden FMemo is missing from each list. Column
  // names are accepted in any case, while the values keep their stored spelling, as with fprice.
  const Row rows[] = {
      {"test_grid", "ffieldname", "FItemID,FName,fprice"},
      {"test_grid", "FSHOWNAME", "编号,名称,单价"},
      {"test_grid", "fwidth", "50,100,70"},
      {"test_grid", "falign", "0,-1,1"},
      {"other_grid", "ffieldname", "FUnit"},
      {"no_grid", "ffieldname", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(GetSettingList(row.grid, "picxGridsetting", row.column), row.list) << row.column;
  EXPECT_FALSE(Data().Query(QueryRole::Q2).Active());
}

TEST_F(SettingListsTest, ValuesKeepTheirCommas) {
  // Joined with commas, these two captions would read as three; the vector keeps them as two.
  AddGridRow("comma_grid", "FName", "名称,规格", "100", "-1", 1);
  AddGridRow("comma_grid", "FItemID", "编号", "50", "-1", 2);
  EXPECT_EQ(GetSettingValues("comma_grid", "picxGridsetting", "fshowname"),
            (std::vector<std::string>{"名称,规格", "编号"}));
}

TEST_F(SettingListsTest, GridNamesAreBound) {
  int32_t index = 0;
  // Each text is both the grid's name and its only caption, so the list has one item and must
  // equal the text exactly.
  for (const char* text : kHostileTexts) AddGridRow(text, "FName", text, "10", "0", ++index);
  const auto before = RowCounts();
  for (const char* text : kHostileTexts) {
    EXPECT_EQ(GetSettingList(text, "picxGridsetting", "fshowname"), text);
    EXPECT_EQ(GetGridSelectList(text, "lxmaterial"), "FName");
  }
  EXPECT_EQ(RowCounts(), before);
}

TEST_F(SettingListsTest, GridSelectListChecksEveryColumn) {
  // Spelt as the table spells them.
  EXPECT_EQ(GetGridSelectList("test_grid", "LXMATERIAL"), "FItemID,FName,FPrice");

  const char* refused[] = {"FName from lxmaterial; delete from lxquote --", "FName,FPrice", "nosuchcolumn", "*",
                           "FName as x", "(select 1)"};
  for (const char* column : refused) {
    // The layout is emptied on each pass, so the error can only come from the column now being
    // tried. The valid FItemID stands before it, which means checking just the first column would
    // not be enough.
    Exec("delete from picxGridsetting where ftablename=:g", {{"g", std::string("bad_grid")}});
    AddGridRow("bad_grid", "FItemID", "编号", "50", "0", 1);
    AddGridRow("bad_grid", column, "名称", "100", "-1", 2);
    // Counted after the layout rows are in, so only the refused call lies between the two counts.
    const auto before = RowCounts();
    try {
      GetGridSelectList("bad_grid", "lxmaterial");
      ADD_FAILURE() << "accepted " << column;
    } catch (const AppError& error) {
      EXPECT_NE(std::string(error.what()).find(column), std::string::npos) << error.what();
    }
    EXPECT_EQ(RowCounts(), before);
  }
  // The table name is checked as well as the columns. A grid without a layout is an error here,
  // while GetSettingList answers the same grid with an empty list.
  EXPECT_THROW(GetGridSelectList("test_grid", "lxmaterial;delete from lxquote"), AppError);
  EXPECT_THROW(GetGridSelectList("no_grid", "lxmaterial"), AppError);  // no columns: no statement
  EXPECT_THROW(GetSettingList("test_grid", "picxGridsetting", "ffieldname from picxGridsetting --"), AppError);
  EXPECT_THROW(GetSettingList("test_grid", "nosuchtable", "ffieldname"), AppError);
}

TEST_F(SettingListsTest, GetModelFieldList) {
  // Material 3 is put in first but has index 2, so a list in insertion order would give 3,1
  // instead of 1,3.
  AddRelate(10, 3, "FBOM2", "60", "1", 2);
  AddRelate(10, 1, "FBOM1", "50", "-1", 1);
  AddRelate(10, 9, "FBOM3", "70", "0", 3, 1);  // hidden
  AddRelate(11, 4, "FBOM1", "40", "1", 1);
  struct Row {
    int32_t model;
    const char* column;
    std::string list;
  };
  // The fixed part stays a list of field names even when widths or alignments are asked for; only
  // the part after it comes from the chosen column.
  const Row rows[] = {
      {10, "ffieldname", std::string(kFixed) + ",FBOM1,FBOM2"},
      {10, "FMaterialID", std::string(kFixed) + ",1,3"},
      {10, "fwidth", std::string(kFixed) + ",50,60"},
      {10, "falign", std::string(kFixed) + ",-1,1"},
      {11, "ffieldname", std::string(kFixed) + ",FBOM1"},
      {12, "ffieldname", kFixed},  // no materials: no trailing comma
  };
  for (const Row& row : rows) EXPECT_EQ(GetModelFieldList(row.model, "lxrelate", row.column), row.list);
  EXPECT_EQ(GetModelFieldValues(12, "lxrelate", "FFieldName").size(), kSpecFixedFieldCount);
  EXPECT_THROW(GetModelFieldList(10, "lxrelate", "FFieldName from lxrelate --"), AppError);
}

TEST_F(SettingListsTest, JoinFieldNames) {
  // The names come from the columns of the open query, so the test needs no matching row. They are
  // read before Close.
  roz::TABSQuery& query = Open("select FItemID,FName,fprice from lxmaterial where FItemID=:id", {{"id", int64_t{1}}});
  const std::string names = JoinFieldNames(query);
  query.Close();
  // Compared in upper case, so the test does not depend on whether the query reports fprice or
  // FPrice.
  EXPECT_EQ(platform::AsciiUpperCase(names), "FITEMID,FNAME,FPRICE");
}

}  // namespace setting_lists_test
}  // namespace app
