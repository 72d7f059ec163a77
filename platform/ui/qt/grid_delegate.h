// GridDelegate: in-place editors chosen by the grid's editorType hook; the
// value goes through cellValidate when the edit is committed (Enter or the
// focus leaving the editor).
#pragma once

#include <QStyledItemDelegate>

namespace platform {

class GridTableModel;

class GridDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  GridDelegate(GridTableModel& model, QObject* parent = nullptr);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 private:
  GridTableModel& model_;
};

}  // namespace platform
