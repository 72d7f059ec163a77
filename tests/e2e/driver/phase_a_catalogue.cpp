// Phase A, the catalogue: classes and models, materials and prices, a
// model's composition, specifications with their norms and costs.
//
// The figures, by hand (norms in kg/km, prices per kg, results per metre):
//   3x2.5: cost = 72 x 65.5 + 45 x 9.2 = 4716 + 414 = 5130 per km
//          A = 5130 / 1000 = 5.13
//          B = (8 / 100 x 5130) / 1000 = 0.4104
//          C = (15 / 100 x (0.4104 x 1000 + 5130)) / 1000 = 0.15 x 5540.4 / 1000 = 0.83106
//          D = 120 / 1000 = 0.12
//          total = 5.13 + 0.83106 + 0.4104 + 0.12 = 6.49146: "6.49", "6.491" at 3 decimals
//          weight = 72 + 45 = 117
//   4x16:  cost = 620 x 65.5 + 160 x 9.2 = 40610 + 1472 = 42082 per km
//          A = 42.082, B = 0.1 x 42082 / 1000 = 4.2082,
//          C = 0.11 x (4208.2 + 42082) / 1000 = 5.091922, D = 0.2
//          total = 42.082 + 5.091922 + 4.2082 + 0.2 = 51.582122: "51.58"; weight 780
//   With 铜 at 70, 3x2.5: cost = 5040 + 414 = 5454, B = 0.43632,
//          C = 0.15 x 5890.32 / 1000 = 0.883548, total = 5.454 + 0.883548 + 0.43632 + 0.12
//          = 6.893868: "6.89"
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "platform/ui/qt/grid_view.h"
#include "tests/e2e/driver/phase_a_data.h"
#include "tests/e2e/driver/phases.h"

namespace e2e {

namespace phase_a_catalogue {

// Builds a small catalogue through the program's own windows and checks the prices it computes
// against figures worked out by hand. Each step finds the main window and its widgets again by
// name; what passes from step to step is the program's data, not variables here. The order is
// therefore fixed: the composition needs the model and both materials, and the specifications need
// the material columns that the composition adds to the grid. Every price expected later rests on
// 铜 standing at 65.5 and PVC at 9.2 when the materials step ends.
Task<QWidget*> Main() { co_return co_await WaitWindow(QStringLiteral("TfrmMain")); }

QTreeWidget* ProductTree(QWidget* main) { return Child<QTreeWidget>(main, QStringLiteral("tvproduct")); }

// A2: a class and a model in it.
Task<> Catalogue() {
  QWidget* main = co_await Main();
  co_await ClickButton(main, QStringLiteral("sbaddclass"));
  QWidget* dialog = co_await WaitModal(QStringLiteral("TfrmAddClass"));
  Shot(dialog);
  co_await Retype(Child<QLineEdit>(dialog, QStringLiteral("edClass")), kClass);
  co_await ClickButton(dialog, QStringLiteral("btnYES"));
  co_await WaitClosed(dialog);
  QTreeWidget* tree = ProductTree(main);
  co_await WaitFor([tree] { return FindTreeItem(tree, kClass) != nullptr; }, QStringLiteral("the class in the tree"));
  co_await ClickTreeItem(tree, kClass);

  co_await ClickButton(main, QStringLiteral("sbaddmodel"));
  dialog = co_await WaitModal(QStringLiteral("TfrmAddModel"));
  Shot(dialog);
  co_await Retype(Child<QLineEdit>(dialog, QStringLiteral("edModel")), kModel);
  // The dialog has a tree with the same object name as the main window's; searching from the
  // dialog picks the right one, and the class is chosen there explicitly.
  co_await ClickTreeItem(Child<QTreeWidget>(dialog, QStringLiteral("tvproduct")), kClass);
  co_await ClickButton(dialog, QStringLiteral("btnYES"));
  co_await WaitClosed(dialog);
  co_await WaitFor([tree] { return FindTreeItem(tree, kModel) != nullptr; }, QStringLiteral("the model in the tree"));
  // Item pointers are fetched anew after the wait instead of being kept across the dialog, since a
  // tree that is refilled deletes its old items.
  QTreeWidgetItem* model = FindTreeItem(tree, kModel);
  // A model added at the top level has no parent, so the null test comes first and turns that case
  // into a failed step instead of a crash.
  Expect(model->parent() != nullptr && model->parent()->text(0) == kClass,
         QStringLiteral("the model is not under its class"));
  Shot(main);
}

// Returns once the dialog has closed, without looking for the new class in the tree; AddMaterial
// does that wait before it clicks the class.
Task<> AddMaterialClass(QWidget* window, QString name) {
  co_await ClickButton(window, QStringLiteral("sbaddclass"));
  QWidget* dialog = co_await WaitModal(QStringLiteral("TfrmAddMaterialClass"));
  Shot(dialog);
  co_await Retype(Child<QLineEdit>(dialog, QStringLiteral("edClass")), name);
  co_await ClickButton(dialog, QStringLiteral("btnYES"));
  co_await WaitClosed(dialog);
}

Task<> AddMaterial(QWidget* window, QString class_name, QString name, QString price) {
  QTreeWidget* tree = Child<QTreeWidget>(window, QStringLiteral("tvmaterial"));
  // Capturing class_name by reference is sound here: the parameter lives in this coroutine's frame
  // for the whole wait, and a lambda holding just a pointer and a reference has no destructor to
  // run, so it may be a temporary of the co_await.
  co_await WaitFor([tree, &class_name] { return FindTreeItem(tree, class_name) != nullptr; },
                   QStringLiteral("the class %1 in the tree").arg(class_name));
  co_await ClickTreeItem(tree, class_name);
  co_await ClickButton(window, QStringLiteral("sbAddMaterial"));
  QWidget* dialog = co_await WaitModal(QStringLiteral("TfrmAddMaterial"));
  auto* unit = Child<QComboBox>(dialog, QStringLiteral("edUnit"));
  // Checks what the dialog offers by itself: the unit is never typed, so every material made here
  // gets this default.
  ExpectEq(unit->currentText(), kUnit, QStringLiteral("the unit"));
  QTreeWidgetItem* chosen = Child<QTreeWidget>(dialog, QStringLiteral("tvmaterial"))->currentItem();
  // The class clicked in the register must already be the current one in the dialog's own tree.
  // Nothing selects it there, so a wrong one would file the material under another class.
  Expect(chosen != nullptr && chosen->text(0) == class_name, QStringLiteral("the editor's class is not %1").arg(class_name));
  co_await Retype(Child<QLineEdit>(dialog, QStringLiteral("edModel")), name);
  co_await Retype(Child<QLineEdit>(dialog, QStringLiteral("edPrice")), price);
  Shot(dialog);
  co_await ClickButton(dialog, QStringLiteral("btnYES"));
  co_await WaitClosed(dialog);
}

// The price cell of `name` in the register's grid (column 4).
constexpr int kPriceCol = 4;
// Also the name column of the material picker in the composition dialog, where Composition uses
// it.
constexpr int kNameCol = 3;

// A3: classes and materials, the price edits in the grid and their log.
Task<> Materials() {
  QWidget* main = co_await Main();
  co_await ClickButton(main, QStringLiteral("sbmatprice"));
  QWidget* window = co_await WaitWindow(QStringLiteral("TfrmMaterial"));
  co_await AddMaterialClass(window, kConductorClass);
  co_await AddMaterialClass(window, kInsulationClass);
  co_await AddMaterial(window, kConductorClass, kCopper, QStringLiteral("65.5"));
  co_await AddMaterial(window, kInsulationClass, kPvc, QStringLiteral("9.2"));

  // Adding PVC left the insulation class selected, so the conductor class is clicked again to have
  // the grid list 铜.
  co_await ClickTreeItem(Child<QTreeWidget>(window, QStringLiteral("tvmaterial")), kConductorClass);
  platform::GridView* grid = Grid(window, QStringLiteral("advgrid_host"));
  co_await WaitFor([grid] { return FindRow(grid, kNameCol, kCopper) > 0; }, QStringLiteral("铜 in the grid"));
  // Kept for all the edits below, which holds as long as a price edit does not move the row; 铜 is
  // the one material added to this class.
  const int row = Row(grid, kNameCol, kCopper);
  ExpectEq(CellText(grid, kPriceCol, row), QStringLiteral("65.5"), QStringLiteral("铜's price"));
  Shot(window);

  // A negative price is refused: the old one stays, nothing is logged.
  co_await EditCell(grid, kPriceCol, row, QStringLiteral("-3"));
  co_await Settle(100);
  ExpectEq(CellText(grid, kPriceCol, row), QStringLiteral("65.5"), QStringLiteral("铜's price after -3"));
  // The editor takes nothing but the characters of a number.
  co_await ClickCell(grid, kPriceCol, row);
  // Opened by hand because EditCell would finish with Enter, while this check has to look at the
  // text before it is accepted and then drop it.
  co_await Key(grid->Table(), Qt::Key_F2);
  co_await WaitFor([grid] { return grid->EditorOpen(); }, QStringLiteral("the price editor"));
  auto* editor = qobject_cast<QLineEdit*>(CellEditor(grid));
  Expect(editor != nullptr, QStringLiteral("the price editor is no line edit"));
  // Selects the old 65.5 so that the first accepted key replaces it instead of adding to it.
  co_await Key(editor, Qt::Key_A, Qt::ControlModifier);
  co_await Type(editor, QStringLiteral("6x6元,6"));
  // Of the six characters typed, x, 元 and the comma are dropped and the three sixes stay.
  ExpectEq(editor->text(), QStringLiteral("666"), QStringLiteral("the price editor"));
  // Escape discards the 666; had it been accepted, the log checked below would hold an extra row.
  co_await Key(editor, Qt::Key_Escape);
  co_await WaitFor([grid] { return !grid->EditorOpen(); }, QStringLiteral("the price editor to close"));
  ExpectEq(CellText(grid, kPriceCol, row), QStringLiteral("65.5"), QStringLiteral("铜's price after Esc"));

  co_await EditCell(grid, kPriceCol, row, QStringLiteral("66"));
  co_await Settle(100);
  ExpectEq(CellText(grid, kPriceCol, row), QStringLiteral("66"), QStringLiteral("铜's price"));
  // Back to the price the hand calculations use. Together with the edit to 66 this makes exactly
  // the two changes the log must show.
  co_await EditCell(grid, kPriceCol, row, QStringLiteral("65.5"));
  co_await Settle(100);
  ExpectEq(CellText(grid, kPriceCol, row), QStringLiteral("65.5"), QStringLiteral("铜's price"));
  Shot(window);
  // The register stays on top of everything: closed as its title bar's
  // close button does.
  window->close();
  co_await WaitClosed(window);

  co_await ClickButton(main, QStringLiteral("sbchangeprice"));
  QWidget* log = co_await WaitModal(QStringLiteral("TfrmChangePrice"));
  platform::GridView* changes = Grid(log, QStringLiteral("advgrid_host"));
  // Columns are found by their header, so the check survives a change in their order; Col fails
  // the step when one is missing.
  const int name_col = Col(changes, QStringLiteral("材料名称"));
  const int before_col = Col(changes, QStringLiteral("变更前价格"));
  const int after_col = Col(changes, QStringLiteral("变更后价格"));
  const int user_col = Col(changes, QStringLiteral("操作用户"));
  // The count leaves out the header, so the last row is 2 in grid coordinates. Its name is tested
  // too because a grid may hold blank rows, which the count alone would accept. A logged -3 or 666
  // would show up here as a third row.
  Expect(changes->TableModel()->rowCount() == 2 && !CellText(changes, name_col, 2).isEmpty(),
         QStringLiteral("the log holds %1 rows, expected 2").arg(changes->TableModel()->rowCount()));
  const QString newest = QStringList{CellText(changes, name_col, 1), CellText(changes, before_col, 1),
                                     CellText(changes, after_col, 1), CellText(changes, user_col, 1)}.join('|');
  const QString oldest = QStringList{CellText(changes, name_col, 2), CellText(changes, before_col, 2),
                                     CellText(changes, after_col, 2), CellText(changes, user_col, 2)}.join('|');
  // The newest change comes first: row 1 is 66 back to 65.5, row 2 the earlier 65.5 to 66.
  ExpectEq(newest, QStringLiteral("铜|66|65.5|管理员"), QStringLiteral("the newest change"));
  ExpectEq(oldest, QStringLiteral("铜|65.5|66|管理员"), QStringLiteral("the first change"));
  Shot(log);
  co_await ClickButton(log, QStringLiteral("sbexit"));
  co_await WaitClosed(log);
}

platform::GridView* SpecGrid(QWidget* main) { return Grid(main, QStringLiteral("advgrid")); }

// A4: choosing the model asks for its composition; two materials.
Task<> Composition() {
  QWidget* main = co_await Main();
  co_await ClickTreeItem(ProductTree(main), kModel);
  co_await Answer(QStringLiteral("还没有设置型号【YJV-T】的原材料构成，现在进行设置吗？"), QStringLiteral("是"));
  QWidget* dialog = co_await WaitModal(QStringLiteral("TfrmModelStructure"));
  QTreeWidget* picker = Child<QTreeWidget>(dialog, QStringLiteral("tvmaterial"));
  platform::GridView* materials = Grid(dialog, QStringLiteral("advgrid_material_host"));
  platform::GridView* list = Grid(dialog, QStringLiteral("advgrid_host"));
  const QStringList classes = {kConductorClass, kInsulationClass};
  const QStringList names = {kCopper, kPvc};
  // Counts from 1 because the number is also the row where the material must land in the
  // composition list, below the header in row 0; the two name lists are therefore read at picked -
  // 1. With picked = 2 it takes PVC from index 1 and expects it in row 2.
  for (int picked = 1; picked <= 2; ++picked) {
    const QString material = names[picked - 1];
    co_await ClickTreeItem(picker, classes[picked - 1]);
    const auto listed = [materials, material] { return FindRow(materials, kNameCol, material) > 0; };
    // The picker fills according to the class clicked just before, so the double-click must wait
    // until this material is listed.
    co_await WaitFor(listed, QStringLiteral("%1 in the picker").arg(material));
    co_await DoubleClickCell(materials, kNameCol, Row(materials, kNameCol, material));
    const auto chosen = [list, material, picked] { return RowText(list, picked).contains(material); };
    co_await WaitFor(chosen, QStringLiteral("%1 in the composition").arg(material));
  }
  // The order of picking decides the slot: 铜, picked first, gets FBOM1, and PVC gets FBOM2.
  Expect(RowText(list, 1).contains(QStringLiteral("FBOM1")), QStringLiteral("铜's row: %1").arg(RowText(list, 1)));
  Expect(RowText(list, 2).contains(QStringLiteral("FBOM2")), QStringLiteral("PVC's row: %1").arg(RowText(list, 2)));
  Shot(dialog);
  co_await ClickButton(dialog, QStringLiteral("btnSave"));
  co_await Answer(QStringLiteral("型号【YJV-T】的原材料构成保存成功，现在退出此编辑界面吗？"), QStringLiteral("是"));
  co_await WaitClosed(dialog);
  platform::GridView* grid = SpecGrid(main);
  // The grid is laid out anew for the model's materials, so the step waits for the full column
  // count before it looks for the two material headers.
  co_await WaitFor([grid] { return grid->Grid().ColCount() == 13; },
                   QStringLiteral("13 columns in the grid (%1)").arg(Headers(grid)));
  Expect(FindCol(grid, kCopper) > 0 && FindCol(grid, kPvc) > 0,
         QStringLiteral("the grid's columns: %1").arg(Headers(grid)));
  Shot(main);
}

// For names that will be accepted: it waits for the dialog to close, which a refused name
// prevents.
Task<> AddSpec(QWidget* main, QString name) {
  co_await ClickButton(main, QStringLiteral("sbAddGuige"));
  QWidget* dialog = co_await WaitModal(QStringLiteral("TfrmAddGuige"));
  co_await Retype(Child<QLineEdit>(dialog, QStringLiteral("edGuige")), name);
  Shot(dialog);
  co_await ClickButton(dialog, QStringLiteral("btnYES"));
  co_await WaitClosed(dialog);
}

// Returns the text untrimmed, since the checks below compare line breaks and padding as well.
QString Memo(QWidget* main, const QString& name) {
  return Child<QPlainTextEdit>(main, name)->toPlainText();
}

// What the panels show after a click on a row.
struct ShownCost {
  QString price;
  QStringList details;
  QString weight;
};

// A5: two specifications, a refused duplicate, the norms and costs typed
// into the grid, the prices of a click and of the batch command.
Task<> Specifications() {
  QWidget* main = co_await Main();
  platform::GridView* grid = SpecGrid(main);
  co_await AddSpec(main, kSpecSmall);
  co_await AddSpec(main, kSpecLarge);
  // Done step by step instead of through AddSpec, because the duplicate name leaves the dialog
  // open behind the message box and it has to be cancelled.
  co_await ClickButton(main, QStringLiteral("sbAddGuige"));
  QWidget* dialog = co_await WaitModal(QStringLiteral("TfrmAddGuige"));
  co_await Retype(Child<QLineEdit>(dialog, QStringLiteral("edGuige")), kSpecSmall);
  co_await ClickButton(dialog, QStringLiteral("btnYES"));
  co_await Answer(QStringLiteral("【规格】已经使用，请重新输入！"), QStringLiteral("确定"));
  Expect(dialog->isVisible(), QStringLiteral("the specification dialog closed after the refusal"));
  co_await ClickButton(dialog, QStringLiteral("btnNO"));
  co_await WaitClosed(dialog);

  const int spec_col = 4;
  // Both row numbers are used to the end of the step, so neither the edits nor the batch command
  // may reorder the rows.
  const int small = Row(grid, spec_col, kSpecSmall);
  const int large = Row(grid, spec_col, kSpecLarge);
  // More than two rows are accepted if the third is blank, as the grid may carry empty rows; a
  // duplicate that got in would fill it.
  Expect(grid->TableModel()->rowCount() == 2 || CellText(grid, 1, 3).isEmpty(),
         QStringLiteral("the grid holds more than two specifications"));
  const int copper = Col(grid, kCopper);
  const int pvc = Col(grid, kPvc);
  const int fixed = Col(grid, QStringLiteral("固定成本"));
  const int fee = Col(grid, QStringLiteral("加工费(%)"));
  const int profit = Col(grid, QStringLiteral("利润(%)"));
  const int cols = grid->Grid().ColCount();
  // Counted from the right-hand end, because the material columns in the middle vary with the
  // model: 13 columns put the weight at 10 and the cost at 11.
  const int weight = cols - 3;
  const int cost = cols - 2;
  const struct {
    int row;
    const char* copper;
    const char* pvc;
    const char* fixed;
    const char* fee;
    const char* profit;
  } norms[] = {{small, "72", "45", "120", "8", "15"}, {large, "620", "160", "200", "10", "11"}};
  for (const auto& line : norms) {
    const std::pair<int, const char*> cells[] = {
        {copper, line.copper}, {pvc, line.pvc}, {fixed, line.fixed}, {fee, line.fee}, {profit, line.profit}};
    for (const auto& [col, text] : cells) {
      const QString value = QString::fromLatin1(text);
      co_await EditCell(grid, col, line.row, value);
      // Each cell is read back at once, so a value that did not take fails under its own header
      // and specification instead of as a wrong price later.
      ExpectEq(CellText(grid, col, line.row).trimmed(), value,
               QStringLiteral("the cell %1 of %2").arg(CellText(grid, col, 0), CellText(grid, spec_col, line.row)));
    }
  }

  // The batch command writes both prices.
  co_await RightClick(grid->Table()->viewport(), grid->Table()->visualRect(grid->TableModel()->IndexOf(spec_col, small)).center());
  auto* popup = Child<QMenu>(main, QStringLiteral("AdvPopupMenu"));
  co_await ChoosePopupItem(popup, QStringLiteral("5、批量计算表格中的产品成本"));
  // The menu must be gone before the grid is clicked again, since an open popup would take the
  // next click for itself.
  co_await WaitFor([popup] { return !popup->isVisible(); }, QStringLiteral("the popup menu to close"));
  co_await Settle(100);
  ExpectEq(CellText(grid, cost, small).trimmed(), QStringLiteral("6.49"), QStringLiteral("the cost of 3×2.5"));
  // The right click was on the 3×2.5 row, so a price in this row shows that the command worked on
  // the whole table.
  ExpectEq(CellText(grid, cost, large).trimmed(), QStringLiteral("51.58"), QStringLiteral("the cost of 4×16"));

  // A click on each row: the price, its four parts and the weight.
  const struct {
    int row;
    const char* price;
    // In the panel's order: material, fixed cost, processing fee, profit, which is A, D, B, C of
    // the figures above. The rounded parts still add up: 5.13 + 0.12 + 0.41 + 0.83 = 6.49.
    const char* parts[4];
    const char* weight;
  } shown[] = {{small, "6.49", {"5.13", "0.12", "0.41", "0.83"}, "117"},
               {large, "51.58", {"42.08", "0.20", "4.21", "5.09"}, "780"}};
  for (const auto& expected : shown) {
    co_await ClickSpecRow(grid, expected.row);
    const QString spec = CellText(grid, spec_col, expected.row);
    ExpectEq(Memo(main, QStringLiteral("lModelPrice")), QStringLiteral("\n") + QString::fromLatin1(expected.price),
             QStringLiteral("lModelPrice for %1").arg(spec));
    // The empty first entry gives the leading line break that the panel's text has; the spaces
    // inside the labels are part of the exact comparison.
    const QString details = QStringList{QString(), QStringLiteral("其中: "),
                                        QStringLiteral("1.材料成本    ") + QString::fromLatin1(expected.parts[0]),
                                        QStringLiteral("2.固定成本    ") + QString::fromLatin1(expected.parts[1]),
                                        QStringLiteral("3.加  工  费    ") + QString::fromLatin1(expected.parts[2]),
                                        QStringLiteral("4.利        润    ") + QString::fromLatin1(expected.parts[3])}
                                .join(QLatin1Char('\n'));
    ExpectEq(Memo(main, QStringLiteral("lDetailPrice")), details, QStringLiteral("lDetailPrice for %1").arg(spec));
    ExpectEq(CellText(grid, weight, expected.row).trimmed(), QString::fromLatin1(expected.weight),
             QStringLiteral("the weight of %1").arg(spec));
    // Reads the cost again after the click, which must agree with what the batch command wrote.
    ExpectEq(CellText(grid, cost, expected.row).trimmed(), QString::fromLatin1(expected.price),
             QStringLiteral("the cost of %1").arg(spec));
  }
  Shot(main);
}

}  // namespace phase_a_catalogue

std::vector<Step> PhaseACatalogueSteps() {
  return {
      {"catalogue", phase_a_catalogue::Catalogue},
      {"materials", phase_a_catalogue::Materials},
      {"composition", phase_a_catalogue::Composition},
      {"specifications", phase_a_catalogue::Specifications},
  };
}

}  // namespace e2e
