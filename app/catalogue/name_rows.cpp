// Shared steps of storing a class or model name.
#include "app/catalogue/name_rows.h"

#include "app/data/data_module.h"
#include "engine/datasets/query/query.h"
#include "platform/text/code_page.h"

namespace app {

std::optional<int32_t> NameWidthExceeded(std::string_view table, std::string_view name) {
  DataModule& data = frmData();
  const std::string checked = data.CheckTable(table);
  for (const ColumnInfo& column : data.Columns(checked)) {
    if (column.Size <= 0 || column.Name.size() != 5) continue;
    std::string folded = column.Name;
    for (char& c : folded) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (folded != "fname") continue;
    if (static_cast<int64_t>(platform::Utf8ToEngine(name).size()) > column.Size) return column.Size;
  }
  return std::nullopt;
}

bool NameTaken(std::string_view table, std::string_view condition, const SqlParams& params, std::string_view name) {
  DataModule& data = frmData();
  const std::string sql = "select FName from " + data.CheckTable(table) + " where " + std::string(condition);
  roz::TABSQuery& query = data.Open(QueryRole::Q1, sql, params);
  std::string found;
  query.MoveFirst();
  if (!query.Eof()) found = FieldText(query, "FName");
  query.Close();
  return !found.empty() && found == name;
}

std::string NameTooLongText(std::string_view field, int32_t width) {
  return "【" + std::string(field) + "】过长，最多可输入" + std::to_string(width) + "个字节。";
}

}  // namespace app
