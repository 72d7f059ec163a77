// TreeWidgetAdapter: shows a TreeModel in a QTreeWidget and reports the
// user's selection and expanding back to the model. Image indexes become
// icons through a table that starts with Qt's standard icons: 0 a closed
// folder (a class), 1 an open folder (a selected class), 2 a folder, 3 a
// file (a model); other indexes show no icon until set.
#pragma once

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QTreeWidget>

#include "platform/ui/tree/tree_model.h"

namespace platform {

class TreeWidgetAdapter : public QObject, private TreeObserver {
  Q_OBJECT

 public:
  // The model must outlive the adapter; the adapter is a child of `widget`.
  TreeWidgetAdapter(TreeModel& model, QTreeWidget* widget);
  ~TreeWidgetAdapter() override;

  void SetIcon(int image_index, const QIcon& icon);
  QTreeWidgetItem* ItemOf(const TreeNode* node) const { return items_.value(node, nullptr); }
  TreeNode* NodeOf(const QTreeWidgetItem* item) const;

 private:
  void TreeChanged(unsigned what) override;
  void Rebuild();
  void ApplyExpansion();
  void ApplySelection();
  void ApplyIcon(const TreeNode* node);
  QIcon IconFor(int image_index) const;

  TreeModel& model_;
  QPointer<QTreeWidget> widget_;
  QHash<const TreeNode*, QTreeWidgetItem*> items_;
  QHash<int, QIcon> icons_;
  bool applying_ = false;
};

}  // namespace platform
