/*
 * Reads layout columns into string vectors that callers match by position. Each list is filtered
 * to shown rows and ordered by findex, so separate calls for caption, width and alignment line up.
 * Table and column names are checked before they enter a statement, while grid names and model
 * numbers are bound as parameters.
 */
#include "app/helpers/setting_lists.h"

#include "app/data/app_error.h"
#include "app/data/data_module.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/field_lists.h"
#include "engine/datasets/query/query.h"

namespace app {

namespace setting_lists {

// The values of one column of the open query, first row to last; closes it.
std::vector<std::string> ReadColumn(roz::TABSQuery& query, std::string_view column) {
  // First, so that the query is closed even when the field lookup below fails.
  CloseOnExit close(query);
  std::vector<std::string> values;
  platform::Field& field = query.FieldByNameOrFail(column);
  // The field object is found once and follows the cursor; the texts are stored in the vector and
  // outlive the query.
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) values.push_back(field.AsString());
  return values;
}

}  // namespace setting_lists

std::vector<std::string> GetSettingValues(std::string_view grid_name, std::string_view settings_table,
                                          std::string_view column) {
  DataModule& data = frmData();
  const std::string t = data.CheckTable(settings_table);
  const std::string c = data.CheckColumn(t, column);
  roz::TABSQuery& query =
      data.Open(QueryRole::Q2, "select " + c + " from " + t + " where ftablename=:grid and fhide=0 order by findex asc ",
                {{"grid", std::string(grid_name)}});
  return setting_lists::ReadColumn(query, c);
}

std::string GetSettingList(std::string_view grid_name, std::string_view settings_table, std::string_view column) {
  return JoinComma(GetSettingValues(grid_name, settings_table, column));
}

std::string GetGridSelectList(std::string_view grid_name, std::string_view table) {
  DataModule& data = frmData();
  const std::string t = data.CheckTable(table);
  std::vector<std::string> columns = GetSettingValues(grid_name, "picxGridsetting", "ffieldname");
  // An empty list would leave a select without columns.
  if (columns.empty()) throw AppError("表格没有列设置：" + std::string(grid_name));
  // Replaced in place, so field i of the resulting dataset still belongs to layout row i, as
  // FillGridFromDataSet expects.
  for (std::string& column : columns) column = data.CheckColumn(t, column);
  return JoinComma(columns);
}

std::vector<std::string> GetModelFieldValues(int32_t model_id, std::string_view table, std::string_view column) {
  DataModule& data = frmData();
  const std::string t = data.CheckTable(table);
  const std::string c = data.CheckColumn(t, column);
  roz::TABSQuery& query =
      data.Open(QueryRole::Q2, "select " + c + " from " + t + " where FClassID=:model and fhide=0 order by findex asc ",
                {{"model", int64_t{model_id}}});
  // The fixed names lead whichever column is asked for, so with "fwidth" entries 0 to 7 are names,
  // not widths. The first material is entry 8 in each such list.
  std::vector<std::string> values(std::begin(kSpecFixedFields), std::end(kSpecFixedFields));
  std::vector<std::string> rows = setting_lists::ReadColumn(query, c);
  values.insert(values.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  return values;
}

// With "ffieldname" this is the specification dataset's column list, whose field j matches entry j
// of the other composition lists.
std::string GetModelFieldList(int32_t model_id, std::string_view table, std::string_view column) {
  return JoinComma(GetModelFieldValues(model_id, table, column));
}

}  // namespace app
