// The modal preview is fed by the renderer; the print dialog, cancelled,
// prints nothing. Offscreen, with a timer playing the user.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTimer>
#include <memory>

#include "platform/report/qt/report_output.h"

namespace platform {
namespace report_preview_test {

class ReportPreview : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "platform_report_tests";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  static ReportTemplate Template() {
    return ReportTemplate::FromJson(R"json({"format": "quote-report", "version": 1,
      "bands": {"columnHeader": {}, "detail": {"row_height_mm": 50, "columns": [{"field": "型号"}]},
                "pageFooter": {"height_mm": 8, "items": [{"text": "${page}/${pages}"}]}}})json");
  }
  static ReportData Data(int rows) {
    std::vector<std::vector<ReportValue>> values;
    for (int r = 0; r < rows; ++r) values.push_back({std::string("M") + std::to_string(r)});
    ReportData data;
    data.SetDataSet({"型号"}, std::move(values));
    return data;
  }
  static QApplication* app_;
};
QApplication* ReportPreview::app_ = nullptr;

// Qt's own size shows a page at a third of its size; the preview opens
// over most of the screen so a quote can be read.
TEST_F(ReportPreview, OpensOverMostOfTheScreen) {
  ReportPreviewDialog dialog(Template(), Data(1), nullptr);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_GE(dialog.width(), area.width() * 3 / 4);
  EXPECT_GE(dialog.height(), area.height() * 4 / 5);
  EXPECT_LE(dialog.height(), area.height());
}

// Over a parent at the screen's bottom right (where the quote window
// sits) the whole frame stays on the screen.
TEST_F(ReportPreview, StaysOnTheScreenOverAParentAtItsEdge) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget parent;
  parent.resize(300, 200);
  parent.show();
  parent.move(area.right() - parent.frameGeometry().width(), area.bottom() - parent.frameGeometry().height());
  QApplication::processEvents();
  ReportPreviewDialog dialog(Template(), Data(1), &parent);
  dialog.show();
  QApplication::processEvents();
  EXPECT_TRUE(area.contains(dialog.frameGeometry())) << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y();
}

TEST_F(ReportPreview, ShowsTheRenderersPagesModally) {
  // 267 mm inside A4 margins, 8 for the footer, 50 for the captions: 4
  // rows on page 1, then 4 more each: 10 rows are 3 pages.
  int preview_pages = -1;
  bool was_modal = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    was_modal = true;
    if (auto* widget = dialog->findChild<QPrintPreviewWidget*>()) {
      widget->updatePreview();
      preview_pages = widget->pageCount();
    }
    dialog->reject();
  });
  ReportRun run = ShowReportPreview(Template(), Data(10), nullptr);
  EXPECT_TRUE(was_modal);
  EXPECT_EQ(run.pages, 3);
  EXPECT_EQ(preview_pages, 3);
  EXPECT_TRUE(run.warnings.empty());
}

TEST_F(ReportPreview, DialogShownWithoutRunningRendersToo) {
  // As pictures of it are taken: shown, not executed, nothing modal.
  auto dialog = std::make_unique<ReportPreviewDialog>(Template(), Data(10), nullptr);
  dialog->show();
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("打印预览"));
  auto* widget = dialog->findChild<QPrintPreviewWidget*>();
  ASSERT_NE(widget, nullptr);
  widget->updatePreview();
  EXPECT_EQ(widget->pageCount(), 3);
  EXPECT_EQ(dialog->Run().pages, 3);
}

TEST_F(ReportPreview, CancelledPrintDialogPrintsNothing) {
  bool shown = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    shown = true;
    dialog->reject();
  });
  EXPECT_FALSE(PrintReport(Template(), Data(2), nullptr));
  EXPECT_TRUE(shown);
}

}  // namespace report_preview_test
}  // namespace platform
