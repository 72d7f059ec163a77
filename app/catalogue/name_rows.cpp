// Shared steps of storing a class or model name.
#include "app/catalogue/name_rows.h"

#include "app/data/data_module.h"
#include "engine/datasets/query/query.h"

namespace app {

bool NameTaken(std::string_view table, std::string_view condition, const SqlParams& params, std::string_view name) {
  DataModule& data = frmData();
  // The table name is checked, but condition goes into the statement as written, so callers must
  // pass fixed text and put values into params.
  const std::string sql = "select FName from " + data.CheckTable(table) + " where " + std::string(condition);
  roz::TABSQuery& query = data.Open(QueryRole::Q1, sql, params);
  std::string found;
  query.MoveFirst();
  if (!query.Eof()) found = FieldText(query, "FName");
  query.Close();
  // Comparing here rather than in SQL makes the match exact, letter case included. No row, or an
  // empty stored name, counts as not taken.
  return !found.empty() && found == name;
}

}  // namespace app
