/*
 * Writes one quote's report to a PDF and prints what came of it as text lines. RunQuoteReportPdf
 * loads the report, exports it, then passes the report and the run to PrintQuoteReport, which only
 * reads them. Template, parameters and row count come from the report; pages and warnings exist
 * only once the export has run.
 */
#include "tests/app_probe/quote_report_print.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <iostream>
#include <memory>
#include <variant>

#include "app/data/data_module.h"
#include "app/helpers/number_conversions.h"
#include "app/startup/sys_paras.h"
#include "app/ui/report/quote_report_output.h"
#include "tests/app_probe/app_probe.h"

namespace app_probe {

void PrintQuoteReport(std::ostream& out, const app::QuoteReport& report, const platform::ReportRun& run) {
  if (report.TemplateFellBack()) {
    out << "template built-in\n";
  } else {
    out << "template " << ShownPath(report.TemplatePath()) << '\n';
  }
  for (const app::QuoteReportParam& param : report.Parameters()) {
    if (const double* number = std::get_if<double>(&param.Value)) {
      out << "param " << param.Name << " number " << app::FloatToStr(*number) << '\n';
    } else {
      out << "param " << param.Name << " text " << std::get<std::string>(param.Value) << '\n';
    }
  }
  out << "rows " << report.Data().RowCount() << '\n';
  out << "pages " << run.pages << '\n';
  for (const std::string& warning : run.warnings) out << "warning " << warning << '\n';
}

int RunQuoteReportPdf(int32_t inter_id, const app::QuoteHeader& header, const std::string& out_pdf,
                      const std::string& template_file) {
  // The PDF writer needs a GUI application, not a display.
  std::unique_ptr<QGuiApplication> application;
  // Qt allows one application object per process, so a running one is reused. One made here lives
  // until return and outlasts the report and run, which are declared after it.
  if (QCoreApplication::instance() == nullptr) {
    // Qt keeps referring to argc and argv, so they must outlive the application.
    static int argc = 1;
    static char name[] = "app-probe";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<QGuiApplication>(argc, argv);
  }
  app::QuoteReport report;
  report.Load(app::frmData(), app::SysParas, inter_id, header, ProbePrompts(), template_file);
  const platform::ReportRun run = app::ExportQuoteReportPdf(report, out_pdf);
  PrintQuoteReport(std::cout, report, run);
  return 0;
}

}  // namespace app_probe
