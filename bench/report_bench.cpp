// 1,000 detail rows of a quote rendered to PDF (layout, painting and the
// PDF writer with the embedded Chinese font), headless.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <memory>
#include <string>

#include "platform/report/model/report_data.h"
#include "platform/report/model/report_template.h"
#include "platform/report/qt/report_output.h"

namespace {

// Leaves an existing application alone, otherwise creates one that lives until the process ends.
void EnsureApplication() {
  static std::unique_ptr<QGuiApplication> app;
  if (QGuiApplication::instance() != nullptr) return;
  // The platform plugin is picked when the application is constructed, so the variable has to be
  // set before that; a value given by the user wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so these
  // can't be plain locals.
  static int argc = 1;
  static char name[] = "report_bench";
  static char* argv[] = {name, nullptr};
  app = std::make_unique<QGuiApplication>(argc, argv);
}

// The detail widths add up to 12 + 30 + 35 + 20 + 25 + 28 + 30 = 180 mm, the width of the other
// bands' items. Field and parameter names have to match those set in QuoteData.
platform::ReportTemplate QuoteTemplate() {
  return platform::ReportTemplate::FromJson(R"json({"format": "quote-report", "version": 1,
 "bands": {
  "title": {"height_mm": 20, "items": [{"w_mm": 180, "h_mm": 12, "text": "电缆报价单 ${param:客户}", "align": "center", "font_size": 18, "bold": true}]},
  "pageHeader": {"height_mm": 8, "items": [{"w_mm": 180, "text": "日期：${param:日期}"}]},
  "columnHeader": {},
  "detail": {"row_height_mm": 7, "columns": [
     {"field": "行号", "caption": "行号", "width_mm": 12, "align": "center"},
     {"field": "型号", "caption": "型号", "width_mm": 30},
     {"field": "规格", "caption": "规格", "width_mm": 35},
     {"field": "数量", "caption": "数量", "width_mm": 20, "align": "right", "pattern": "0.00"},
     {"field": "价格", "caption": "价格", "width_mm": 25, "align": "right", "pattern": "0.00"},
     {"field": "金额", "caption": "金额", "width_mm": 28, "align": "right", "pattern": "#,##0.00"},
     {"field": "备注", "caption": "备注", "width_mm": 30}]},
  "summary": {"height_mm": 15, "items": [{"w_mm": 180, "text": "合计：${param:总金额:#,##0.00}"}]},
  "pageFooter": {"height_mm": 8, "items": [{"w_mm": 180, "text": "第${page}页 共${pages}页", "align": "center"}]}}})json");
}

// Each row lists its values in the order of the column names passed to SetDataSet. The amount is
// quantity times price: r = 1 gives 101 * 24.69 = 2493.69. Sizes cycle through 10 to 155 in steps
// of 5.
platform::ReportData QuoteData(int rows) {
  platform::ReportData data;
  data.SetParameter("客户", std::string("上海岚丘电缆有限公司"));
  data.SetParameter("日期", std::string("2026-12-14"));
  data.SetParameter("总金额", 1234567.891);
  std::vector<std::vector<platform::ReportValue>> values;
  for (int r = 0; r < rows; ++r) {
    values.push_back({static_cast<double>(r + 1), std::string("YJV22-") + std::to_string(r % 40),
                      "3×" + std::to_string(10 + r % 30 * 5) + "+1×50", 100.0 + r, 12.345 * (r % 17 + 1),
                      (100.0 + r) * 12.345 * (r % 17 + 1), std::string("铜芯交联聚乙烯绝缘")});
  }
  data.SetDataSet({"行号", "型号", "规格", "数量", "价格", "金额", "备注"}, std::move(values));
  return data;
}

// Template and data are built once outside the loop, so a pass measures the export alone. Passes
// write to the same path, and the page count and file size come from the last one.
void BM_RenderPdf(benchmark::State& state) {
  EnsureApplication();
  const platform::ReportTemplate tpl = QuoteTemplate();
  const platform::ReportData data = QuoteData(static_cast<int>(state.range(0)));
  // The process ID keeps parallel runs from writing to the same file.
  const std::string path = "/tmp/roz_report_bench_" + std::to_string(::getpid()) + ".pdf";
  int pages = 0;
  for (auto _ : state) pages = platform::ExportReportPdf(tpl, data, path).pages;
  struct stat st {};
  ::stat(path.c_str(), &st);
  state.counters["pages"] = pages;
  state.counters["pdf_KB"] = static_cast<double>(st.st_size) / 1024;
  // Total rows over elapsed time: 10 passes of 1000 rows in 2 s show as 5000.
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * state.range(0), benchmark::Counter::kIsRate);
  ::unlink(path.c_str());
}
BENCHMARK(BM_RenderPdf)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
