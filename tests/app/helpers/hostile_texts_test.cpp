// Texts with quotes, ";", "--", backslashes and Chinese through every
// helper that takes or shows a value: stored and shown unchanged, no
// table's row count changed, and refused where they are no number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/helpers/grid_export.h"
#include "app/helpers/grid_fill.h"
#include "app/helpers/lookups.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/setting_lists.h"
#include "app/helpers/tree_loaders.h"
#include "platform/os/errors.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "platform/ui/tree/tree_model.h"
#include "platform/xls/xls_reader.h"
#include "tests/app/helpers/helpers_fixture.h"

namespace app {
namespace hostile_texts_test {

using helpers_fixture::HelpersTest;
using helpers_fixture::kHostileTexts;

// Stores each of the twelve awkward texts as a product class, a model and a material, then sends
// them through the tree loaders, the grid fills, the Excel export and the number parsers. SetUp
// writes the rows through bound parameters, and each test reads them back through the helpers and
// compares them with the source array. The two display tests also compare row counts from before
// and after, so a text that ran as a statement would show up as a lost row.
class HostileTextsTest : public HelpersTest {
 protected:
  void SetUp() override {
    HelpersTest::SetUp();
    int32_t id = 0;
    for (const char* text : kHostileTexts) {
      ++id;
      // The ids keep the kinds apart: text 1 becomes class 1, model 101 under it, top material 1
      // and child material 1001.
      AddProductClass(id, 0, text, id);
      AddProductClass(100 + id, id, text, 1);
      AddMaterial(id, 0, text, id);
      // Parent 1000 keeps these materials off the top level of the material tree. One :id
      // parameter fills both FItemID and FIndex, so sorting by FIndex returns the rows in array
      // order.
      Exec("insert into lxmaterial(FItemID,FParentID,FName,FMemo,FHide,FIndex) values(:id,1000,:name,:memo,0,:id)",
           {{"id", int64_t{1000 + id}}, {"name", std::string(text)}, {"memo", std::string(text)}});
      AddRelate(500, 1000 + id, "FBOM" + std::to_string(id), "40", "1", id);
    }
    AddGridRow("materials", "FName", "名称", "100", "-1", 1);
    AddGridRow("materials", "FMemo", "备注", "100", "-1", 2);
  }
};

TEST_F(HostileTextsTest, TreesShowTheNamesAsStored) {
  const auto before = RowCounts();
  platform::TreeModel tree;
  LoadProductClassTree(tree);
  // Only the first node is passed, yet the loop below expects every top node to have its one child
  // afterwards.
  LoadProductClassChildren(tree, tree.FirstNode());
  ASSERT_EQ(tree.TopCount(), static_cast<int>(std::size(kHostileTexts)));
  for (int i = 0; i < tree.TopCount(); ++i) {
    EXPECT_EQ(tree.Top(i)->Text(), kHostileTexts[i]);
    ASSERT_EQ(tree.Top(i)->Count(), 1);
    EXPECT_EQ(tree.Top(i)->Child(0)->Text(), kHostileTexts[i]);
  }
  // The same tree is loaded again; a top count of twelve shows that the product classes were
  // replaced and not added to.
  LoadMaterialTree(tree);
  ASSERT_EQ(tree.TopCount(), static_cast<int>(std::size(kHostileTexts)));
  for (int i = 0; i < tree.TopCount(); ++i) EXPECT_EQ(tree.Top(i)->DataAs<TBases>()->Name, kHostileTexts[i]);
  EXPECT_EQ(RowCounts(), before);
}

TEST_F(HostileTextsTest, GridsShowAndExportTheTextsAsStored) {
  const auto before = RowCounts();
  platform::GridModel grid;
  roz::TABSQuery& query = Open("select " + GetGridSelectList("materials", "lxmaterial") +
                                   " from lxmaterial where FParentID=:p order by FIndex",
                               {{"p", int64_t{1000}}});
  FillGridFromDataSet(grid, query, "materials");
  query.Close();
  for (size_t i = 0; i < std::size(kHostileTexts); ++i) {
    // Row 0 holds the headings, so text i is in row i + 1. Columns 1 and 2 follow the layout
    // order, FName then FMemo.
    const int row = static_cast<int>(i) + 1;
    EXPECT_EQ(grid.Cell(1, row), kHostileTexts[i]);
    EXPECT_EQ(grid.Cell(2, row), kHostileTexts[i]);
  }

  platform::ScriptedPrompts prompts;
  const ExportResult result = ExportGridToExcel(grid, TSAVEGRID{PathOf("hostile.xls"), "';--"}, prompts);
  ASSERT_TRUE(result.written);
  platform::XlsReader reader(result.file);
  EXPECT_EQ(reader.SheetNames().at(0), "';--");
  reader.SelectSheet(0);
  for (size_t i = 0; i < std::size(kHostileTexts); ++i) {
    // The reader takes the row first and then the column, the reverse of the grid's Cell.
    EXPECT_EQ(reader.Cell(static_cast<uint32_t>(i) + 1, 1).text, kHostileTexts[i]);
  }

  // The material names head the specification grid's columns.
  Exec("insert into lxConsume(FModelID,FClassID,FGuige,FStandardID,FHide,FIndex) values(1,500,:g,1,0,1)",
       {{"g", std::string(kHostileTexts[4])}});
  roz::TABSQuery& spec = Open("select " + GetModelFieldList(500, "lxrelate", "ffieldname") +
                              " from lxConsume where FClassID=:m", {{"m", int64_t{500}}});
  platform::GridModel spec_grid;
  FillSpecGrid(spec_grid, spec, 500);
  spec.Close();
  for (size_t i = 0; i < std::size(kHostileTexts); ++i) {
    // The material headings are expected in row 0 from column 8 on, in the order of their FIndex.
    EXPECT_EQ(spec_grid.Cell(8 + static_cast<int>(i), 0), kHostileTexts[i]);
  }
  EXPECT_EQ(spec_grid.Cell(4, 1), kHostileTexts[4]);
  auto after = RowCounts();
  // The one row this test put into lxConsume is taken off before comparing. The key must be spelt
  // as Tables() spells it, or a new entry of -1 would appear and the maps would differ.
  after["lxConsume"] -= 1;
  EXPECT_EQ(after, before);
}

TEST_F(HostileTextsTest, NumberTextsRefuseThem) {
  for (const char* text : kHostileTexts) {
    EXPECT_THROW(StrToFloat(text), platform::EConvertError) << text;
    EXPECT_THROW(StrToInt(text), platform::EConvertError) << text;
    EXPECT_THROW(FormatFloat(text, 1), platform::EConvertError) << text;
  }
}

}  // namespace hostile_texts_test
}  // namespace app
