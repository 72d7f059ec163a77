// The tree loaders: order, hidden rows, node records and images, and the
// models under their classes.
#include "app/helpers/tree_loaders.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/tree/tree_model.h"
#include "tests/app/helpers/helpers_fixture.h"

namespace app {
namespace tree_loaders_test {

using helpers_fixture::HelpersTest;

// A node as the tests compare it: text, record and images.
struct NodeView {
  std::string text;
  int32_t id = 0;
  int32_t parent = 0;
  std::string table;
  // The -1 defaults differ from the image numbers the tests expect (0, 1 and 3), so a node that
  // was left without images cannot pass as loaded.
  int image = -1;
  int selected = -1;
  friend bool operator==(const NodeView&, const NodeView&) = default;
};

// GoogleTest finds this through the namespace of NodeView and prints a failed comparison as text,
// record and images instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const NodeView& node) {
  return out << node.text << " " << node.id << "/" << node.parent << " " << node.table << " " << node.image << ","
             << node.selected;
}

// Reads one level: the children of parent, or the top nodes when parent is null. A node without a
// TBases record fails the test here and is left out, so the caller's list comparison comes up
// short too.
std::vector<NodeView> Children(const platform::TreeModel& tree, const platform::TreeNode* parent) {
  std::vector<NodeView> nodes;
  const int count = parent == nullptr ? tree.TopCount() : parent->Count();
  for (int i = 0; i < count; ++i) {
    const platform::TreeNode* node = parent == nullptr ? tree.Top(i) : parent->Child(i);
    const TBases* record = node->DataAs<TBases>();
    EXPECT_NE(record, nullptr);
    if (record == nullptr) continue;
    // The record's name is checked here against the node's text, so NodeView needs no field for
    // it.
    EXPECT_EQ(record->Name, node->Text());
    nodes.push_back({node->Text(), record->ID, record->ParentID, record->TableName, node->ImageIndex(),
                     node->SelectedIndex()});
  }
  return nodes;
}

// Counts the tree's refreshes.
class Refreshes : public platform::TreeObserver {
 public:
  void TreeChanged(unsigned) override { ++count; }
  int count = 0;
};

class TreeLoadersTest : public HelpersTest {
 protected:
  // The order of insertion differs from the order in the trees. Among the models of class 2,
  // number 12 has index 1 and number 11 has index 2, so VV must come before YJV; an order by id
  // would turn them round.
  void SetUp() override {
    HelpersTest::SetUp();
    AddProductClass(2, 0, "电力电缆", 2);
    AddProductClass(1, 0, "控制电缆", 1);
    AddProductClass(3, 0, "隐藏分类", 3, 1);
    AddProductClass(4, 0, "空分类", 4);
    AddProductClass(11, 2, "YJV", 2);
    AddProductClass(12, 2, "VV", 1);
    AddProductClass(13, 2, "隐藏型号", 3, 1);
    AddProductClass(14, 1, "KVV", 1);
    // This model is not hidden itself, but its class 3 is, so it has no node to hang under and
    // must not turn up anywhere.
    AddProductClass(15, 3, "隐藏分类的型号", 1);
  }
};

TEST_F(TreeLoadersTest, ProductClassesAndTheirModels) {
  platform::TreeModel tree;
  tree.Add(nullptr, "old node");
  Refreshes refreshes;
  // Added after the old node, so the count starts at 0 for the load itself.
  tree.AddObserver(&refreshes);
  LoadProductClassTree(tree);
  // Clearing the old node and adding three classes must reach observers as one refresh, not one
  // for each change.
  EXPECT_EQ(refreshes.count, 1);
  EXPECT_EQ(Children(tree, nullptr), (std::vector<NodeView>{{"控制电缆", 1, 0, "lxproductclass", 0, 1},
                                                            {"电力电缆", 2, 0, "lxproductclass", 0, 1},
                                                            {"空分类", 4, 0, "lxproductclass", 0, 1}}));
  // The start node and the siblings after it are filled in one call, again with a single refresh.
  LoadProductClassChildren(tree, tree.FirstNode());
  EXPECT_EQ(refreshes.count, 2);
  EXPECT_EQ(Children(tree, tree.Top(0)), (std::vector<NodeView>{{"KVV", 14, 1, "lxproductclass", 3, 3}}));
  EXPECT_EQ(Children(tree, tree.Top(1)), (std::vector<NodeView>{{"VV", 12, 2, "lxproductclass", 3, 3},
                                                                {"YJV", 11, 2, "lxproductclass", 3, 3}}));
  EXPECT_TRUE(Children(tree, tree.Top(2)).empty());

  // Classes that have children are left alone; a new model shows under the
  // class that had none.
  AddProductClass(16, 4, "新型号", 1);
  // Class 1 already shows KVV, so KVVP must stay out and the count below remains 1.
  AddProductClass(17, 1, "KVVP", 2);
  LoadProductClassChildren(tree, tree.FirstNode());
  EXPECT_EQ(tree.Top(0)->Count(), 1);
  EXPECT_EQ(tree.Top(1)->Count(), 2);
  EXPECT_EQ(Children(tree, tree.Top(2)), (std::vector<NodeView>{{"新型号", 16, 4, "lxproductclass", 3, 3}}));

  // From a later node on, the earlier ones are not filled.
  LoadProductClassTree(tree);
  // The reload dropped the models, so a count of 0 under the first class shows that filling began
  // at the second.
  LoadProductClassChildren(tree, tree.Top(1));
  EXPECT_EQ(tree.Top(0)->Count(), 0);
  EXPECT_EQ(tree.Top(1)->Count(), 2);
  const int nodes = tree.NodeCount();
  // A null start node is accepted and adds nothing.
  LoadProductClassChildren(tree, nullptr);
  EXPECT_EQ(tree.NodeCount(), nodes);
  // The observer is declared after the tree and so destroyed before it; it has to be taken off
  // first.
  tree.RemoveObserver(&refreshes);
}

TEST_F(TreeLoadersTest, RegisterTrees) {
  AddMaterial(5, 0, "铜", 2);
  AddMaterial(6, 0, "铝", 1);
  AddMaterial(7, 0, "隐藏", 3, 1);
  AddMaterial(8, 6, "铝杆", 1);  // an item, not a class
  Exec("insert into picuslink(FItemID,fparentid,fname,fhide,findex) values(3,0,'华东客户',0,1)");
  // A row with a parent other than 0 is an entry of class 3 and must not appear among the top
  // nodes.
  Exec("insert into picuslink(fparentid,fname,fhide,findex) values(3,'某客户',0,1)");
  Exec("insert into piperlink(FItemID,fparentid,fname,fhide,findex) values(9,0,'同事',0,1)");
  // The table name in a knowledge node's record comes from ftablename of its own row, while the
  // other three trees carry the name of the table they were read from.
  Exec("insert into piknowledgeindex(FItemID,FCaption,ftablename,FHide,FIndex) values(2,'导体',:t,0,2)",
       {{"t", std::string("pikconductor")}});
  Exec("insert into piknowledgeindex(FItemID,FCaption,ftablename,FHide,FIndex) values(1,'绝缘',:t,0,1)",
       {{"t", std::string("pikinsulation")}});
  Exec("insert into piknowledgeindex(FItemID,FCaption,ftablename,FHide,FIndex) values(3,'隐藏',:t,1,3)",
       {{"t", std::string("pikhidden")}});

  struct Row {
    std::function<void(platform::TreeModel&)> load;
    std::vector<NodeView> nodes;
  };
  const Row rows[] = {
      {LoadMaterialTree, {{"铝", 6, 0, "lxmaterial", 0, 1}, {"铜", 5, 0, "lxmaterial", 0, 1}}},
      {LoadCustomerTree, {{"华东客户", 3, 0, "picuslink", 0, 1}}},
      {LoadLinkerTree, {{"同事", 9, 0, "piperlink", 0, 1}}},
      {LoadKnowledgeTree, {{"绝缘", 1, 0, "pikinsulation", 0, 1}, {"导体", 2, 0, "pikconductor", 0, 1}}},
  };
  for (const Row& row : rows) {
    // Each loader starts on a tree that holds a foreign node, so the first load has to clear as
    // well as the second.
    platform::TreeModel tree;
    tree.Add(nullptr, "old node");
    row.load(tree);
    EXPECT_EQ(Children(tree, nullptr), row.nodes);
    row.load(tree);  // again: replaced, not added
    EXPECT_EQ(Children(tree, nullptr), row.nodes);
  }
}

}  // namespace tree_loaders_test
}  // namespace app
