/*
 * Mirrors a tree model into a QTreeWidget and carries the user's selection and expanding back. A
 * hash maps each node to its item, and each item stores its node's address, so lookups work both
 * ways. Structure or node changes rebuild all items, while expansion and selection changes are
 * applied to the existing ones. A shared flag mutes the widget's signal handlers while a change is
 * being passed on.
 */
#include "platform/ui/qt/tree_view.h"

#include <QApplication>
#include <QStyle>

#include "platform/ui/qt/qt_text.h"

namespace platform {
namespace {

constexpr int kNodeRole = Qt::UserRole + 1;

}  // namespace

TreeWidgetAdapter::TreeWidgetAdapter(TreeModel& model, QTreeWidget* widget)
    : QObject(widget), model_(model), widget_(widget) {
  QStyle* style = widget->style();
  icons_.insert(0, style->standardIcon(QStyle::SP_DirClosedIcon));
  icons_.insert(1, style->standardIcon(QStyle::SP_DirOpenIcon));
  icons_.insert(2, style->standardIcon(QStyle::SP_DirIcon));
  icons_.insert(3, style->standardIcon(QStyle::SP_FileIcon));
  widget->setHeaderHidden(true);
  widget->setColumnCount(1);

  connect(widget, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    if (applying_) return;
    TreeNode* old_node = NodeOf(previous);
    applying_ = true;
    model_.Select(NodeOf(current));
    applying_ = false;
    // The model call may have led to a rebuild, so the old node is looked up by address before
    // anything reads it.
    if (old_node && items_.contains(old_node)) ApplyIcon(old_node);
    if (TreeNode* node = NodeOf(current)) ApplyIcon(node);
  });
  connect(widget, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    if (applying_) return;
    applying_ = true;
    if (TreeNode* node = NodeOf(item)) node->SetExpanded(true);
    applying_ = false;
  });
  connect(widget, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
    if (applying_) return;
    applying_ = true;
    if (TreeNode* node = NodeOf(item)) node->SetExpanded(false);
    applying_ = false;
  });
  model_.AddObserver(this);
  Rebuild();
}

TreeWidgetAdapter::~TreeWidgetAdapter() { model_.RemoveObserver(this); }

void TreeWidgetAdapter::SetIcon(int image_index, const QIcon& icon) {
  icons_.insert(image_index, icon);
  for (auto it = items_.begin(); it != items_.end(); ++it) ApplyIcon(it.key());
}

TreeNode* TreeWidgetAdapter::NodeOf(const QTreeWidgetItem* item) const {
  if (!item) return nullptr;
  auto* node = reinterpret_cast<TreeNode*>(item->data(0, kNodeRole).value<quintptr>());
  // The stored address is compared with the hash keys and not dereferenced, so one that is no
  // longer mapped gives null. An item without the role yields address 0, which is not a key
  // either.
  return items_.contains(node) ? node : nullptr;
}

QIcon TreeWidgetAdapter::IconFor(int image_index) const { return icons_.value(image_index, QIcon()); }

void TreeWidgetAdapter::ApplyIcon(const TreeNode* node) {
  QTreeWidgetItem* item = items_.value(node, nullptr);
  if (!item) return;
  // Selection is read from the model, not the widget, so the model must be updated before icons
  // are refreshed.
  bool selected = model_.Selected() == node;
  item->setIcon(0, IconFor(selected ? node->SelectedIndex() : node->ImageIndex()));
}

void TreeWidgetAdapter::TreeChanged(unsigned what) {
  if (!widget_) return;
  if (what & (kStructure | kNodes)) {
    // A rebuild applies expansion and selection itself, so the other bits need no handling.
    Rebuild();
    return;
  }
  if (what & kExpansion) ApplyExpansion();
  if (what & kSelection) ApplySelection();
}

void TreeWidgetAdapter::Rebuild() {
  if (!widget_) return;
  // Clearing the widget can emit a current-item change; the flag keeps that from reaching the
  // model as a user's choice.
  applying_ = true;
  widget_->setUpdatesEnabled(false);
  widget_->clear();
  items_.clear();
  model_.ForEach([this](TreeNode& node) {
    // Relies on parents being visited before their children: a parent not yet in the hash would
    // give a null item, and the child would hang outside the tree.
    QTreeWidgetItem* item = node.Parent() ? new QTreeWidgetItem(items_.value(node.Parent())) : new QTreeWidgetItem(widget_.data());
    item->setText(0, ToQString(node.Text()));
    item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
    items_.insert(&node, item);
  });
  for (auto it = items_.begin(); it != items_.end(); ++it) ApplyIcon(it.key());
  applying_ = false;
  ApplyExpansion();
  ApplySelection();
  widget_->setUpdatesEnabled(true);
}

void TreeWidgetAdapter::ApplyExpansion() {
  applying_ = true;
  for (auto it = items_.begin(); it != items_.end(); ++it) it.value()->setExpanded(it.key()->Expanded());
  applying_ = false;
}

void TreeWidgetAdapter::ApplySelection() {
  applying_ = true;
  // Taken before the current item moves, so that its icon can be switched back below.
  QTreeWidgetItem* previous = widget_->currentItem();
  QTreeWidgetItem* item = items_.value(model_.Selected(), nullptr);
  // With nothing selected in the model the item is null, which clears the widget's current item.
  widget_->setCurrentItem(item);
  if (item) item->setSelected(true);
  applying_ = false;
  // The signal handler that normally swaps both icons was muted above, so they are refreshed here.
  if (TreeNode* old_node = NodeOf(previous)) ApplyIcon(old_node);
  if (model_.Selected()) ApplyIcon(model_.Selected());
}

}  // namespace platform
