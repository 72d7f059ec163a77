/*
 * Fills a ReportData from JSON and answers lookups by name on it. FromFile reads the bytes and
 * hands them to FromJson, which refuses unknown top-level keys, loads parameters and patterns,
 * gathers the columns and the rows measured against them, and stores both through SetDataSet.
 * Malformed content ends in Fail, which throws with the place, so the caller gets a complete
 * object or an exception. Lookups answer a missing name with nullptr or nullopt.
 */
#include "platform/report/model/report_data.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/report/model/report_template.h"

namespace platform {
namespace {

using nlohmann::json;

[[noreturn]] void Fail(const std::string& place, const std::string& what) {
  throw ReportTemplateError("report data: " + place + ": " + what);
}

// Integers become double as well, so whole numbers beyond 2^53 may be rounded. Booleans, arrays
// and objects are refused.
ReportValue ToValue(const json& v, const std::string& place) {
  if (v.is_null()) return std::monostate{};
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return v.get<double>();
  Fail(place, "expected a text, a number or null");
}

}  // namespace

// The pointer leads into the map: ClearParameters invalidates it, and setting the same name again
// changes the value behind it.
const ReportValue* ReportData::Parameter(const std::string& name) const {
  auto it = params_.find(name);
  return it == params_.end() ? nullptr : &it->second;
}

const std::string* ReportData::Pattern(std::string_view name) const {
  auto it = patterns_.find(name);
  return it == patterns_.end() ? nullptr : &it->second;
}

void ReportData::SetDataSet(std::vector<std::string> columns, std::vector<std::vector<ReportValue>> rows) {
  // Both members stay untouched until every row has passed, so a throw keeps the old data set. The
  // padding makes each column index valid in each row, which Value needs because it indexes
  // unchecked: with 3 columns, a row of 1 value gains 2 empty ones.
  for (auto& row : rows) {
    if (row.size() > columns.size()) throw std::invalid_argument("report data: a row has more values than columns");
    row.resize(columns.size());
  }
  columns_ = std::move(columns);
  rows_ = std::move(rows);
}

std::optional<size_t> ReportData::ColumnIndex(std::string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i) {
    // When two columns share a name, the first one wins.
    if (columns_[i] == name) return i;
  }
  return std::nullopt;
}

ReportData ReportData::FromJson(std::string_view text) {
  json root;
  try {
    root = json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    Fail("byte " + std::to_string(e.byte), "not valid JSON");
  }
  if (!root.is_object()) Fail("top", "expected an object");
  ReportData data;
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (it.key() != "params" && it.key() != "columns" && it.key() != "rows" && it.key() != "patterns") {
      Fail(it.key(), "unknown key");
    }
  }
  if (auto p = root.find("params"); p != root.end()) {
    if (!p->is_object()) Fail("params", "expected an object");
    for (auto it = p->begin(); it != p->end(); ++it) {
      ReportValue v = ToValue(it.value(), "params." + it.key());
      // A null parameter is stored as an empty text, so Parameter finds it, unlike one that was
      // not set. A null cell in "rows" stays a null value.
      if (auto* s = std::get_if<std::string>(&v))
        data.SetParameter(it.key(), *s);
      else if (auto* d = std::get_if<double>(&v))
        data.SetParameter(it.key(), *d);
      else
        data.SetParameter(it.key(), std::string());
    }
  }
  if (auto p = root.find("patterns"); p != root.end()) {
    if (!p->is_object()) Fail("patterns", "expected an object");
    for (auto it = p->begin(); it != p->end(); ++it) {
      if (!it.value().is_string()) Fail("patterns." + it.key(), "expected a text");
      data.SetPattern(it.key(), it.value().get<std::string>());
    }
  }
  // Read before the rows, whatever the key order in the text, because row lengths are checked
  // against them. Without "columns" only empty rows pass.
  std::vector<std::string> columns;
  if (auto c = root.find("columns"); c != root.end()) {
    if (!c->is_array()) Fail("columns", "expected an array");
    for (size_t i = 0; i < c->size(); ++i) {
      if (!(*c)[i].is_string()) Fail("columns[" + std::to_string(i) + "]", "expected a text");
      columns.push_back((*c)[i].get<std::string>());
    }
  }
  std::vector<std::vector<ReportValue>> rows;
  if (auto r = root.find("rows"); r != root.end()) {
    if (!r->is_array()) Fail("rows", "expected an array");
    for (size_t i = 0; i < r->size(); ++i) {
      const json& row = (*r)[i];
      std::string place = "rows[" + std::to_string(i) + "]";
      if (!row.is_array()) Fail(place, "expected an array");
      // SetDataSet has the same check, but its error could not say which row is too long.
      if (row.size() > columns.size()) Fail(place, "more values than columns");
      std::vector<ReportValue> values;
      for (size_t k = 0; k < row.size(); ++k) values.push_back(ToValue(row[k], place + "[" + std::to_string(k) + "]"));
      rows.push_back(std::move(values));
    }
  }
  data.SetDataSet(std::move(columns), std::move(rows));
  return data;
}

ReportData ReportData::FromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ReportTemplateError("report data: cannot open " + path);
  return FromJson(std::string(std::istreambuf_iterator<char>(in), {}));
}

}  // namespace platform
