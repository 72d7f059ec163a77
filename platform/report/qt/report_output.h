// Report output: PDF through QPdfWriter (fonts embedded), a modal
// QPrintPreviewDialog fed by the renderer, and printing through Qt's
// print dialog.
#pragma once

#include <QPrintPreviewDialog>
#include <QPrinter>
#include <string>
#include <vector>

#include "platform/report/model/report_data.h"
#include "platform/report/model/report_template.h"
#include "platform/report/qt/report_renderer.h"

class QWidget;

namespace platform {

struct ReportRun {
  int pages = 0;
  std::vector<std::string> warnings;
};

// Writes the PDF beside `path` and renames it over it. Needs a
// QGuiApplication, no display. Throws std::runtime_error.
ReportRun ExportReportPdf(const ReportTemplate& tpl, const ReportData& data, const std::string& path);

namespace report_output_detail {
// What the preview dialog shows, made before the dialog that uses it.
struct PreviewParts {
  PreviewParts(const ReportTemplate& tpl, const ReportData& data);
  ReportRenderer preview_renderer;
  QPrinter preview_printer;
};
}  // namespace report_output_detail

// The print preview of a report ("打印预览"), fed by its own renderer;
// printing from it goes through Qt's print dialog. ShowReportPreview runs
// one modally; a caller may also show one without waiting (pictures of it).
class ReportPreviewDialog : private report_output_detail::PreviewParts, public QPrintPreviewDialog {
 public:
  ReportPreviewDialog(const ReportTemplate& tpl, const ReportData& data, QWidget* parent);
  // Pages and warnings of the rendering so far.
  ReportRun Run() const;

 protected:
  // Centred on its screen once its frame is known: centred over a parent
  // at the screen's edge, a dialog this large would stick out.
  void showEvent(QShowEvent* event) override;
};

// Shows the modal preview; returns when the user closes it.
ReportRun ShowReportPreview(const ReportTemplate& tpl, const ReportData& data, QWidget* parent);

// Qt's print dialog, then the report to the chosen printer; false when the
// user cancels.
bool PrintReport(const ReportTemplate& tpl, const ReportData& data, QWidget* parent);

}  // namespace platform
