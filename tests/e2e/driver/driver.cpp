// The driver's hands and eyes.
#include "tests/e2e/driver/driver.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTextStream>
#include <cstdio>
#include <iostream>

#include "platform/ui/qt/grid_table_model.h"
#include "platform/ui/qt/grid_view.h"

#ifdef E2E_HAVE_SCREEN_CHECK
#include "tests/e2e/screen_check/screen_check.h"
#endif

namespace e2e {

// One context lives for the whole process. RunSteps writes the phase, step id and shot count into
// it; Shot, ShotFailure, AppendLine and Sql take their paths and file names from it.
RunContext& Run() {
  static RunContext context;
  return context;
}

// Throws, so it never returns: callers use a pointer or an index right after a failed check's
// branch without testing it again. RunSteps catches the StepFailure and turns it into the step's
// FAIL line.
void Fail(const QString& reason) { throw StepFailure(reason); }

void Expect(bool condition, const QString& what) {
  if (!condition) Fail(what);
}

void ExpectEq(const QString& actual, const QString& expected, const QString& what) {
  if (actual != expected) Fail(QStringLiteral("%1 shows %2, expected %3").arg(what, Q(actual), Q(expected)));
}

QString Q(const QString& text) { return QStringLiteral("\"%1\"").arg(text); }

// The root itself is tried first, then its descendants at any depth. The result is never null,
// since a null root or a missing name fails the step.
QWidget* FindIn(QWidget* root, const QString& name) {
  if (root == nullptr) Fail(QStringLiteral("no window to look for %1 in").arg(name));
  if (root->objectName() == name) return root;
  QWidget* found = root->findChild<QWidget*>(name);
  if (found == nullptr) Fail(QStringLiteral("%1 has no widget %2").arg(FormName(root), name));
  return found;
}

namespace driver {

// Matches the object name or the exact class name from the meta object. That is how an unnamed
// QMessageBox is found by "QMessageBox"; a base class name does not match a subclass that has its
// own meta object.
bool Named(const QWidget* widget, const QString& name) {
  return widget != nullptr && (widget->objectName() == name || QString::fromLatin1(widget->metaObject()->className()) == name);
}

// What is on screen now, for a failure's reason.
QString Describe(const QWidget* widget) {
  if (widget == nullptr) return QStringLiteral("nothing");
  QString text = FormName(widget);
  if (!widget->windowTitle().isEmpty()) text += QStringLiteral(" \"%1\"").arg(widget->windowTitle());
  if (auto* box = qobject_cast<const QMessageBox*>(widget)) text += QStringLiteral(" saying \"%1\"").arg(box->text());
  return text;
}

// Every window the steps waited for, guarded: a closed dialog is often
// deleted before the step looks at it again.
QHash<const QWidget*, QPointer<QWidget>>& Known() {
  static QHash<const QWidget*, QPointer<QWidget>> known;
  return known;
}

// Insert replaces an older entry for the same address, so a new window that reuses a destroyed
// one's memory gets a fresh guard. Null passes through and is not recorded.
QWidget* Remember(QWidget* window) {
  if (window != nullptr) Known().insert(window, QPointer<QWidget>(window));
  return window;
}

// WaitFor adds this to its timeout reason, so that a step stuck behind an unexpected dialog names
// that dialog and its text.
QString OnScreen() {
  QStringList windows;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible()) windows << Describe(top);
  }
  return QStringLiteral("active modal: %1; shown: %2")
      .arg(Describe(QApplication::activeModalWidget()), windows.isEmpty() ? QStringLiteral("none") : windows.join(", "));
}

QString RemoveMnemonic(QString text) {
  // The bracketed form has to go first: "Open(&O)" becomes "Open" here, while dropping the
  // ampersand first would leave "Open(O)". The next line then handles the plain form, "&Open".
  text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
  text.remove(QLatin1Char('&'));
  return text;
}

// The file is opened and closed for each line, so the lines already written stay on disk if the
// program ends in the middle of a phase.
void AppendLine(const QString& file, const QString& line) {
  QFile out(QDir(Run().artifacts).filePath(file));
  if (out.open(QIODevice::Append | QIODevice::Text)) out.write((line + QLatin1Char('\n')).toUtf8());
}

}  // namespace driver

// Hidden windows are skipped, since a closed window may live on as an object. If several visible
// ones match, the first in Qt's list is returned; null means none.
QWidget* VisibleTopLevel(const QString& name) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible() && driver::Named(top, name)) return top;
  }
  return nullptr;
}

QString FormName(const QWidget* window) {
  if (window == nullptr) return QStringLiteral("none");
  if (!window->objectName().isEmpty()) return window->objectName();
  return QString::fromLatin1(window->metaObject()->className());
}

// Reads a label, a button or a line edit, whichever the named widget turns out to be. Button text
// comes back with its mnemonic ampersand still in it.
QString LabelText(QWidget* root, const QString& name) {
  QWidget* widget = FindIn(root, name);
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  Fail(QStringLiteral("%1 shows no text").arg(name));
}

// The condition and its description are taken by value, so they live in the coroutine's frame for
// as long as the wait is suspended. A condition that already holds returns without sleeping.
Task<> WaitFor(std::function<bool()> condition, QString what, int timeout_ms) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    // The time is looked at only after the condition has failed, so a condition that comes true
    // during the last sleep still passes. The reason shows whole seconds: 1500 ms reads as 1 s.
    if (clock.elapsed() > timeout_ms) {
      Fail(QStringLiteral("waited %1 s for %2 (%3)").arg(timeout_ms / 1000).arg(what, driver::OnScreen()));
    }
    co_await Sleep{20};
  }
}

Task<QWidget*> WaitModal(QString name) {
  co_await WaitFor([&] { return driver::Named(QApplication::activeModalWidget(), name) &&
                                QApplication::activeModalWidget()->isVisible(); },
                   QStringLiteral("the dialog %1").arg(name));
  // Let it finish showing (layouts, focus) before it is looked at.
  co_await Sleep{30};
  // Asked for again after the pause, because the dialog seen by the wait may have closed or been
  // covered by another modal one meanwhile. Remember then records it, which WaitClosed depends on.
  QWidget* modal = QApplication::activeModalWidget();
  if (!driver::Named(modal, name)) Fail(QStringLiteral("the dialog %1 went away").arg(name));
  co_return driver::Remember(modal);
}

Task<QWidget*> WaitWindow(QString name) {
  co_await WaitFor([&] { return VisibleTopLevel(name) != nullptr; }, QStringLiteral("the window %1").arg(name));
  co_await Sleep{30};
  // Looked up afresh instead of keeping a pointer from before the pause, which could dangle if the
  // window was destroyed during it.
  co_return driver::Remember(VisibleTopLevel(name));
}

Task<> WaitClosed(QWidget* window) {
  // The window is looked up by its address, never touched: the action that
  // closed it may have destroyed it already (a modal dialog on the stack of
  // the code that runs it goes as soon as it closes). Only the guard taken
  // when WaitModal or WaitWindow met it, alive, tells whether it still is.
  const auto known = driver::Known().constFind(window);
  if (known == driver::Known().constEnd()) {
    Fail(QStringLiteral("waiting for a window to close that no WaitModal or WaitWindow met: it may be gone"));
  }
  const QPointer<QWidget> guard = known.value();
  const QString name = guard ? FormName(guard) : QStringLiteral("the window");
  // Hidden counts as closed just as destroyed does: a dialog that its owner keeps for reuse is
  // only hidden. The guard is captured by value, so the check does not depend on the entry in
  // Known staying the same.
  const auto closed = [guard] { return !guard || !guard->isVisible(); };
  co_await WaitFor(closed, QStringLiteral("%1 to close").arg(name));
}

Task<> Settle(int ms) { co_await Sleep{ms}; }

// Saves a picture of the window under the step's id, a running number and the form's name; an
// empty form falls back to FormName. With the screen check built in, taking a picture can also
// fail the step.
void Shot(QWidget* window, const QString& form) {
  RunContext& run = Run();
  const QString name = form.isEmpty() ? FormName(window) : form;
  // The count is raised before use and RunSteps resets it to 0 for each step, so the first picture
  // of step a3 is a3-1-QFileDialog.png and the second starts with a3-2.
  const QString file = QStringLiteral("%1-%2-%3.png").arg(run.step_id).arg(++run.shot_count).arg(name);
  const QImage image = window->grab().toImage();
  // Saved before the check, so the picture is there to look at when the check fails the step.
  image.save(QDir(run.artifacts).filePath(file));
#ifdef E2E_HAVE_SCREEN_CHECK
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const screen_check::Findings findings = screen_check::Check(*window, image, screen);
  if (!findings.ok()) {
    const QString described = QString::fromStdString(screen_check::Describe(findings));
    driver::AppendLine(QStringLiteral("clipped.txt"), file + QStringLiteral(": ") + described);
    Fail(QStringLiteral("%1: %2").arg(file, described));
  }
#endif
}

// Picks the active modal dialog, then the active window, then the last visible top-level window in
// Qt's list; with none, no picture is taken. It does not go through Shot, whose screen check may
// throw: RunSteps calls this outside its try blocks.
void ShotFailure() {
  RunContext& run = Run();
  QWidget* window = QApplication::activeModalWidget();
  if (window == nullptr) window = QApplication::activeWindow();
  if (window == nullptr) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isVisible()) window = top;
    }
  }
  if (window == nullptr) return;
  window->grab().toImage().save(QDir(run.artifacts).filePath(run.step_id + QStringLiteral("-FAIL.png")));
}

namespace driver {

void ExpectUsable(QWidget* widget) {
  if (widget == nullptr) Fail(QStringLiteral("no widget to work"));
  if (!widget->isVisible()) Fail(QStringLiteral("%1 is not visible").arg(FormName(widget)));
  if (!widget->isEnabled()) Fail(QStringLiteral("%1 is disabled").arg(FormName(widget)));
  // QTest's events reach the widget directly, past any modal dialog: a
  // user could not touch a widget that the dialog blocks.
  QWidget* modal = QApplication::activeModalWidget();
  QWidget* window = widget->window();
  // A popup is a window of its own, so without the last test a menu opened from the dialog would
  // count as blocked by that dialog.
  if (modal != nullptr && window != modal && !modal->isAncestorOf(window) && window->windowType() != Qt::Popup) {
    Fail(QStringLiteral("%1 is blocked by %2").arg(FormName(widget), Describe(modal)));
  }
}

}  // namespace driver

Task<> Click(QWidget* widget, QPoint at) {
  driver::ExpectUsable(widget);
  // The click is handed to Later instead of being made here, so the widget may be destroyed before
  // the action runs. The guarded pointer turns that case into no click.
  QPointer<QWidget> target(widget);
  const auto action = [target, at] {
    // A null point means the widget's centre. QPoint(0, 0) is null as well, so the exact top left
    // corner cannot be asked for.
    if (target) QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at.isNull() ? target->rect().center() : at);
  };
  co_await Later(action);
}

Task<> DoubleClick(QWidget* widget, QPoint at) {
  driver::ExpectUsable(widget);
  QPointer<QWidget> target(widget);
  // What a real double-click delivers: press, release, press, double-click,
  // release (QTest's own double-click sends the double-click event alone).
  const auto action = [target, at] {
    if (!target) return;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
    // Each event can run a handler that deletes the widget, so the guard is tested again before
    // the next one is sent.
    if (!target) return;
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, at);
    if (!target) return;
    QTest::mouseDClick(target, Qt::LeftButton, Qt::NoModifier, at);
    if (target) QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, at);
  };
  co_await Later(action);
}

Task<> RightClick(QWidget* widget, QPoint at) {
  driver::ExpectUsable(widget);
  QPointer<QWidget> target(widget);
  // The press and release, then the context menu request the window
  // system makes of them (QTest's events reach the widget directly).
  const auto action = [target, at] {
    if (target) QTest::mouseClick(target, Qt::RightButton, Qt::NoModifier, at);
    if (!target) return;
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    // sendEvent delivers at once, so the event can live on the stack. A handler that runs its menu
    // with exec keeps this call from returning until that menu closes.
    QApplication::sendEvent(target, &request);
  };
  co_await Later(action);
}

// The text is given without its mnemonic. If several actions have the same text, the last one is
// chosen.
Task<> ChoosePopupItem(QMenu* menu, const QString& action_text) {
  co_await WaitFor([menu] { return menu->isVisible(); }, QStringLiteral("the popup menu %1").arg(FormName(menu)));
  QAction* item = nullptr;
  for (QAction* action : menu->actions()) {
    if (driver::RemoveMnemonic(action->text()) == action_text) item = action;
  }
  Expect(item != nullptr, QStringLiteral("the popup menu has no %1").arg(action_text));
  Expect(item->isEnabled(), QStringLiteral("%1 is disabled").arg(action_text));
  // The picture has to come before the click, because choosing an item closes the menu.
  Shot(menu, FormName(menu));
  co_await Click(menu, menu->actionGeometry(item).center());
}

Task<> ClickButton(QWidget* root, const QString& name) { co_await Click(FindIn(root, name)); }

Task<> Type(QWidget* widget, const QString& text) {
  driver::ExpectUsable(widget);
  QPointer<QWidget> target(widget);
  const auto action = [target, text] {
    for (const QChar ch : text) {
      // A key may close or delete the widget halfway through the text; the remaining characters
      // are then dropped.
      if (!target) return;
      // For example, 'a' (0x61) goes as an ordinary key click, while 'é' (0xE9) is already past
      // the limit and goes as a text-carrying event.
      if (ch.unicode() < 0x80) {
        QTest::keyClick(target, ch.toLatin1());
      } else {
        // QTest spells only Latin-1 keys; other characters arrive as a key
        // event that carries its text, as an input method delivers them.
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(ch), Qt::NoModifier);
      }
    }
  };
  co_await Later(action);
}

// Replaces the whole content the way a user would: click, select all, delete, type. An empty text
// stops after the delete and leaves the field empty.
Task<> Retype(QLineEdit* edit, const QString& text) {
  driver::ExpectUsable(edit);
  co_await Click(edit);
  co_await Key(edit, Qt::Key_A, Qt::ControlModifier);
  co_await Key(edit, Qt::Key_Delete);
  if (!text.isEmpty()) co_await Type(edit, text);
  // A validator, input mask or length limit can drop characters silently. With a maximum length of
  // 5, "1234567" leaves "12345", and the step fails here instead of going on with the wrong value.
  if (edit->text() != text) Fail(QStringLiteral("%1 took %2 for %3").arg(FormName(edit), Q(edit->text()), Q(text)));
}

Task<> Key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  driver::ExpectUsable(widget);
  QPointer<QWidget> target(widget);
  const auto action = [target, key, modifiers] {
    if (target) QTest::keyClick(target, key, modifiers);
  };
  co_await Later(action);
}

Task<> ChooseMenu(QWidget* window, const QString& menu_title, const QString& action_text) {
  QMenuBar* bar = window->findChild<QMenuBar*>();
  Expect(bar != nullptr, QStringLiteral("%1 has no menu bar").arg(FormName(window)));
  QAction* menu_action = nullptr;
  for (QAction* action : bar->actions()) {
    if (driver::RemoveMnemonic(action->text()) == menu_title) menu_action = action;
  }
  // An action placed directly on the bar has no menu, so both pointers are checked before the menu
  // is used below.
  Expect(menu_action != nullptr && menu_action->menu() != nullptr, QStringLiteral("no menu %1").arg(menu_title));
  QMenu* menu = menu_action->menu();
  co_await Click(bar, bar->actionGeometry(menu_action).center());
  co_await WaitFor([menu] { return menu->isVisible(); }, QStringLiteral("the menu %1").arg(menu_title));
  QAction* item = nullptr;
  // The items are searched only once the menu is open, so entries added or disabled in an
  // aboutToShow handler are seen as the user sees them.
  for (QAction* action : menu->actions()) {
    if (driver::RemoveMnemonic(action->text()) == action_text) item = action;
  }
  Expect(item != nullptr, QStringLiteral("the menu %1 has no %2").arg(menu_title, action_text));
  Expect(item->isEnabled(), QStringLiteral("%1 is disabled").arg(action_text));
  co_await Click(menu, menu->actionGeometry(item).center());
}

// Checks the box's text, exactly or as a part when contains is set, then its caption, then presses
// the named button and waits for the box to go. Wrong text is photographed before the step fails.
Task<> Answer(QString text, QString button, bool contains) {
  auto* box = qobject_cast<QMessageBox*>(co_await WaitModal(QStringLiteral("QMessageBox")));
  const QString shown = box->text();
  if (contains ? !shown.contains(text) : shown != text) {
    Shot(box, QStringLiteral("QMessageBox"));
    Fail(QStringLiteral("the message box says %1, expected %2").arg(Q(shown), Q(text)));
  }
  ExpectEq(box->windowTitle(), QStringLiteral("岚丘科技"), QStringLiteral("the message box's caption"));
  Shot(box, QStringLiteral("QMessageBox"));
  QAbstractButton* chosen = nullptr;
  QStringList offered;
  for (QAbstractButton* candidate : box->buttons()) {
    offered << candidate->text();
    // Button text is compared as it stands, unlike menu text: a button labelled "&Yes" has to be
    // asked for with its ampersand.
    if (candidate->text() == button) chosen = candidate;
  }
  if (chosen == nullptr) Fail(QStringLiteral("the box %1 has no button %2 (%3)").arg(Q(shown), button, offered.join('/')));
  co_await Click(chosen);
  // The click may already have destroyed the box, so from here on the pointer serves only as the
  // key that WaitClosed looks up.
  co_await WaitClosed(box);
}

Task<> AnswerFileDialog(QString path) {
  QWidget* dialog = co_await WaitModal(QStringLiteral("QFileDialog"));
  Shot(dialog, QStringLiteral("QFileDialog"));
  // This is the name Qt gives the line edit in its own file dialog; a native system dialog has no
  // such child to find.
  auto* edit = Child<QLineEdit>(dialog, QStringLiteral("fileNameEdit"));
  co_await Retype(edit, path);
  co_await Settle();
  // Retype has already checked that the whole path is in the field, so Return accepts exactly that
  // path.
  co_await Key(edit, Qt::Key_Return);
  co_await WaitClosed(dialog);
}

// Searches column 0 at every depth, closed branches included, and returns the first exact match or
// null. TreeItemPoint adds the check that the item can be seen.
QTreeWidgetItem* FindTreeItem(QTreeWidget* tree, const QString& text) {
  const QList<QTreeWidgetItem*> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive, 0);
  return found.isEmpty() ? nullptr : found.front();
}

namespace driver {

QPoint TreeItemPoint(QTreeWidget* tree, const QString& text) {
  QTreeWidgetItem* item = FindTreeItem(tree, text);
  if (item == nullptr) Fail(QStringLiteral("%1 has no node %2").arg(FormName(tree), Q(text)));
  for (QTreeWidgetItem* parent = item->parent(); parent != nullptr; parent = parent->parent()) {
    if (!parent->isExpanded()) Fail(QStringLiteral("the node %1 is hidden in a closed class").arg(Q(text)));
  }
  // Scrolling must come before the rectangle is read, since visualItemRect is in viewport
  // coordinates and moves with the scroll position.
  tree->scrollToItem(item);
  const QRect rect = tree->visualItemRect(item);
  // On the text, a little right of the icon.
  return QPoint(rect.left() + std::min(rect.width() / 2, 40 + tree->indentation()), rect.center().y());
}

}  // namespace driver

Task<> ClickTreeItem(QTreeWidget* tree, const QString& text) {
  // Item views take mouse events on their viewport, and the point is in the viewport's
  // coordinates, so the tree widget itself would be the wrong target.
  co_await Click(tree->viewport(), driver::TreeItemPoint(tree, text));
}

Task<> DoubleClickTreeItem(QTreeWidget* tree, const QString& text) {
  co_await DoubleClick(tree->viewport(), driver::TreeItemPoint(tree, text));
}

platform::GridView* Grid(QWidget* root, const QString& name) {
  QWidget* found = FindIn(root, name);
  auto* grid = qobject_cast<platform::GridView*>(found);
  // A host widget: the grid inside it.
  if (grid == nullptr) grid = found->findChild<platform::GridView*>();
  if (grid == nullptr) Fail(QStringLiteral("%1 is no grid").arg(name));
  return grid;
}

// Columns and rows count from 1, and row 0 stands for the header. Qt's header sections count from
// 0, so column 3 of row 0 reads section 2. An invalid index gives an empty string.
QString CellText(platform::GridView* grid, int col, int row) {
  platform::GridTableModel* model = grid->TableModel();
  if (row == 0) return model->headerData(col - 1, Qt::Horizontal, Qt::DisplayRole).toString();
  return model->IndexOf(col, row).data(Qt::DisplayRole).toString();
}

// Returns the first matching row, counted from 1, or -1. Only the cell is trimmed, so a searched
// text with spaces at its ends never matches. Row is the variant that fails the step instead.
int FindRow(platform::GridView* grid, int col, const QString& text) {
  for (int row = 1; row <= grid->TableModel()->rowCount(); ++row) {
    if (CellText(grid, col, row).trimmed() == text) return row;
  }
  return -1;
}

int FindCol(platform::GridView* grid, const QString& header) {
  for (int col = 1; col <= grid->TableModel()->columnCount(); ++col) {
    if (CellText(grid, col, 0).trimmed() == header) return col;
  }
  return -1;
}

QString Headers(platform::GridView* grid) {
  QStringList headers;
  for (int col = 1; col <= grid->TableModel()->columnCount(); ++col) headers << CellText(grid, col, 0);
  return headers.join(QLatin1Char('|'));
}

QString RowText(platform::GridView* grid, int row) {
  QStringList cells;
  for (int col = 1; col <= grid->TableModel()->columnCount(); ++col) cells << CellText(grid, col, row);
  return cells.join(QLatin1Char('|'));
}

// FindCol with the -1 turned into a failure that lists the headers present, so the result can go
// straight into the cell functions.
int Col(platform::GridView* grid, const QString& header) {
  const int col = FindCol(grid, header);
  if (col < 0) Fail(QStringLiteral("no column %1 among %2").arg(Q(header), Headers(grid)));
  return col;
}

QStringList FilledRows(platform::GridView* grid) {
  QStringList rows;
  for (int row = 1; row <= grid->TableModel()->rowCount(); ++row) {
    QString text = RowText(grid, row);
    // The test strips the separators from its own copy, so the row is read again to keep them in
    // the result. In a grid of three columns an empty row reads "||" and is left out, while "a||b"
    // is kept whole.
    if (!text.remove(QLatin1Char('|')).trimmed().isEmpty()) rows << RowText(grid, row);
  }
  return rows;
}

int Row(platform::GridView* grid, int col, const QString& text) {
  const int row = FindRow(grid, col, text);
  if (row < 0) Fail(QStringLiteral("no row with %1 in column %2").arg(Q(text)).arg(col));
  return row;
}

namespace driver {

QPoint CellPoint(platform::GridView* grid, int col, int row) {
  // Stops the header row 0, which CellText accepts but which is no cell to click, and also a -1
  // passed on from FindRow or FindCol.
  if (col < 1 || row < 1) Fail(QStringLiteral("no cell %1,%2 in %3").arg(col).arg(row).arg(FormName(grid)));
  const QModelIndex index = grid->TableModel()->IndexOf(col, row);
  if (!index.isValid()) Fail(QStringLiteral("no cell %1,%2 in %3").arg(col).arg(row).arg(FormName(grid)));
  QTableView* table = grid->Table();
  if (table->isColumnHidden(index.column()) || table->columnWidth(index.column()) <= 0) {
    Fail(QStringLiteral("the cell %1,%2 of %3 is hidden").arg(col).arg(row).arg(FormName(grid)));
  }
  // The cell is brought into view first, because visualRect gives its place in the viewport after
  // scrolling.
  table->scrollTo(index);
  return table->visualRect(index).center();
}

}  // namespace driver

Task<> ClickCell(platform::GridView* grid, int col, int row) {
  co_await Click(grid->Table()->viewport(), driver::CellPoint(grid, col, row));
}

Task<> DoubleClickCell(platform::GridView* grid, int col, int row) {
  co_await DoubleClick(grid->Table()->viewport(), driver::CellPoint(grid, col, row));
}

Task<> ClickSpecRow(platform::GridView* grid, int row) {
  // The column is counted from the right: with a ColCount of 10 the click lands in column 7. A
  // ColCount of 3 or less gives a column below 1, which CellPoint refuses.
  co_await ClickCell(grid, grid->Grid().ColCount() - 3, row);
  co_await Settle(100);
}

QWidget* CellEditor(platform::GridView* grid) {
  for (const char* name : {"gridNumberEditor", "gridTextEditor", "gridComboEditor"}) {
    for (QWidget* editor : grid->Table()->findChildren<QWidget*>(QLatin1String(name))) {
      // An editor object can exist while hidden, so only a visible one counts as open. The names
      // are tried in the order listed.
      if (editor->isVisible()) return editor;
    }
  }
  Fail(QStringLiteral("no open cell editor in %1").arg(FormName(grid)));
}

// Selects the cell, opens its editor with F2, replaces the content and commits with Return. It
// waits for the editor to open and to close, so the next step does not type into a half-open cell.
Task<> EditCell(platform::GridView* grid, int col, int row, QString text) {
  co_await ClickCell(grid, col, row);
  QTableView* table = grid->Table();
  co_await Key(table, Qt::Key_F2);
  co_await WaitFor([grid] { return grid->EditorOpen(); },
                   QStringLiteral("the editor of cell %1,%2 in %3").arg(col).arg(row).arg(FormName(grid)));
  QWidget* editor = CellEditor(grid);
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    // An editable combo box keeps its text in an inner line edit, which must get the keys for
    // select all and delete to work on the text. A combo box without one gets the keys itself.
    if (combo->lineEdit() != nullptr) editor = combo->lineEdit();
  }
  co_await Key(editor, Qt::Key_A, Qt::ControlModifier);
  co_await Key(editor, Qt::Key_Delete);
  co_await Type(editor, text);
  co_await Key(editor, Qt::Key_Return);
  co_await WaitFor([grid] { return !grid->EditorOpen(); }, QStringLiteral("the cell editor to close"));
}

// Runs the steps in order and stops at the first failure, returning false. Each step resets the
// shared context, runs its body, then reports to standard output and steps.txt.
Task<bool> RunSteps(QString phase, std::vector<Step> steps) {
  RunContext& run = Run();
  run.phase = phase;
  // Stays false until the last step has passed, or until a step that ends the program has done its
  // part, so a program that quits earlier is not taken for a passed phase.
  run.passed = false;
  for (size_t i = 0; i < steps.size(); ++i) {
    // Steps count from 1 within their phase: the first step of phase a is a1. The id also starts
    // the names of its pictures.
    run.step_id = phase + QString::number(i + 1);
    run.step_name = QString::fromUtf8(steps[i].name);
    run.step_after = steps[i].after;
    run.shot_count = 0;
    run.step_clock.start();
    // The handlers only store the reason, because C++ does not allow co_await inside a catch
    // block; all that follows a failure happens after the try.
    QString failure;
    try {
      co_await steps[i].body();
    } catch (const StepFailure& error) {
      failure = QString::fromStdString(error.what());
    } catch (const std::exception& error) {
      failure = QStringLiteral("error: ") + QString::fromStdString(error.what());
    }
    if (failure.isEmpty() && run.step_after) {
      // The program is ending; main writes the line after its checks. This
      // task is resumed again only when it does not end.
      run.passed = true;
      try {
        // The condition never holds, so this wait can finish only by timing out. Getting that far
        // means the program did not end, and the pass set above is taken back.
        co_await WaitFor([] { return false; }, QStringLiteral("the program to end"));
      } catch (const StepFailure& error) {
        failure = QString::fromStdString(error.what());
        run.passed = false;
      }
    }
    // Cleared so that the finished step's check is not still in place while later steps are being
    // prepared.
    run.step_after = nullptr;
    const QString line = failure.isEmpty() ? QStringLiteral("ok %1 %2").arg(run.step_id, run.step_name)
                                           : QStringLiteral("FAIL %1 %2: %3").arg(run.step_id, run.step_name, failure);
    if (!failure.isEmpty()) ShotFailure();
    std::cout << line.toStdString() << std::endl;
    // The file gets the same line plus the time taken in seconds with two decimals: 1234 ms is
    // written as 1.23 s.
    driver::AppendLine(QStringLiteral("steps.txt"),
                       QStringLiteral("%1\t%2 s").arg(line).arg(run.step_clock.elapsed() / 1000.0, 0, 'f', 2));
    if (!failure.isEmpty()) co_return false;
  }
  run.passed = true;
  co_return true;
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Blocks the calling thread until the tool ends or kWaitMs runs out. Only standard output is
// returned; a nonzero exit code is no failure here and is left to the caller, who may pass null to
// ignore it.
QString RunTool(const QString& program, const QStringList& args, int* exit_code) {
  QProcess process;
  process.start(program, args);
  if (!process.waitForFinished(kWaitMs)) {
    process.kill();
    // Waits for the killed process to finish, since a QProcess should not be destroyed while its
    // process is still running.
    process.waitForFinished();
    Fail(QStringLiteral("%1 %2 did not end within %3 s").arg(program, args.join(' ')).arg(kWaitMs / 1000));
  }
  if (exit_code != nullptr) *exit_code = process.exitCode();
  return QString::fromUtf8(process.readAllStandardOutput());
}

// Runs one statement through the probe tool against the run's data directory and returns the bare
// rows, one per line. A nonzero exit code fails the step with the tool's output.
QString Sql(const QString& statement) {
  int code = 0;
  const QString db = QDir(Run().data_dir).filePath(QStringLiteral("lxtav"));
  QString out = RunTool(QDir(Run().bin_dir).filePath(QStringLiteral("probe")),
                        {QStringLiteral("sql"), QStringLiteral("run"), db, QStringLiteral("-e"), statement}, &code);
  if (code != 0) Fail(QStringLiteral("sql run %1 failed: %2").arg(Q(statement), out.trimmed()));
  // Drop the header and the count line; tabs become '|'.
  QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  if (!lines.isEmpty()) lines.removeFirst();
  // For example, "id\tname\n1\tabc\nrows 1\n" loses its header and its count line and comes back
  // as "1|abc". A result without rows comes back empty.
  if (!lines.isEmpty() && lines.back().startsWith(QStringLiteral("rows "))) lines.removeLast();
  return lines.join(QLatin1Char('\n')).replace(QLatin1Char('\t'), QLatin1Char('|'));
}

}  // namespace e2e
