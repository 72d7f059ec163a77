// Phase A, the files: the grid exported to .xls, specifications imported
// from a workbook.
#include <QComboBox>
#include <QFile>
#include <QTreeWidget>

#include "platform/xls/xls_reader.h"
#include "platform/xls/xls_table.h"
#include "platform/xls/xls_writer.h"
#include "tests/e2e/driver/phase_a_data.h"
#include "tests/e2e/driver/phases.h"

namespace e2e {

namespace phase_a_files {

// Takes the program's workbook handling through a round trip in the artifacts folder, using the
// platform's own xls reader and writer for the other side. Export has the program write the main
// grid and reads that file back; Import writes a workbook, has the dialog refuse a text file
// first, then loads the real one and follows its rows into the main grid. Import counts on the
// grid already holding the two specifications of phase_a_data.h, because it checks for exactly
// four at the end.
QString Artifact(const QString& name) { return QDir(Run().artifacts).filePath(name); }

// A10: "导出EXCEL" of the main grid, read back.
Task<> Export() {
  QWidget* main = co_await WaitWindow(QStringLiteral("TfrmMain"));
  const QString path = Artifact(QStringLiteral("grid.xls"));
  co_await ClickButton(main, QStringLiteral("sbexcel"));
  co_await AnswerFileDialog(path);
  // The request to open the file is taken as the sign that the export is done; the reader starts
  // after it.
  const auto opened = [path] { return Run().opened_urls.contains(path); };
  co_await WaitFor(opened, QStringLiteral("the program to open %1").arg(path));
  platform::XlsReader reader(path.toStdString());
  const std::vector<std::string>& sheets = reader.SheetNames();
  // An empty list is one of the failing cases, and front() is undefined on it, so the message
  // needs its own guard.
  Expect(sheets.size() == 1 && sheets.front() == "定额消耗",
         QStringLiteral("the workbook's sheets: %1").arg(QString::fromStdString(sheets.empty() ? "" : sheets.front())));
  reader.SelectSheet(0);
  // The sheet as text rows, to find the captions and the norms in.
  QStringList rows;
  for (uint32_t row = 0; row < reader.RowCount(); ++row) {
    QStringList cells;
    for (uint32_t col = 0; col < reader.ColumnCount(); ++col) {
      cells << QString::fromStdString(reader.Cell(row, col).text);
    }
    rows << cells.join(QLatin1Char('|'));
  }
  const QString sheet = rows.join(QLatin1Char('\n'));
  // Captions must match a whole cell, not part of one. value(0) yields an empty string for a sheet
  // without rows, so that case ends as a missing caption instead of an out-of-range access.
  for (const QString& caption : {QStringLiteral("规格"), QStringLiteral("固定成本"), kCopper, kPvc}) {
    Expect(rows.value(0).split(QLatin1Char('|')).contains(caption),
           QStringLiteral("the sheet's first row lacks %1: %2").arg(caption, rows.value(0)));
  }
  const struct {
    QString spec;
    QStringList values;
  } expected[] = {{kSpecSmall, {QStringLiteral("72"), QStringLiteral("45"), QStringLiteral("120")}},
                  {kSpecLarge, {QStringLiteral("620"), QStringLiteral("160"), QStringLiteral("200")}}};
  for (const auto& line : expected) {
    bool found = false;
    // There is no break after a hit: if a specification appears in several rows, each of them must
    // hold its values. The values may stand in any column, so 3×2.5 needs cells reading exactly
    // 72, 45 and 120 somewhere in its row.
    for (const QString& row : rows) {
      const QStringList cells = row.split(QLatin1Char('|'));
      if (!cells.contains(line.spec)) continue;
      found = true;
      for (const QString& value : line.values) {
        Expect(cells.contains(value), QStringLiteral("the row of %1 lacks %2: %3").arg(line.spec, value, row));
      }
    }
    Expect(found, QStringLiteral("the sheet has no row %1:\n%2").arg(line.spec, sheet));
  }
}

// The workbook to import: two specifications of YJV-T below an empty first
// row and column, the material names above their norms.
void WriteImportWorkbook(const QString& path) {
  platform::XlsTable table(4, 4);
  table.sheet_name = "规格和定额";
  const char* cells[4][4] = {
      {"", "", "", ""},
      {"", "", "铜", "PVC"},
      {"", "3×4", "115", "52"},
      {"", "3×6", "172", "60"},
  };
  for (int row = 0; row < 4; ++row) {
    // At takes the column first, the array the row first: "115" is cells[2][2], but "52" is
    // cells[2][3] and goes to At(3, 2).
    for (int col = 0; col < 4; ++col) table.At(col, row).text = cells[row][col];
  }
  platform::WriteXls(path.toStdString(), table);
}

// The path is taken by value because a coroutine keeps its own copy across suspensions, where a
// reference to a caller's temporary could dangle.
Task<> ChooseWorkbook(QWidget* dialog, QString path) {
  co_await ClickButton(dialog, QStringLiteral("sbselectexcel"));
  co_await AnswerFileDialog(path);
}

// A11: a text file refused as a workbook, then the workbook imported.
Task<> Import() {
  QWidget* main = co_await WaitWindow(QStringLiteral("TfrmMain"));
  const QString bad = Artifact(QStringLiteral("bad.xls"));
  {
    // Leaving this block closes the file, which flushes the text to disk before the dialog is
    // asked to load it.
    QFile text(bad);
    Expect(text.open(QIODevice::WriteOnly), QStringLiteral("cannot write %1").arg(bad));
    text.write("规格,铜,PVC\n3x4,115,52\n");
  }
  const QString good = Artifact(QStringLiteral("import.xls"));
  WriteImportWorkbook(good);

  // The model has to be selected before the import is opened; the dialog's label is checked
  // against it below.
  co_await ClickTreeItem(Child<QTreeWidget>(main, QStringLiteral("tvproduct")), kModel);
  co_await ClickButton(main, QStringLiteral("sbImport"));
  QWidget* dialog = co_await WaitModal(QStringLiteral("TfrmImport"));
  ExpectEq(LabelText(dialog, QStringLiteral("pMODEL")).trimmed(), kModel, QStringLiteral("the import's model"));
  Shot(dialog);
  co_await ChooseWorkbook(dialog, bad);
  co_await Answer(QStringLiteral("导入过程发生错误，请检查EXCEL文件是否已被删除。"), QStringLiteral("确定"));
  // The dialog stays open after the refusal and is used again, so the failed load must leave no
  // sheet to choose and nothing to import.
  Expect(Child<QComboBox>(dialog, QStringLiteral("cbsheetname"))->count() == 0,
         QStringLiteral("a text file gave sheets"));
  Expect(!Child<QWidget>(dialog, QStringLiteral("btnImportToDataBase"))->isEnabled(),
         QStringLiteral("数据导入 is enabled after a failed load"));

  co_await ChooseWorkbook(dialog, good);
  auto* sheets = Child<QComboBox>(dialog, QStringLiteral("cbsheetname"));
  // The list was empty after the text file, so a count of 1 can come only from the good workbook.
  co_await WaitFor([sheets] { return sheets->count() == 1; }, QStringLiteral("the workbook's sheet in the list"));
  ExpectEq(sheets->currentText(), QStringLiteral("规格和定额"), QStringLiteral("the sheet"));
  co_await ClickButton(dialog, QStringLiteral("btnImportToAdvGrid"));
  platform::GridView* grid = Grid(dialog, QStringLiteral("advgridPanel"));
  // Cells are addressed column first, then row. This is the last specification of the workbook, in
  // column 1 of row 3.
  co_await WaitFor([grid] { return CellText(grid, 1, 3) == QStringLiteral("3×6"); },
                   QStringLiteral("the sheet in the grid"));
  // Tidied: materials in row 1, specifications in column 1.
  ExpectEq(RowText(grid, 1), QStringLiteral("|铜|PVC"), QStringLiteral("row 1"));
  ExpectEq(RowText(grid, 2), QStringLiteral("3×4|115|52"), QStringLiteral("row 2"));
  ExpectEq(RowText(grid, 3), QStringLiteral("3×6|172|60"), QStringLiteral("row 3"));
  // The view lays its columns out on its next turn: shoot what the user sees.
  co_await Settle(200);
  Shot(dialog);
  co_await ClickButton(dialog, QStringLiteral("btnImportToDataBase"));
  co_await Answer(QStringLiteral("在型号【YJV-T】下成功导入了【2】个规格。"), QStringLiteral("确定"));
  dialog->close();
  co_await WaitClosed(dialog);

  // The grid shows the imported rows at once, without another click on the model.
  platform::GridView* specs = Grid(main, QStringLiteral("advgrid"));
  // A hit must lie below row 0, and column 4 is where the main grid keeps the specification.
  co_await WaitFor([specs] { return FindRow(specs, 4, QStringLiteral("3×6")) > 0; },
                   QStringLiteral("the imported specifications in the grid"));
  for (const QString& spec : {kSpecSmall, kSpecLarge, QStringLiteral("3×4"), QStringLiteral("3×6")}) {
    Expect(FindRow(specs, 4, spec) > 0, QStringLiteral("the grid lacks %1").arg(spec));
  }
  // Two specifications from before plus two imported fill rows 1 to 4. Text in row 5 would mean an
  // import that added a row too many, such as a duplicate.
  Expect(CellText(specs, 4, 5).isEmpty(), QStringLiteral("the grid holds more than four rows"));
  // The column is looked up by its material caption, not by a fixed index. The 172 is what the
  // workbook holds under 铜 for 3×6, so a norm stored under the wrong material shows up here.
  const int copper = Col(specs, kCopper);
  ExpectEq(CellText(specs, copper, Row(specs, 4, QStringLiteral("3×6"))).trimmed(), QStringLiteral("172"),
           QStringLiteral("铜 of 3×6"));
  Shot(main);
}

}  // namespace phase_a_files

std::vector<Step> PhaseAFileSteps() {
  return {
      {"export", phase_a_files::Export},
      {"import", phase_a_files::Import},
  };
}

}  // namespace e2e
