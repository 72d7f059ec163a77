// Phase B, the next morning: everything the day stored, seen through the
// windows again after a fresh start (the catalogue and its specifications,
// the materials and their price log, the customer, the quote).
//
// The figures are the day's (worked out by hand in phase_a_catalogue.cpp and
// phase_a_quote.cpp): 3×2.5 at "6.49", 4×16 at "51.58"; the quote's lines and
// its sums 16806.00 and 16816.00.
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "tests/e2e/driver/phase_a_data.h"
#include "tests/e2e/driver/phases.h"
#include "tests/e2e/driver/quote_history.h"

namespace e2e {

namespace phase_b_data {

Task<QWidget*> Main() { co_return co_await WaitWindow(QStringLiteral("TfrmMain")); }

// The specification grid's columns.
constexpr int kSpecCol = 4;

// The rows of the grid that hold a specification, in their order.
QStringList SpecsShown(platform::GridView* grid) {
  QStringList specs;
  for (int row = 1; row <= grid->TableModel()->rowCount(); ++row) {
    const QString spec = CellText(grid, kSpecCol, row).trimmed();
    if (!spec.isEmpty()) specs << spec;
  }
  return specs;
}

// B2: the tree, the model's four specifications with their norms and
// costs, the price of a click.
Task<> Catalogue() {
  QWidget* main = co_await Main();
  auto* tree = Child<QTreeWidget>(main, QStringLiteral("tvproduct"));
  co_await WaitFor([tree] { return FindTreeItem(tree, kClass) != nullptr; }, QStringLiteral("the class in the tree"));
  co_await ClickTreeItem(tree, kClass);
  co_await WaitFor([tree] { return FindTreeItem(tree, kModel) != nullptr; }, QStringLiteral("the model in the tree"));
  QTreeWidgetItem* model = FindTreeItem(tree, kModel);
  Expect(model->parent() != nullptr && model->parent()->text(0) == kClass,
         QStringLiteral("the model is not under its class"));
  // The tree starts closed; its button opens every class.
  ExpectEq(LabelText(main, QStringLiteral("sbtvce")), QStringLiteral("展开"), QStringLiteral("the tree's button"));
  co_await ClickButton(main, QStringLiteral("sbtvce"));
  co_await WaitFor([model] { return model->parent()->isExpanded(); }, QStringLiteral("the class to open"));
  ExpectEq(LabelText(main, QStringLiteral("sbtvce")), QStringLiteral("收起"), QStringLiteral("the tree's button"));
  // The composition was set yesterday: the click asks nothing.
  co_await ClickTreeItem(tree, kModel);
  platform::GridView* grid = Grid(main, QStringLiteral("advgrid"));
  co_await WaitFor([grid] { return SpecsShown(grid).size() == 4; },
                   QStringLiteral("four specifications in the grid (%1)").arg(SpecsShown(grid).join(',')));
  Expect(QApplication::activeModalWidget() == nullptr,
         QStringLiteral("the model's click opened %1").arg(FormName(QApplication::activeModalWidget())));
  Expect(grid->Grid().ColCount() == 13, QStringLiteral("the grid's columns: %1").arg(Headers(grid)));

  const int copper = Col(grid, kCopper);
  const int pvc = Col(grid, kPvc);
  const int fixed = Col(grid, QStringLiteral("固定成本"));
  const int fee = Col(grid, QStringLiteral("加工费(%)"));
  const int profit = Col(grid, QStringLiteral("利润(%)"));
  const struct {
    QString spec;
    QString cells;  // 铜|PVC|固定成本|加工费|利润
  } norms[] = {
      {kSpecSmall, QStringLiteral("72|45|120|8|15")},
      {kSpecLarge, QStringLiteral("620|160|200|10|11")},
      {QStringLiteral("3×4"), QStringLiteral("115|52")},
      {QStringLiteral("3×6"), QStringLiteral("172|60")},
  };
  for (const auto& line : norms) {
    const int row = Row(grid, kSpecCol, line.spec);
    QStringList cells;
    for (int col : {copper, pvc, fixed, fee, profit}) cells << CellText(grid, col, row).trimmed();
    // The imported rows carry norms only.
    const QString shown = cells.mid(0, line.cells.count(QLatin1Char('|')) + 1).join(QLatin1Char('|'));
    ExpectEq(shown, line.cells, QStringLiteral("the norms and costs of %1").arg(line.spec));
  }

  const int weight = grid->Grid().ColCount() - 3;
  const struct {
    QString spec;
    const char* price;
    const char* weight;
  } clicked[] = {{kSpecSmall, "6.49", "117"}, {kSpecLarge, "51.58", "780"}};
  auto* price = Child<QPlainTextEdit>(main, QStringLiteral("lModelPrice"));
  for (const auto& line : clicked) {
    // On the read-only weight: a click on a selected editable cell opens
    // its editor.
    co_await ClickCell(grid, weight, Row(grid, kSpecCol, line.spec));
    const QString expected = QStringLiteral("\n") + QString::fromLatin1(line.price);
    const auto shown = [price, expected] { return price->toPlainText() == expected; };
    try {
      co_await WaitFor(shown, QStringLiteral("the price %1 of %2").arg(Q(expected), line.spec));
    } catch (const StepFailure&) {
      // What the panel shows once the wait is over, on one line.
      const auto one_line = [](QString text) { return text.replace(QLatin1Char('\n'), QStringLiteral("\\n")); };
      ExpectEq(one_line(price->toPlainText()), one_line(expected), QStringLiteral("lModelPrice for %1").arg(line.spec));
      throw;
    }
    ExpectEq(CellText(grid, weight, Row(grid, kSpecCol, line.spec)).trimmed(), QString::fromLatin1(line.weight),
             QStringLiteral("the weight of %1").arg(line.spec));
  }
  Shot(main);
}

// The material register's grid columns.
constexpr int kNameCol = 3;
constexpr int kPriceCol = 4;

// B3: the materials at their prices, the two changes of yesterday's log.
Task<> Materials() {
  QWidget* main = co_await Main();
  co_await ClickButton(main, QStringLiteral("sbmatprice"));
  QWidget* window = co_await WaitWindow(QStringLiteral("TfrmMaterial"));
  auto* tree = Child<QTreeWidget>(window, QStringLiteral("tvmaterial"));
  platform::GridView* grid = Grid(window, QStringLiteral("advgrid_host"));
  const struct {
    QString material_class;
    QString material;
    const char* price;
  } materials[] = {{kConductorClass, kCopper, "65.5"}, {kInsulationClass, kPvc, "9.2"}};
  for (const auto& line : materials) {
    const QString material_class = line.material_class;
    const auto in_tree = [tree, material_class] { return FindTreeItem(tree, material_class) != nullptr; };
    co_await WaitFor(in_tree, QStringLiteral("the class %1 in the tree").arg(material_class));
    co_await ClickTreeItem(tree, material_class);
    const QString material = line.material;
    const auto listed = [grid, material] { return FindRow(grid, kNameCol, material) > 0; };
    co_await WaitFor(listed, QStringLiteral("%1 in the grid").arg(material));
    ExpectEq(CellText(grid, kPriceCol, Row(grid, kNameCol, material)).trimmed(), QString::fromLatin1(line.price),
             QStringLiteral("the price of %1").arg(material));
    Expect(FilledRows(grid).size() == 1,
           QStringLiteral("the class %1 lists %2").arg(material_class, FilledRows(grid).join(QStringLiteral("; "))));
  }
  Shot(window);
  window->close();
  co_await WaitClosed(window);

  co_await ClickButton(main, QStringLiteral("sbchangeprice"));
  QWidget* log = co_await WaitModal(QStringLiteral("TfrmChangePrice"));
  platform::GridView* changes = Grid(log, QStringLiteral("advgrid_host"));
  const int name_col = Col(changes, QStringLiteral("材料名称"));
  const int before_col = Col(changes, QStringLiteral("变更前价格"));
  const int after_col = Col(changes, QStringLiteral("变更后价格"));
  QStringList shown;
  for (int row = 1; row <= changes->TableModel()->rowCount(); ++row) {
    if (CellText(changes, name_col, row).trimmed().isEmpty()) continue;
    shown << QStringList{CellText(changes, name_col, row), CellText(changes, before_col, row),
                         CellText(changes, after_col, row)}.join(QLatin1Char('|'));
  }
  // Newest first.
  ExpectEq(shown.join(QStringLiteral("; ")), QStringLiteral("铜|66|65.5; 铜|65.5|66"), QStringLiteral("the price log"));
  Shot(log);
  co_await ClickButton(log, QStringLiteral("sbexit"));
  co_await WaitClosed(log);
}

// B4: the customer with the quote and the dashes in its name.
Task<> Customer() {
  QWidget* main = co_await Main();
  co_await ChooseMenu(main, QStringLiteral("工具"), QStringLiteral("客户资料"));
  QWidget* reg = co_await WaitModal(QStringLiteral("TfrmCustomer"));
  auto* tree = Child<QTreeWidget>(reg, QStringLiteral("tvcustomer"));
  co_await WaitFor([tree] { return FindTreeItem(tree, kCustomerClass) != nullptr; },
                   QStringLiteral("the class %1 in the tree").arg(kCustomerClass));
  co_await ClickTreeItem(tree, kCustomerClass);
  platform::GridView* grid = Grid(reg, QStringLiteral("advgrid_host"));
  const auto listed = [grid] { return !FilledRows(grid).isEmpty(); };
  co_await WaitFor(listed, QStringLiteral("the customers of %1").arg(kCustomerClass));
  const QStringList rows = FilledRows(grid);
  Expect(rows.size() == 1, QStringLiteral("the register lists %1").arg(rows.join(QStringLiteral("; "))));
  const QStringList cells = rows.front().split(QLatin1Char('|'));
  for (const QString& value : {kCustomer, kPhone, kFax}) {
    Expect(cells.contains(value), QStringLiteral("the customer's row lacks %1: %2").arg(Q(value), rows.front()));
  }
  Shot(reg);
  reg->close();
  co_await WaitClosed(reg);
}

// B5: yesterday's quote among today's in the history, reopened. Nothing
// is being edited this morning: the double-click asks nothing.
Task<> History() {
  QWidget* quote = co_await SearchTodaysQuotes(co_await Main());
  co_await ReopenFirstQuote(quote, /*editing=*/false);
}

}  // namespace phase_b_data

std::vector<Step> PhaseBDataSteps() {
  return {
      {"catalogue and specifications", phase_b_data::Catalogue},
      {"materials and price log", phase_b_data::Materials},
      {"customer", phase_b_data::Customer},
      {"quote in the history", phase_b_data::History},
  };
}

}  // namespace e2e
