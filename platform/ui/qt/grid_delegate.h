// GridDelegate: in-place editors chosen by the grid's editorType hook; the
// value goes through cellValidate when the edit is committed (Enter or the
// focus leaving the editor).
#pragma once

#include <QPointer>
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

  // The editor made last; a closed editor is hidden, then deleted.
  QWidget* LastEditor() const { return last_editor_; }

 private:
  QWidget* MakeEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const;

  GridTableModel& model_;
  mutable QPointer<QWidget> last_editor_;
};

}  // namespace platform
