// TreeModel: nodes with data and images, navigation, selection, deletion
// and the update bracket.
#include "platform/ui/tree/tree_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace tree_model_test {

// The kind of record the forms hang on their nodes.
struct Record {
  int id = 0;
  // Zero on the two classes; on a model it is the id of its class, so YJV carries 1 and KVV
  // carries 2. The tree itself is built from the parent pointer given to Add, not from this value.
  int parent_id = 0;
  std::string name;
};

class CountingObserver : public TreeObserver {
 public:
  // One entry per notification, so the size tells how many refreshes ran and each value which
  // flags were merged into it.
  void TreeChanged(unsigned what) override { changes.push_back(what); }
  std::vector<unsigned> changes;
};

// Two classes with models: 电力电缆 (YJV, VV) and 控制电缆 (KVV).
void Fill(TreeModel& tree) {
  // The scope closes its bracket when Fill returns, after the fifth Add, so an observer attached
  // beforehand hears of one change instead of five.
  TreeModel::UpdateScope scope(tree);
  TreeNode* power = tree.Add(nullptr, "电力电缆", Record{1, 0, "电力电缆"}, 0, 1);
  TreeNode* control = tree.Add(nullptr, "控制电缆", Record{2, 0, "控制电缆"}, 0, 1);
  tree.Add(power, "YJV", Record{10, 1, "YJV"}, 3, 3);
  tree.Add(power, "VV", Record{11, 1, "VV"}, 3, 3);
  tree.Add(control, "KVV", Record{20, 2, "KVV"}, 3, 3);
}

TEST(TreeModelTest, NodesKeepDataImagesAndOrder) {
  TreeModel tree;
  Fill(tree);
  ASSERT_EQ(tree.TopCount(), 2);
  EXPECT_EQ(tree.NodeCount(), 5);
  TreeNode* power = tree.FirstNode();
  EXPECT_EQ(power->Text(), "电力电缆");
  EXPECT_EQ(power->DataAs<Record>()->id, 1);
  // Asking for a type other than the stored one gives null, which is why the Find predicate below
  // tests the pointer before reading id.
  EXPECT_EQ(power->DataAs<int>(), nullptr);
  EXPECT_EQ(power->ImageIndex(), 0);
  EXPECT_EQ(power->SelectedIndex(), 1);
  EXPECT_EQ(power->Level(), 0);
  ASSERT_EQ(power->Count(), 2);
  TreeNode* yjv = power->FirstChild();
  EXPECT_EQ(yjv->Text(), "YJV");
  EXPECT_EQ(yjv->Parent(), power);
  EXPECT_EQ(yjv->Level(), 1);
  EXPECT_EQ(yjv->NextSibling()->Text(), "VV");
  EXPECT_EQ(yjv->NextSibling()->NextSibling(), nullptr);
  EXPECT_EQ(yjv->PrevSibling(), nullptr);
  EXPECT_EQ(power->NextSibling()->Text(), "控制电缆");
  EXPECT_EQ(power->NextSibling()->Index(), 1);
  EXPECT_FALSE(yjv->HasChildren());  // no expand button

  // Depth first, parents before children.
  std::vector<std::string> order;
  tree.ForEach([&](TreeNode& node) { order.push_back(node.Text()); });
  EXPECT_EQ(order, (std::vector<std::string>{"电力电缆", "YJV", "VV", "控制电缆", "KVV"}));
  // KVV is the last node in depth-first order, so the search has to pass through the whole first
  // class and into the second.
  TreeNode* found = tree.Find([](const TreeNode& node) {
    const Record* record = node.DataAs<Record>();
    return record && record->id == 20;
  });
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Text(), "KVV");
  EXPECT_EQ(tree.Find([](const TreeNode&) { return false; }), nullptr);
}

TEST(TreeModelTest, SelectionRunsOnChangeAndDeletionDropsIt) {
  TreeModel tree;
  Fill(tree);
  std::vector<std::string> changes;
  tree.onChange = [&](TreeNode* node) { changes.push_back(node ? node->Text() : "(none)"); };
  TreeNode* vv = tree.FirstNode()->Child(1);
  tree.Select(vv);
  tree.Select(vv);  // no change
  EXPECT_EQ(tree.Selected(), vv);
  EXPECT_EQ(changes, (std::vector<std::string>{"VV"}));

  // Deleting the class deletes its models and the selection inside it.
  tree.Delete(tree.FirstNode());
  EXPECT_EQ(tree.Selected(), nullptr);
  // Five nodes less the class and its two models. The pointer vv was one of them and must not be
  // used from here on.
  EXPECT_EQ(tree.NodeCount(), 2);
  EXPECT_EQ(tree.FirstNode()->Text(), "控制电缆");
  // Losing the selection through Delete does not run onChange: a call with null would have added
  // "(none)" as a second entry.
  EXPECT_EQ(changes.size(), 1u);

  tree.Select(tree.FirstNode()->FirstChild());
  tree.Delete(tree.FirstNode()->FirstChild());
  EXPECT_EQ(tree.Selected(), nullptr);
  tree.Select(tree.FirstNode());
  tree.Clear();
  EXPECT_EQ(tree.Selected(), nullptr);
  EXPECT_EQ(tree.TopCount(), 0);
  EXPECT_EQ(tree.FirstNode(), nullptr);

  // A node belongs to the model that made it; another model refuses it both as a selection and as
  // a parent.
  TreeModel other;
  TreeNode* stranger = other.Add(nullptr, "x");
  EXPECT_THROW(tree.Select(stranger), std::invalid_argument);
  EXPECT_THROW(tree.Add(stranger, "y"), std::invalid_argument);
}

TEST(TreeModelTest, ExpandCollapseAndOneRefreshPerBracket) {
  TreeModel tree;
  CountingObserver observer;
  // Attached before Fill, so that the bracket's single notification is caught.
  tree.AddObserver(&observer);
  Fill(tree);
  ASSERT_EQ(observer.changes.size(), 1u);  // five adds in one bracket
  EXPECT_EQ(observer.changes[0], unsigned{TreeObserver::kStructure});
  observer.changes.clear();

  tree.ExpandAll();
  ASSERT_EQ(observer.changes.size(), 1u);
  EXPECT_EQ(observer.changes[0], unsigned{TreeObserver::kExpansion});
  bool all = true;
  tree.ForEach([&](TreeNode& node) { all = all && node.Expanded(); });
  EXPECT_TRUE(all);
  tree.CollapseAll();
  EXPECT_FALSE(tree.FirstNode()->Expanded());
  // CollapseAll was recorded too; without this the count below would include it.
  observer.changes.clear();

  // Three kinds of change in one bracket arrive as a single call whose value is their flags joined
  // with OR.
  tree.BeginUpdate();
  tree.FirstNode()->SetText("电力电缆(新)");
  tree.Select(tree.FirstNode());
  tree.Add(tree.FirstNode(), "YJV22");
  tree.EndUpdate();
  ASSERT_EQ(observer.changes.size(), 1u);
  EXPECT_EQ(observer.changes[0], unsigned{TreeObserver::kNodes | TreeObserver::kSelection | TreeObserver::kStructure});
  // Locals die in reverse order, the observer before the tree, so it is detached while both still
  // exist.
  tree.RemoveObserver(&observer);
}

}  // namespace tree_model_test
}  // namespace platform
