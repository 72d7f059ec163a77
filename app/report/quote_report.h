// QuoteReport: what the printed quote needs of a saved quote: the template
// (the file "报价单.grf" beside the program, or the built-in one when that
// cannot be read), the data set of its lines and the 19 named parameters,
// then 应付总金额 and 应付大写: the sum of what the customer pays (per line
// the floated amount where the line has a float, else the plain one) and
// its money words. Its data also names the money pattern the templates
// print money with (kMoneyPatternName).
// The report keeps copies, so the queries need not stay open, and a
// designer can preview it later as the last load left it.
//
// The quote form saves the quote, then:
//   app::QuoteReport report;
//   report.Load(frmData(), SysParas, inter_id, header, prompts);
//   app::PreviewQuoteReport(report, this);            // app/ui/report
// Output and the designer are in app/ui/report (they need Qt).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/schema/quote_header.h"
#include "platform/report/model/report_data.h"
#include "platform/report/model/report_template.h"
#include "platform/text/date_time.h"

namespace platform {
class Prompts;
}  // namespace platform

namespace app {

class DataModule;
struct TSysParas;

// The template file's name in the program's folder.
inline constexpr const char* kQuoteTemplateFileName = "报价单.grf";

// The pattern name a template writes for money ("pattern": "金额格式",
// "${param:应付总金额:金额格式}"): the decimals of the program's price
// pattern with thousands separators, lines and totals alike.
inline constexpr const char* kMoneyPatternName = "金额格式";

// "#,##0.00" for the price pattern "0.00", "#,##0" for "0"; "#,##0.00" for
// a pattern that is none of these.
std::string MoneyPattern(std::string_view price_format);

// One named parameter as the report was given it.
struct QuoteReportParam {
  std::string Name;
  platform::ReportValue Value;  // a text or a number
};

class QuoteReport {
 public:
  // The data set's columns in the statement's order.
  static const std::vector<std::string>& ColumnNames();
  // The parameters' names in the order they are set.
  static const std::vector<std::string>& ParameterNames();

  // Reads the template (TemplatePathFor(sys) when `template_path` is empty),
  // then the quote's saved lines, whose totals it adds up, and the
  // customer's contacts. `header` is the form's: 年, 月, 日, the customer,
  // phone, fax and remark; 日期 is the date the lines were saved with. A
  // template that cannot be read is reported on `prompts` ("模板文件无法读取：" +
  // path + reason) and the built-in one takes its place; database errors
  // pass on, leaving the report as it was.
  void Load(DataModule& data, const TSysParas& sys, int32_t inter_id, const QuoteHeader& header,
            platform::Prompts& prompts, const std::string& template_path = {});

  // The two halves of Load.
  void LoadTemplate(const std::string& path, platform::Prompts& prompts);
  void LoadData(DataModule& data, const TSysParas& sys, int32_t inter_id, const QuoteHeader& header);

  // The template file of the program: AppDir + "报价单.grf".
  static std::string TemplatePathFor(const TSysParas& sys);

  const platform::ReportTemplate& Template() const { return template_; }
  // The designer's commit: the report uses this template from now on.
  void SetTemplate(platform::ReportTemplate tpl) { template_ = std::move(tpl); }
  // The path the template was read from; empty when the built-in one is in
  // use (nothing loaded yet, or the file could not be read).
  const std::string& TemplatePath() const { return template_path_; }
  bool TemplateFellBack() const { return template_path_.empty(); }

  const platform::ReportData& Data() const { return data_; }
  const std::vector<QuoteReportParam>& Parameters() const { return params_; }
  int32_t InterID() const { return inter_id_; }

 private:
  platform::ReportTemplate template_ = DefaultTemplate();
  std::string template_path_;
  platform::ReportData data_;
  std::vector<QuoteReportParam> params_;
  int32_t inter_id_ = 0;

  static platform::ReportTemplate DefaultTemplate();
};

// The header a saved quote was stored with (its first line's customer,
// phone, fax, remark and date), as reopening it fills the quote form; an
// empty header (date 0) when the quote has no saved line.
QuoteHeader SavedQuoteHeader(DataModule& data, int32_t inter_id);

// The message shown when a template file cannot be read.
std::string TemplateUnreadableMessage(const std::string& path, const std::string& reason);

}  // namespace app
