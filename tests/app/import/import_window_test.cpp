// The import window over its form: captions, the controls following the
// form's state, the hourglass put back after a failed load, and the main
// window's command showing the form for a model.
#include "app/ui/import/import_window.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QBrush>
#include <QScrollBar>
#include <QTableView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/ui/qt/grid_view.h"
#include "platform/ui/qt/qt_text.h"
#include "tests/app/import/import_fixture.h"
#include "tests/app/ui/qt_test_support.h"
#include "ui_import.h"

namespace app {
namespace import_window_test {

using import_fixture::ImportTest;
using import_fixture::WriteWorkbook;
using platform::ToUtf8;

// Works the Qt import window through its real widgets and compares them with the form behind it.
// Clicks pass from a button to the form, and the form's state comes back as enabled buttons, texts
// and header colours. Most tests build the window themselves and need not show it. The two for the
// main window's command cannot, because the command opens the window modally and returns only when
// it is closed; they queue a timer first, which finds the open window, uses it and closes it.
class ImportWindow : public ImportTest {};

TEST_F(ImportWindow, CaptionsAndStartingState) {
  TfrmImportWindow window(prompts_);
  Ui::TfrmImport& ui = window.Widgets();
  // The model's name is set before FormShow, after which the label pMODEL must show it.
  window.Form().ModelName = "YJV";
  window.FormShow();
  EXPECT_EQ(ToUtf8(window.windowTitle()), "导入电缆规格和材料定额");
  EXPECT_EQ(ToUtf8(ui.sbselectexcel->text()), "选择EXCEL文件");
  EXPECT_EQ(ToUtf8(ui.lblSheet->text()), "工作表:");
  EXPECT_EQ(ToUtf8(ui.btnImportToAdvGrid->text()), "导入到表格");
  EXPECT_EQ(ToUtf8(ui.btnImportToDataBase->text()), "数据导入");
  EXPECT_EQ(ToUtf8(ui.lblModel->text()), "  当前型号:");
  EXPECT_EQ(ToUtf8(ui.lblDecimals->text()), "导入时,定额数据保留小数位数:");
  EXPECT_EQ(ToUtf8(ui.sbdeleterow->text()), "删除选中行");
  EXPECT_EQ(ToUtf8(ui.sbdeletecol->text()), "删除选中列");
  EXPECT_EQ(ToUtf8(ui.sbguding->text()), "匹配原材料");
  EXPECT_EQ(ToUtf8(ui.pMODEL->text()), "YJV");
  EXPECT_EQ(ui.edxiaoshuweishu->value(), 2);
  EXPECT_EQ(ui.edxiaoshuweishu->minimum(), 0);
  EXPECT_EQ(ui.edxiaoshuweishu->maximum(), 9);
  // Loading is offered from the start, whereas the database button waits for a loaded sheet.
  EXPECT_TRUE(ui.btnImportToAdvGrid->isEnabled());
  EXPECT_FALSE(ui.btnImportToDataBase->isEnabled());
  // The window has not been shown, so isVisible would be false for any of its widgets. isHidden
  // tells whether this one was hidden on purpose.
  EXPECT_TRUE(window.PB()->isHidden());
}

TEST_F(ImportWindow, ControlsFollowTheFormAndTheCursorComesBack) {
  const std::string book = PathOf("book.xls");
  WriteWorkbook(book, {{"", "铜"}, {"3×10", "1"}}, "定额");
  TfrmImportWindow window(prompts_);
  Ui::TfrmImport& ui = window.Widgets();
  prompts_.QueueFileName(book);
  ui.sbselectexcel->click();
  EXPECT_EQ(ToUtf8(ui.edexcelname->text()), book);
  ASSERT_EQ(ui.cbsheetname->count(), 1);
  EXPECT_EQ(ToUtf8(ui.cbsheetname->currentText()), "定额");
  ui.btnImportToAdvGrid->click();
  EXPECT_TRUE(ui.btnImportToDataBase->isEnabled());
  // Row 1 holds the material names, so the first specification is in row 2.
  EXPECT_EQ(window.Form().advgrid.Cell(1, 2), "3×10");
  // Null means that no override cursor is left on the application's stack, so each hourglass set
  // during the load was taken off again.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Changing the spin box alone must reach the form, with no button pressed.
  ui.edxiaoshuweishu->setValue(4);
  EXPECT_EQ(window.Form().edxiaoshuweishu, 4);

  // The workbook gone: the box, the cursor back, "数据导入" off.
  std::filesystem::remove(book);
  prompts_.Reset();
  ui.btnImportToAdvGrid->click();
  EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{std::string(TfrmImport::kLoadFailed)}));
  // The failed load has to restore the cursor as well, or the hourglass would stay over the whole
  // application.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(ui.btnImportToDataBase->isEnabled());
  EXPECT_TRUE(ui.btnImportToAdvGrid->isEnabled());
}

TEST_F(ImportWindow, MarksShowInTheHeaders) {
  TfrmImportWindow window(prompts_);
  TfrmImport& form = window.Form();
  form.ModelID = "10";
  form.ModelName = "YJV";
  window.FormShow();
  // The cells go in without tidying, so the empty first row takes the header's place, the names
  // land in row 1 and 3×2.5 in row 2.
  FillImportGrid(form.advgrid, import_fixture::CellsOf({{}, {"", "", "铜", "不存在"}, {"", "3×2.5", "1", "2"}}));
  form.btnImportToDataBaseClick();
  QAbstractItemModel* model = window.GridView().Table()->model();
  // The row of 3×2.5 (which the model has) and the column of 不存在.
  EXPECT_EQ(model->headerData(1, Qt::Vertical, Qt::ForegroundRole).value<QBrush>().color(),
            platform::ToQColor(TfrmImport::kRowMark));
  // The table's headers show grid row 0 and column 0, so its sections count from the cell after
  // them: grid column 3 is section 2, just as grid row 2 is section 1 above.
  EXPECT_EQ(model->headerData(2, Qt::Horizontal, Qt::ForegroundRole).value<QBrush>().color(),
            platform::ToQColor(TfrmImport::kColumnMark));
  // The column of 铜, a known material, must not carry the mark.
  EXPECT_FALSE(model->headerData(1, Qt::Horizontal, Qt::ForegroundRole).value<QBrush>().color() ==
               platform::ToQColor(TfrmImport::kColumnMark));
}

TEST_F(ImportWindow, TheMainWindowsCommandShowsTheFormForTheModel) {
  TBases model;
  model.ID = 10;
  model.ParentID = 1;
  model.Name = "YJV";
  std::string shown_model;
  std::string shown_caption;
  // Close the modal window as soon as it is up, noting what it shows.
  QTimer::singleShot(0, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* window = qobject_cast<TfrmImportWindow*>(widget);
      // The application may have other top-level widgets, so only a visible import window is
      // taken.
      if (window == nullptr || !window->isVisible()) continue;
      shown_model = window->Form().ModelID;
      shown_caption = ToUtf8(window->Widgets().pMODEL->text());
      // Closing the window ends its modal loop and lets the command return. The texts are copied
      // out before that, while the window is still open.
      window->reject();
    }
  });
  MakeImportSpecs(nullptr, prompts_)(model);
  EXPECT_EQ(shown_model, "10");
  EXPECT_EQ(shown_caption, "YJV");
}

// The main window's command reports whether the window's imports wrote
// rows, so that the main window reads its grid again only then.
TEST_F(ImportWindow, TheMainWindowsCommandSaysWhetherRowsWereWritten) {
  const std::string fresh = PathOf("fresh.xls");
  WriteWorkbook(fresh, {{"", "铜"}, {"3×10", "1"}}, "定额");
  // The model already has 3×2.5, so this book is refused, while 3×10 in the other one is new to
  // it.
  const std::string known = PathOf("known.xls");
  WriteWorkbook(known, {{"", "铜"}, {"3×2.5", "1"}}, "定额");
  TBases model;
  model.ID = 10;
  model.ParentID = 1;
  model.Name = "YJV";
  struct Case {
    const char* name;
    std::vector<std::string> books;  // imported one after the other
    bool wrote;
  };
  const Case cases[] = {
      {"closed at once", {}, false},
      {"refused", {known}, false},
      {"written, then refused", {fresh, known}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes out what an earlier import may have written, so that 3×10 is new again when fresh.xls
    // is imported.
    Exec("delete from lxConsume where FGuige='3×10'");
    QTimer::singleShot(0, [&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<TfrmImportWindow*>(widget);
        if (window == nullptr || !window->isVisible()) continue;
        for (const std::string& book : c.books) {
          // Each book needs its own queued name just before the click that opens the dialog. The
          // three clicks then go through choosing, loading and importing in the order a user
          // would.
          prompts_.QueueFileName(book);
          window->Widgets().sbselectexcel->click();
          window->Widgets().btnImportToAdvGrid->click();
          window->Widgets().btnImportToDataBase->click();
        }
        window->reject();
      }
    });
    // The third case shows that the answer covers the window's whole life: the refused second
    // import does not undo the true earned by the first.
    EXPECT_EQ(MakeImportSpecs(nullptr, prompts_)(model), c.wrote);
  }
}

// A sheet loaded into the window the user already sees: the grid starts at
// its left edge and every column is wide enough for its texts.
TEST_F(ImportWindow, ASheetLoadedIntoTheShownWindowFitsAndStartsAtTheLeft) {
  const std::string book = PathOf("shown.xls");
  WriteWorkbook(book, {{"", "铜", "PVC"}, {"3×4", "115", "52"}, {"3×6", "172", "60"}}, "规格和定额");
  TfrmImportWindow window(prompts_);
  Ui::TfrmImport& ui = window.Widgets();
  window.Form().ModelName = "YJV-T";
  window.FormShow();
  window.resize(960, 660);
  window.show();
  // Lets Qt lay out and paint the window before the sheet arrives, so the load meets a table that
  // already has its size on screen.
  QApplication::processEvents();
  prompts_.QueueFileName(book);
  ui.sbselectexcel->click();
  ui.btnImportToAdvGrid->click();
  // Layout and scrolling that the load has queued must be finished before positions are read.
  QApplication::processEvents();
  QTableView* table = window.GridView().Table();
  EXPECT_EQ(table->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(table->columnViewportPosition(0), 0);
  QFontMetrics metrics(table->font());
  // Table column 0 is grid column 1, the specifications. The width is measured in the table's own
  // font, so the check does not depend on which font is installed.
  EXPECT_GE(table->columnWidth(0), metrics.horizontalAdvance(QString::fromUtf8("3×4")));
}

}  // namespace import_window_test
}  // namespace app
