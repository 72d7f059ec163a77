// The quote report: templates, a saved quote's PDF, and pictures of the
// preview and the designer.
//
//   app-probe report check <template file>
//     a valid template prints "ok columns=<detail columns> fields=<field
//     names used> params=<parameter names used>" (names comma-separated, in
//     order of first use); an invalid one prints "invalid <message>" and
//     exits 1.
//   app-probe report pdf <db> <FInterID> <out.pdf> [--template <file>]
//     runs the start routine on <db>, loads the report of the saved quote
//     with the header it was saved with, writes the PDF and prints the
//     report's lines (quote_report_print.h).
//   app-probe grab preview <out.png> [--data-dir <folder>] <FInterID>
//     the print preview of that quote, shown but not run.
//   app-probe grab designer <out.png> [--data-dir <folder>] <FInterID>
//     the template designer bound to that quote's report.
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "app/data/data_module.h"
#include "app/report/quote_report.h"
#include "app/report/template_usage.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "app/ui/report/quote_report_output.h"
#include "app/ui/report/report_design_form.h"
#include "tests/app_probe/app_probe.h"
#include "tests/app_probe/grab_forms.h"
#include "tests/app_probe/quote_report_print.h"

namespace app_probe {

namespace report_commands {

std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
  return joined;
}

int CheckCommand(const Args& args) {
  if (args.size() != 1) throw UsageError();
  platform::ReportTemplate tpl;
  try {
    tpl = platform::ReportTemplate::FromFile(args[0]);
  } catch (const platform::ReportTemplateError& error) {
    std::cout << "invalid " << error.what() << '\n';
    return 1;
  }
  const app::TemplateUsage usage = app::UsageOf(tpl);
  std::cout << "ok columns=" << usage.Columns << " fields=" << Joined(usage.Fields)
            << " params=" << Joined(usage.Params) << '\n';
  return 0;
}

int32_t InterID(const std::string& text) {
  const int64_t id = ParseInteger(text);
  if (id < INT32_MIN || id > INT32_MAX) throw UsageError();
  return static_cast<int32_t>(id);
}

int PdfCommand(const Args& args) {
  if (args.size() != 3 && args.size() != 5) throw UsageError();
  std::string template_file;
  if (args.size() == 5) {
    if (args[3] != "--template" || args[4].empty()) throw UsageError();
    template_file = args[4];
  }
  const int32_t id = InterID(args[1]);
  ProbeEngine engine;
  engine.Start(args[0]);
  return RunQuoteReportPdf(id, app::SavedQuoteHeader(engine.Data(), id), args[2], template_file);
}

// The report of the saved quote named by the grab's one option.
app::QuoteReport LoadedReport(const Args& options) {
  if (options.size() != 1) throw UsageError();
  const int32_t id = InterID(options[0]);
  app::InitSystem();
  app::QuoteReport report;
  report.Load(app::frmData(), app::SysParas, id, app::SavedQuoteHeader(app::frmData(), id), ProbePrompts());
  return report;
}

const ProbeCommand kCheck("report", "check", "<template file>", CheckCommand);
const ProbeCommand kPdf("report", "pdf", "<db> <FInterID> <out.pdf> [--template <file>]", PdfCommand);

const GrabForm kPreview("preview", false, [](const Args& options) -> std::unique_ptr<QWidget> {
  return app::MakeQuotePreviewDialog(LoadedReport(options), nullptr);
});

const GrabForm kDesigner("designer", false, [](const Args& options) -> std::unique_ptr<QWidget> {
  auto form = std::make_unique<app::TReportDesignForm>(ProbePrompts());
  form->Bind(LoadedReport(options));
  return form;
});

}  // namespace report_commands

}  // namespace app_probe
