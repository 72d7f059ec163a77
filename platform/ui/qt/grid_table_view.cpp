/*
 * Adds a delayed edit to QTableView: a left press notes a cell that was already selected, the
 * release on that cell starts pending_edit_, and timerEvent opens the editor when the wait ends.
 * Another press, a double-click, a key, loss of focus, a new current cell or switching editing off
 * stops the timer first.
 */
#include "platform/ui/qt/grid_table_view.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QMouseEvent>

namespace platform {

// Qt's default triggers are not empty, so without this call Editable() would be true from the
// start.
GridTableView::GridTableView(QWidget* parent) : QTableView(parent) { SetEditable(false); }

void GridTableView::SetEditable(bool on) {
  // Qt's own SelectedClicked trigger is left out: while its timer runs, Qt
  // opens no editor for a key and hands the key to keyboardSearch instead.
  setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed
                     : QAbstractItemView::NoEditTriggers);
  if (!on) pending_edit_.stop();
}

void GridTableView::keyboardSearch(const QString& search) {
  if (Editable()) return;
  QTableView::keyboardSearch(search);
}

void GridTableView::mousePressEvent(QMouseEvent* event) {
  pending_edit_.stop();
  const QModelIndex index = indexAt(event->position().toPoint());
  // Read before the base class handles the press, because that selects the cell, and a first click
  // would then look like a click on a selected one.
  const bool selected = Editable() && event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier &&
                        index.isValid() && state() != QAbstractItemView::EditingState && selectionModel() &&
                        selectionModel()->isSelected(index);
  // A persistent index follows its cell when rows move and becomes invalid when the model is
  // reset, which the release checks.
  pressed_selected_ = selected ? QPersistentModelIndex(index) : QPersistentModelIndex();
  QTableView::mousePressEvent(event);
}

void GridTableView::mouseReleaseEvent(QMouseEvent* event) {
  // Both members are copied and cleared first, so the next click starts afresh whichever return is
  // taken below.
  const QPersistentModelIndex pressed = pressed_selected_;
  const bool after_double_click = double_clicked_;
  pressed_selected_ = QPersistentModelIndex();
  double_clicked_ = false;
  const bool same_cell = event->button() == Qt::LeftButton && pressed.isValid() &&
                         indexAt(event->position().toPoint()) == QModelIndex(pressed);
  // The click reaches the grid's hooks first; they may move or reload it.
  QTableView::mouseReleaseEvent(event);
  // Tested again after the hooks have run: a reset makes the pressed index invalid, and a hook may
  // have made another cell current.
  if (!same_cell || after_double_click || !pressed.isValid() || QModelIndex(pressed) != currentIndex()) return;
  if (state() == QAbstractItemView::EditingState) return;
  pending_edit_.start(QApplication::doubleClickInterval(), this);
}

void GridTableView::mouseDoubleClickEvent(QMouseEvent* event) {
  pending_edit_.stop();
  // A double-click arrives as press, release, double-click, release; the flag lasts until that
  // final release clears it.
  double_clicked_ = true;
  QTableView::mouseDoubleClickEvent(event);
}

void GridTableView::keyPressEvent(QKeyEvent* event) {
  // The key edits the current cell now (AnyKeyPressed); the click's
  // editor would only open over it.
  pending_edit_.stop();
  QTableView::keyPressEvent(event);
}

void GridTableView::focusOutEvent(QFocusEvent* event) {
  pending_edit_.stop();
  QTableView::focusOutEvent(event);
}

void GridTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  pending_edit_.stop();
  QTableView::currentChanged(current, previous);
}

void GridTableView::timerEvent(QTimerEvent* event) {
  // The base class runs timers of its own, for instance for auto-scrolling, and needs their
  // events.
  if (event->timerId() != pending_edit_.timerId()) {
    QTableView::timerEvent(event);
    return;
  }
  // A QBasicTimer fires repeatedly until it is stopped.
  pending_edit_.stop();
  const QModelIndex index = currentIndex();
  if (Editable() && index.isValid() && state() != QAbstractItemView::EditingState) {
    // AllEditTriggers makes Qt open the editor whichever triggers are set, though the cell must
    // still be editable.
    edit(index, QAbstractItemView::AllEditTriggers, nullptr);
  }
}

}  // namespace platform
