// Report output: PDF through QPdfWriter (fonts embedded), a modal
// QPrintPreviewDialog fed by the renderer, and printing through Qt's
// print dialog.
#pragma once

#include <string>
#include <vector>

#include "platform/report/model/report_data.h"
#include "platform/report/model/report_template.h"

class QWidget;

namespace platform {

struct ReportRun {
  int pages = 0;
  std::vector<std::string> warnings;
};

// Writes the PDF beside `path` and renames it over it. Needs a
// QGuiApplication, no display. Throws std::runtime_error.
ReportRun ExportReportPdf(const ReportTemplate& tpl, const ReportData& data, const std::string& path);

// Shows the modal preview (printing from it goes through Qt's print
// dialog); returns when the user closes it.
ReportRun ShowReportPreview(const ReportTemplate& tpl, const ReportData& data, QWidget* parent);

// Qt's print dialog, then the report to the chosen printer; false when the
// user cancels.
bool PrintReport(const ReportTemplate& tpl, const ReportData& data, QWidget* parent);

}  // namespace platform
