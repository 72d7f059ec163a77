// ReportData: what the caller gives a report: named parameters (text or
// number), a data set (column names and rows) and named number patterns,
// copied into the report.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// Empty (null), a text or a number.
using ReportValue = std::variant<std::monostate, std::string, double>;

class ReportData {
 public:
  void SetParameter(const std::string& name, std::string text) { params_[name] = std::move(text); }
  void SetParameter(const std::string& name, double number) { params_[name] = number; }
  void ClearParameters() { params_.clear(); }
  // nullptr when the parameter is not set.
  const ReportValue* Parameter(const std::string& name) const;

  // A pattern a template names in place of a number pattern
  // (number_pattern.h): SetPattern("金额格式", "#,##0.00").
  void SetPattern(const std::string& name, std::string pattern) { patterns_[name] = std::move(pattern); }
  // nullptr when the data has no pattern of that name.
  const std::string* Pattern(std::string_view name) const;

  // Replaces the data set. Rows shorter than the columns are padded with
  // empty values; longer rows are an error (std::invalid_argument).
  void SetDataSet(std::vector<std::string> columns, std::vector<std::vector<ReportValue>> rows);
  const std::vector<std::string>& Columns() const { return columns_; }
  size_t RowCount() const { return rows_.size(); }
  // The index of a column, or nullopt.
  std::optional<size_t> ColumnIndex(std::string_view name) const;
  const ReportValue& Value(size_t row, size_t column) const { return rows_[row][column]; }

  // {"params": {...}, "columns": [...], "rows": [[...], ...], "patterns":
  // {name: pattern}}: strings, numbers and null. Throws ReportTemplateError naming the place.
  static ReportData FromJson(std::string_view json);
  static ReportData FromFile(const std::string& path);

 private:
  std::map<std::string, ReportValue, std::less<>> params_;
  std::map<std::string, std::string, std::less<>> patterns_;
  std::vector<std::string> columns_;
  std::vector<std::vector<ReportValue>> rows_;
};

}  // namespace platform
