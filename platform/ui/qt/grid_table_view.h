// GridTableView: the table of a GridView. While editing is on, a click on
// the cell that is already selected opens its editor once the double-click
// interval has passed (a double-click stays a double-click), and a key
// typed meanwhile edits that cell at once: the click's wait never holds a
// key back. An editable grid has no type-to-find, so a key can never move
// the current cell to another row and land there.
#pragma once

#include <QBasicTimer>
#include <QPersistentModelIndex>
#include <QTableView>

namespace platform {

class GridTableView : public QTableView {
  Q_OBJECT

 public:
  explicit GridTableView(QWidget* parent = nullptr);

  // Editing on: double-click, F2, any printable key and a click on the
  // selected cell open the editor; off: nothing does.
  void SetEditable(bool on);
  bool Editable() const { return editTriggers() != QAbstractItemView::NoEditTriggers; }

  void keyboardSearch(const QString& search) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  QBasicTimer pending_edit_;
  // The cell a left press found selected; its release on the same cell
  // starts the wait.
  QPersistentModelIndex pressed_selected_;
  // The release that ends a double-click opens nothing.
  bool double_clicked_ = false;
};

}  // namespace platform
