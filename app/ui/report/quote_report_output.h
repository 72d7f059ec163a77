// A loaded quote report on paper: the modal print preview the quote form
// and the designer show, the same preview as a dialog not yet run (for
// pictures of it), and the PDF the test tool writes.
#pragma once

#include <memory>
#include <string>

#include "app/report/quote_report.h"
#include "platform/report/qt/report_output.h"

class QWidget;

namespace app {

// The modal preview (platform::ShowReportPreview); returns when the user
// closes it, with its page count and warnings.
platform::ReportRun PreviewQuoteReport(const QuoteReport& report, QWidget* parent);

// The preview dialog without running it.
std::unique_ptr<platform::ReportPreviewDialog> MakeQuotePreviewDialog(const QuoteReport& report, QWidget* parent);

// The report as a PDF file (platform::ExportReportPdf; needs a
// QGuiApplication). Throws std::runtime_error when it cannot be written.
platform::ReportRun ExportQuoteReportPdf(const QuoteReport& report, const std::string& path);

}  // namespace app
