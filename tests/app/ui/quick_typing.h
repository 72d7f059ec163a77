// What a quick hand does to a grid cell, for the offscreen tests of the
// forms' grids (the binaries that include it link Qt Test).
#pragma once

#include <QApplication>
#include <QTableView>
#include <QTest>

namespace app::quick_typing {

// The second click of a double-click, after a click at the same point, as
// the window system delivers it: the double-click, then the release.
inline void DoubleClickAfterClick(QTableView& table, QPoint at) {
  QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, at);
}

// How the quick hand reaches the cell.
enum class Reach { Click, DoubleClick };

// What a quick hand does to change a grid cell: the cell made current, a
// click (or a double-click) on it, and keys right after it (no pause), each
// key to whichever widget has the focus when it comes, as the window system
// delivers them; then Enter.
inline void ClickCellAndType(QTableView& table, const QModelIndex& index, const char* keys,
                             Reach reach = Reach::Click) {
  QApplication::setActiveWindow(table.window());
  table.scrollTo(index);
  table.setCurrentIndex(index);
  QApplication::processEvents();
  const QPoint at = table.visualRect(index).center();
  QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, at);
  if (reach == Reach::DoubleClick) DoubleClickAfterClick(table, at);
  for (const char* key = keys; *key != 0; ++key) QTest::keyClick(QApplication::focusWidget(), *key);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QApplication::processEvents();
}

}  // namespace app::quick_typing
