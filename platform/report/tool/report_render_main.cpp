// report-render <template.json> <data.json> <out.pdf>
//
// Renders a report to PDF and prints "pages <n>", then each warning on a
// line of its own. Runs without a display.
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/report/model/report_data.h"
#include "platform/report/model/report_template.h"
#include "platform/report/qt/report_output.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: report-render <template.json> <data.json> <out.pdf>\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QGuiApplication app(argc, argv);
  try {
    platform::ReportTemplate tpl = platform::ReportTemplate::FromFile(argv[1]);
    platform::ReportData data = platform::ReportData::FromFile(argv[2]);
    platform::ReportRun run = platform::ExportReportPdf(tpl, data, argv[3]);
    std::printf("pages %d\n", run.pages);
    for (const std::string& warning : run.warnings) std::printf("warning: %s\n", warning.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "report-render: %s\n", e.what());
    return 1;
  }
}
