// The driver's hands and eyes: it finds widgets by object name, works them
// with QTest as a user does (clicks, double-clicks, typing, Enter), waits
// for the windows it expects, checks what they show and keeps a screenshot
// of each. A step that finds something wrong throws StepFailure.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/qt/grid_table_model.h"
#include "platform/ui/qt/grid_view.h"
#include "tests/e2e/driver/task.h"

namespace platform {
class GridView;
}

namespace e2e {

struct StepFailure : std::runtime_error {
  explicit StepFailure(const QString& reason) : std::runtime_error(reason.toStdString()) {}
};

// What every step shares.
struct RunContext {
  QString artifacts;  // screenshots, steps.txt, the files the day writes
  QString data_dir;   // the program's data folder
  QString bin_dir;    // the tree's build/bin (quote, app-probe, probe)
  QString phase;      // "A", "B" ...
  QString step_id;    // "A3" while a step runs
  int shot_count = 0;
  QStringList opened_urls;  // what the program asked the desktop to open
  // The step that runs now.
  QString step_name;
  QElapsedTimer step_clock;
  std::function<void(int)> step_after;
  bool passed = false;  // every step so far passed
};
RunContext& Run();

inline constexpr int kWaitMs = 30000;

// Checks.
[[noreturn]] void Fail(const QString& reason);
void Expect(bool condition, const QString& what);
void ExpectEq(const QString& actual, const QString& expected, const QString& what);
// Text of a QString for messages: quoted.
QString Q(const QString& text);

// Finding.
QWidget* FindIn(QWidget* root, const QString& name);
template <typename W>
W* Child(QWidget* root, const QString& name) {
  QWidget* found = FindIn(root, name);
  W* typed = qobject_cast<W*>(found);
  if (typed == nullptr) Fail(QStringLiteral("%1 is no %2").arg(name, W::staticMetaObject.className()));
  return typed;
}
QWidget* VisibleTopLevel(const QString& name);  // nullptr when none
QString FormName(const QWidget* window);
QString LabelText(QWidget* root, const QString& name);

// Waiting (each at most kWaitMs). A condition that captures anything with a
// destructor is a named local, never a temporary of the co_await (see
// task.h).
Task<> WaitFor(std::function<bool()> condition, QString what, int timeout_ms = kWaitMs);
// The active modal dialog named `name` (object name or class name).
Task<QWidget*> WaitModal(QString name);
// A shown top-level window named `name`.
Task<QWidget*> WaitWindow(QString name);
// The window closed (hidden or deleted). Only a window that WaitModal or
// WaitWindow returned: any other may be destroyed before this looks, so it
// fails the step.
Task<> WaitClosed(QWidget* window);
// Lets pending events run.
Task<> Settle(int ms = 30);

// Screenshots: <step>-<k>-<form>.png, checked (clipped texts, blank, off
// the screen) where the checker is built in.
void Shot(QWidget* window, const QString& form = QString());
void ShotFailure();

// Acting, always from the event loop (an action may open a modal dialog).
Task<> Click(QWidget* widget, QPoint at = QPoint());
Task<> DoubleClick(QWidget* widget, QPoint at);
Task<> RightClick(QWidget* widget, QPoint at);
// Clicks the item `action_text` of the shown popup menu `menu`.
Task<> ChoosePopupItem(QMenu* menu, const QString& action_text);
Task<> ClickButton(QWidget* root, const QString& name);
// Types `text` key by key (Chinese as key events that carry the text).
Task<> Type(QWidget* widget, const QString& text);
// Replaces the text of a line edit: select all, type.
Task<> Retype(QLineEdit* edit, const QString& text);
Task<> Key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Opens the menu `menu` of the window's menu bar and clicks `action`.
Task<> ChooseMenu(QWidget* window, const QString& menu_title, const QString& action_text);

// The message box that must come now: its text checked (exactly, or
// contains when `contains`), a screenshot, then the button with `button`.
Task<> Answer(QString text, QString button, bool contains = false);
// The file dialog that must come now: the path typed into fileNameEdit, Enter.
Task<> AnswerFileDialog(QString path);

// Trees.
QTreeWidgetItem* FindTreeItem(QTreeWidget* tree, const QString& text);
Task<> ClickTreeItem(QTreeWidget* tree, const QString& text);
Task<> DoubleClickTreeItem(QTreeWidget* tree, const QString& text);

// Grids (platform::GridView, or a host widget holding one): grid coordinates (col, row), row 0 the header.
platform::GridView* Grid(QWidget* root, const QString& name);
QString CellText(platform::GridView* grid, int col, int row);
int FindRow(platform::GridView* grid, int col, const QString& text);  // -1 when absent
int FindCol(platform::GridView* grid, const QString& header);          // -1 when absent
int Col(platform::GridView* grid, const QString& header);              // fails when absent
int Row(platform::GridView* grid, int col, const QString& text);       // fails when absent
QString Headers(platform::GridView* grid);                              // "a|b|c"
QString RowText(platform::GridView* grid, int row);                     // "a|b|c"
QStringList FilledRows(platform::GridView* grid);                       // the rows not empty, each "a|b|c"
Task<> ClickCell(platform::GridView* grid, int col, int row);
Task<> DoubleClickCell(platform::GridView* grid, int col, int row);
// A click on a specification row of the main window's grid, on its weight
// cell: one that opens no editor (a second click on a selected editable
// cell opens its editor, and the next click only closes that editor).
Task<> ClickSpecRow(platform::GridView* grid, int row);
// The open in-place editor.
QWidget* CellEditor(platform::GridView* grid);
// Opens the in-place editor (F2), types `text` over the old value, Enter.
Task<> EditCell(platform::GridView* grid, int col, int row, QString text);

// Steps.
struct Step {
  const char* name;
  std::function<Task<>()> body;
  // For the step that ends the program: its checks once the start routine
  // has returned (with its exit code); the step's line is written then.
  std::function<void(int exit_code)> after = {};
};
// Runs the steps in order, one line each in steps.txt and on stdout; stops
// at the first failure (after its screenshot). The result: every step passed.
// A step with `after` is the last; its line waits for the program's end.
Task<bool> RunSteps(QString phase, std::vector<Step> steps);

// Reads a file whole (empty when missing).
QByteArray ReadFile(const QString& path);
// Runs `program` with `args` to its end (at most kWaitMs); its stdout.
QString RunTool(const QString& program, const QStringList& args, int* exit_code = nullptr);
// One value of a SELECT run by the engine probe on the data folder's file
// (after the program closed it), rows joined by '\n', columns by '|'.
QString Sql(const QString& statement);

}  // namespace e2e
