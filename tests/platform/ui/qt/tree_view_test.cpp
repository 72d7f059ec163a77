// The tree model through QTreeWidget: items, icons, selection and
// expansion both ways.
#include "platform/ui/qt/tree_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>

namespace platform {
namespace tree_view_test {

TEST(TreeWidgetAdapterTest, ShowsTheModelAndReportsTheUser) {
  TreeModel tree;
  QTreeWidget widget;
  TreeWidgetAdapter adapter(tree, &widget);
  {
    TreeModel::UpdateScope scope(tree);
    TreeNode* power = tree.Add(nullptr, "电力电缆", 1, 0, 1);
    tree.Add(power, "YJV", 10, 3, 3);
    tree.Add(nullptr, "控制电缆", 2, 0, 1);
  }
  widget.show();
  QApplication::processEvents();
  ASSERT_EQ(widget.topLevelItemCount(), 2);
  QTreeWidgetItem* power = widget.topLevelItem(0);
  EXPECT_EQ(power->text(0), QString::fromUtf8("电力电缆"));
  ASSERT_EQ(power->childCount(), 1);
  EXPECT_EQ(power->child(0)->text(0), "YJV");
  EXPECT_FALSE(power->icon(0).isNull());
  EXPECT_EQ(adapter.NodeOf(power), tree.FirstNode());
  EXPECT_EQ(adapter.ItemOf(tree.FirstNode()), power);

  // The user picks a node: the model hears of it and runs onChange.
  std::vector<std::string> changes;
  tree.onChange = [&](TreeNode* node) { changes.push_back(node ? node->Text() : ""); };
  widget.setCurrentItem(power->child(0));
  EXPECT_EQ(tree.Selected(), tree.FirstNode()->FirstChild());
  EXPECT_EQ(changes, (std::vector<std::string>{"YJV"}));

  // The form selects: the widget follows, without echoing onChange twice.
  tree.Select(tree.Top(1));
  EXPECT_EQ(widget.currentItem(), widget.topLevelItem(1));
  EXPECT_EQ(changes.size(), 2u);

  tree.ExpandAll();
  EXPECT_TRUE(widget.topLevelItem(0)->isExpanded());
  widget.collapseItem(widget.topLevelItem(0));
  EXPECT_FALSE(tree.FirstNode()->Expanded());

  // A reload rebuilds the items.
  tree.Clear();
  tree.Add(nullptr, "新分类");
  ASSERT_EQ(widget.topLevelItemCount(), 1);
  EXPECT_EQ(widget.topLevelItem(0)->text(0), QString::fromUtf8("新分类"));
  EXPECT_TRUE(widget.topLevelItem(0)->icon(0).isNull());  // no image given
}

}  // namespace tree_view_test
}  // namespace platform
