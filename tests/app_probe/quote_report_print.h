// The quote report as the test tool prints it, shared by every command that
// writes a quote's PDF (the quote form's `pdf` script command, `quote pdf`,
// `report pdf`):
//
//   alert <text>                        when the template fell back (printed
//                                       by the prompts while loading)
//   template <full path> | template built-in
//   param <name> <text|number> <value>  the parameters in order; numbers
//                                       in the FloatToStr form
//   rows <data rows>
//   pages <count>
//   warning <text>                      per warning of the rendering
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "app/report/quote_report.h"
#include "platform/report/qt/report_output.h"

namespace app_probe {

// The lines after the alert, for a loaded report and its run.
void PrintQuoteReport(std::ostream& out, const app::QuoteReport& report, const platform::ReportRun& run);

// The preview's steps after saving, with ExportReportPdf in place of the
// preview: loads the report of the saved quote (template from
// `template_file` when not empty, else the program's), writes `out_pdf`
// and prints the lines above to stdout. Makes a QGuiApplication when none
// runs. Returns the exit code (0).
int RunQuoteReportPdf(int32_t inter_id, const app::QuoteHeader& header, const std::string& out_pdf,
                      const std::string& template_file);

}  // namespace app_probe
