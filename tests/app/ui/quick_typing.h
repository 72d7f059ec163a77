// What a quick hand does to a grid cell, for the offscreen tests of the
// forms' grids (the binaries that include it link Qt Test).
#pragma once

#include <QApplication>
#include <QTableView>
#include <QTest>

namespace app::quick_typing {

// What a quick hand does to change a grid cell: the cell made current, a
// click on it, and keys right after the click (no pause), each key to
// whichever widget has the focus when it comes, as the window system
// delivers them; then Enter.
inline void ClickCellAndType(QTableView& table, const QModelIndex& index, const char* keys) {
  QApplication::setActiveWindow(table.window());
  table.scrollTo(index);
  table.setCurrentIndex(index);
  QApplication::processEvents();
  QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualRect(index).center());
  for (const char* key = keys; *key != 0; ++key) QTest::keyClick(QApplication::focusWidget(), *key);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QApplication::processEvents();
}

}  // namespace app::quick_typing
