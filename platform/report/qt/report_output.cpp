/*
 * Sends a rendered report to a PDF file, a preview dialog or a printer. Each path builds a
 * ReportRenderer from the template and data, prepares a paint device and calls Render on it. Page
 * count and warnings are read from the renderer afterwards, so they describe what was drawn.
 */
#include "platform/report/qt/report_output.h"

#include <QFile>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRect>
#include <QScreen>
#include <cstdio>
#include <stdexcept>

#include "platform/report/qt/report_renderer.h"

namespace platform {
namespace {

// Dots per inch: the 210 mm width of an A4 page comes to about 4961 dots.
constexpr int kPdfResolution = 600;

}  // namespace

ReportRun ExportReportPdf(const ReportTemplate& tpl, const ReportData& data, const std::string& path) {
  ReportRenderer renderer(tpl, data);
  const std::string temporary = path + ".writing";
  {
    QPdfWriter writer(QString::fromStdString(temporary));
    writer.setResolution(kPdfResolution);
    writer.setCreator(QStringLiteral("quote-report"));
    try {
      renderer.Render(writer);
    } catch (...) {
      // Drops the partial file and passes the exception on unchanged; an older PDF at `path` is
      // not touched.
      std::remove(temporary.c_str());
      throw;
    }
  }  // the writer finishes the file here
  // The writer's constructor does not throw when it cannot open its file, so a missing file is
  // taken as the sign of failure.
  if (!QFile::exists(QString::fromStdString(temporary))) throw std::runtime_error("report: cannot write " + path);
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw std::runtime_error("report: cannot write " + path);
  }
  return {renderer.PageCount(), renderer.Warnings()};
}

namespace report_output_detail {

// The renderer is declared before the printer and built first, since the printer takes its page
// layout from it.
PreviewParts::PreviewParts(const ReportTemplate& tpl, const ReportData& data)
    : preview_renderer(tpl, data), preview_printer(QPrinter::HighResolution) {
  preview_printer.setFullPage(true);
  preview_printer.setPageLayout(preview_renderer.PageLayout());
}

}  // namespace report_output_detail

ReportPreviewDialog::ReportPreviewDialog(const ReportTemplate& tpl, const ReportData& data, QWidget* parent)
    : PreviewParts(tpl, data), QPrintPreviewDialog(&preview_printer, parent) {
  setWindowTitle(QStringLiteral("打印预览"));
  // Qt may emit this more than once, for example after a change of orientation, and each time the
  // report is rendered anew.
  connect(this, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* target) {
    target->setFullPage(true);
    preview_renderer.Render(*target);
  });
  // At Qt's own size the dialog shows a whole A4 page at about a third of
  // its size, too small to read a quote: it takes most of the screen.
  const QScreen* shown_on = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  if (shown_on != nullptr) {
    const QRect area = shown_on->availableGeometry();
    // Multiplied before dividing, as 4 / 5 alone is 0 in integers. An area of 1920 by 1040 gives
    // 1536 by 936, and expandedTo keeps the dialog from shrinking below its current size.
    resize(QSize(area.width() * 4 / 5, area.height() * 9 / 10).expandedTo(size()));
  }
}

void ReportPreviewDialog::showEvent(QShowEvent* event) {
  // Runs first; the frame is measured after it. Each later show event centres the dialog again.
  QPrintPreviewDialog::showEvent(event);
  if (const QScreen* screen = this->screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

ReportRun ReportPreviewDialog::Run() const { return {preview_renderer.PageCount(), preview_renderer.Warnings()}; }

ReportRun ShowReportPreview(const ReportTemplate& tpl, const ReportData& data, QWidget* parent) {
  ReportPreviewDialog dialog(tpl, data, parent);
  // The result is ignored: however the dialog is closed, the caller gets the pages and warnings.
  dialog.exec();
  return dialog.Run();
}

bool PrintReport(const ReportTemplate& tpl, const ReportData& data, QWidget* parent) {
  ReportRenderer renderer(tpl, data);
  QPrinter printer(QPrinter::HighResolution);
  printer.setFullPage(true);
  // Set before the dialog opens, so that it starts from the template's page.
  printer.setPageLayout(renderer.PageLayout());
  QPrintDialog dialog(&printer, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  renderer.Render(printer);
  return true;
}

}  // namespace platform
