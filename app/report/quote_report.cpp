#include "app/report/quote_report.h"

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/data/data_module.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/money_words.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "app/lines/quote_line.h"
#include "app/report/default_template.h"
#include "app/schema/quote_line_columns.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"
#include "platform/report/model/column_choice.h"
#include "platform/report/model/number_pattern.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

namespace quote_report {

// The lxquote fields of the printed quote's data set, in its column order.
std::vector<const QuoteField*> ReportFields() {
  std::vector<const QuoteField*> fields(kQuoteReportColCount);
  for (const QuoteField& field : kQuoteFields) {
    if (field.ReportName) fields[static_cast<size_t>(field.ReportCol)] = &field;
  }
  return fields;
}

constexpr std::string_view kCustomerSql = "select fphone,ffax,faddress from picuslink where fname=:name";

constexpr std::string_view kReasonMissing = "文件不存在";
constexpr std::string_view kReasonUnreadable = "无法读取文件";
constexpr std::string_view kEnginePrefix = "report template: ";

// A line's field as the report takes it: empty stays empty, numbers (the
// ids too) as double, dates and texts as the line's text of them.
platform::ReportValue ValueOf(const QuoteLine& line, const QuoteField& field) {
  const QuoteValue& value = line.Value(field);
  if (std::holds_alternative<std::monostate>(value)) return std::monostate{};
  const long double* number = std::get_if<long double>(&value);
  if (number && (field.Number || field.Kind == QuoteFieldKind::Key)) return static_cast<double>(*number);
  return line.Text(field);
}

// The sum of a total over the lines, added as SQL's SUM adds a FLOAT
// column: in double, line by line from the first value, NULLs passed
// over; 0 when no line has a value.
double SumOf(const std::vector<QuoteLine>& lines, std::string_view name) {
  const QuoteField& field = QuoteFieldNamed(name);
  std::optional<double> sum;
  for (const QuoteLine& line : lines) {
    const long double* value = std::get_if<long double>(&line.Value(field));
    if (value == nullptr) continue;
    sum = sum ? *sum + static_cast<double>(*value) : static_cast<double>(*value);
  }
  return sum.value_or(0);
}

// A sum rounded to two decimals as the quote shows amounts: the "0.00" text
// read back.
double RoundedToFen(double sum) { return static_cast<double>(StrToFloat(FormatFloat("0.00", sum))); }

// What the customer pays: per line the floated amount where the line has a
// float, else the plain one, as the default template prints them.
double PayableSum(const platform::ReportData& data) {
  platform::ReportColumn amount;
  amount.field = "浮动后金额";
  amount.when = "浮动";
  amount.otherwise = "金额";
  double sum = 0;
  for (size_t row = 0; row < data.RowCount(); ++row) {
    const std::optional<size_t> field = data.ColumnIndex(platform::ChosenField(amount, data, row));
    if (const double* value = std::get_if<double>(&data.Value(row, *field))) sum += *value;
  }
  return sum;
}

// Why a template file cannot be used, in the words of the message box.
std::string ReasonOf(const std::string& path, const platform::ReportTemplateError& error) {
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) return std::string(kReasonMissing);
  std::string what = error.what();
  if (what.starts_with(path + ": ")) what.erase(0, path.size() + 2);  // the message names the path already
  if (what.starts_with(kEnginePrefix)) what.erase(0, kEnginePrefix.size());
  if (what.starts_with("cannot open") || what.starts_with("cannot read")) return std::string(kReasonUnreadable);
  return what;
}

}  // namespace quote_report

const std::vector<std::string>& QuoteReport::ColumnNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const QuoteField* field : quote_report::ReportFields()) list.push_back(field->ReportName);
    return list;
  }();
  return names;
}

const std::vector<std::string>& QuoteReport::ParameterNames() {
  static const std::vector<std::string> names = {
      "年",       "月",       "日",     "客户",   "电话", "传真", "说明",         "日期",       "标准",  "客户电话",
      "客户传真", "客户地址", "总数量", "总金额", "大写", "利润", "浮动后总金额", "浮动后大写", "总重量",
      "应付总金额", "应付大写"};
  return names;
}

std::string QuoteReport::TemplatePathFor(const TSysParas& sys) { return sys.AppDir + kQuoteTemplateFileName; }

platform::ReportTemplate QuoteReport::DefaultTemplate() { return DefaultQuoteTemplate(); }

QuoteHeader SavedQuoteHeader(DataModule& data, int32_t inter_id) {
  const std::vector<QuoteLine> lines = ReadSavedQuoteLines(data, QueryRole::Q1, inter_id);
  return lines.empty() ? QuoteHeader{} : lines.front().Header();
}

std::string MoneyPattern(std::string_view price_format) {
  const std::optional<platform::NumberPattern> price = platform::ParseNumberPattern(price_format);
  const int decimals = price ? price->decimals : 2;
  return decimals == 0 ? std::string("#,##0") : "#,##0." + std::string(static_cast<size_t>(decimals), '0');
}

std::string TemplateUnreadableMessage(const std::string& path, const std::string& reason) {
  return "模板文件无法读取：" + path + "（" + reason + "）";
}

void QuoteReport::Load(DataModule& data, const TSysParas& sys, int32_t inter_id, const QuoteHeader& header,
                       platform::Prompts& prompts, const std::string& template_path) {
  // The data first: a database error leaves the report as it was and shows
  // no template message for a report that will not open.
  QuoteReport loaded = *this;
  loaded.LoadData(data, sys, inter_id, header);
  loaded.LoadTemplate(template_path.empty() ? TemplatePathFor(sys) : template_path, prompts);
  *this = std::move(loaded);
}

void QuoteReport::LoadTemplate(const std::string& path, platform::Prompts& prompts) {
  try {
    template_ = platform::ReportTemplate::FromFile(path);
    template_path_ = path;
  } catch (const platform::ReportTemplateError& error) {
    // The preview still opens, on the layout that ships with the program.
    template_ = DefaultTemplate();
    template_path_.clear();
    prompts.Error(TemplateUnreadableMessage(path, quote_report::ReasonOf(path, error)));
  }
}

void QuoteReport::LoadData(DataModule& data, const TSysParas& sys, int32_t inter_id, const QuoteHeader& header) {
  using namespace quote_report;

  const std::vector<QuoteLine> lines = ReadSavedQuoteLines(data, QueryRole::Print, inter_id);
  const std::vector<const QuoteField*> fields = ReportFields();
  std::vector<std::vector<platform::ReportValue>> rows;
  rows.reserve(lines.size());
  for (const QuoteLine& line : lines) {
    std::vector<platform::ReportValue> row;
    row.reserve(fields.size());
    for (const QuoteField* field : fields) row.push_back(ValueOf(line, *field));
    rows.push_back(std::move(row));
  }

  const platform::DateParts date = platform::DecodeDate(header.Date);
  const std::string customer(Trim(header.Customer));
  std::vector<QuoteReportParam> params = {
      {"年", std::to_string(date.year)},
      {"月", std::to_string(date.month)},
      {"日", std::to_string(date.day)},
      {"客户", customer},
      {"电话", std::string(Trim(header.Phone))},
      {"传真", std::string(Trim(header.Fax))},
      {"说明", std::string(Trim(header.Description))},
      // The date the quote was saved with, where 年, 月 and 日 show the form's.
      {"日期", lines.empty() ? std::string() : lines.front().Text(QuoteFieldNamed("FDate"))},
      {"标准", sys.StandardName},
  };

  {
    roz::TABSQuery& query = data.Open(QueryRole::Q1, kCustomerSql, {{"name", customer}});
    CloseOnExit close(query);
    const bool found = !query.Eof();
    params.push_back({"客户电话", found ? FieldText(query, "fphone") : std::string()});
    params.push_back({"客户传真", found ? FieldText(query, "ffax") : std::string()});
    params.push_back({"客户地址", found ? FieldText(query, "faddress") : std::string()});
  }

  const double amount = SumOf(lines, "FAmount");
  const double floated = SumOf(lines, "FAmount_FD");
  params.push_back({"总数量", SumOf(lines, "FQty")});
  params.push_back({"总金额", amount});
  params.push_back({"大写", MoneyToChineseWords(RoundedToFen(amount))});
  params.push_back({"利润", SumOf(lines, "FLR")});
  params.push_back({"浮动后总金额", floated});
  params.push_back({"浮动后大写", MoneyToChineseWords(RoundedToFen(floated))});
  params.push_back({"总重量", SumOf(lines, "FWEIGHT")});

  platform::ReportData report_data;
  report_data.SetDataSet(ColumnNames(), std::move(rows));
  report_data.SetPattern(kMoneyPatternName, MoneyPattern(sys.PriceFormat));
  const double payable = PayableSum(report_data);
  params.push_back({"应付总金额", payable});
  params.push_back({"应付大写", MoneyToChineseWords(RoundedToFen(payable))});
  for (const QuoteReportParam& param : params) {
    if (const std::string* text = std::get_if<std::string>(&param.Value)) {
      report_data.SetParameter(param.Name, *text);
    } else {
      report_data.SetParameter(param.Name, std::get<double>(param.Value));
    }
  }
  data_ = std::move(report_data);
  params_ = std::move(params);
  inter_id_ = inter_id;
}

}  // namespace app
