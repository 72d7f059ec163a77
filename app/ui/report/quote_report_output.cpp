/*
 * Hands a loaded quote report's template and data to the platform's report code, for a modal
 * preview, a preview dialog that the caller owns and runs, or a PDF at the given path.
 */
#include "app/ui/report/quote_report_output.h"

namespace app {

platform::ReportRun PreviewQuoteReport(const QuoteReport& report, QWidget* parent) {
  return platform::ShowReportPreview(report.Template(), report.Data(), parent);
}

std::unique_ptr<platform::ReportPreviewDialog> MakeQuotePreviewDialog(const QuoteReport& report, QWidget* parent) {
  return std::make_unique<platform::ReportPreviewDialog>(report.Template(), report.Data(), parent);
}

platform::ReportRun ExportQuoteReportPdf(const QuoteReport& report, const std::string& path) {
  return platform::ExportReportPdf(report.Template(), report.Data(), path);
}

}  // namespace app
