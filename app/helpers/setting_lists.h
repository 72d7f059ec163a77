// Lists read from the layout tables: the register grids' columns in
// picxGridsetting and a model's material columns in lxrelate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The column's values over the shown layout rows of the grid, in findex
// order (run on ABSQ2: "select <column> from <settings table> where
// ftablename=:grid and fhide=0 order by findex asc").
std::vector<std::string> GetSettingValues(std::string_view grid_name, std::string_view settings_table,
                                          std::string_view column);
// The same joined by ","; empty when there are no rows.
std::string GetSettingList(std::string_view grid_name, std::string_view settings_table, std::string_view column);

// The register grid's column list for "select <list> from <table>": its
// picxGridsetting column names, each checked to be a column of the table
// and spelt as the table spells it, joined by ",". A name that is not, or
// a grid without shown layout rows, raises AppError naming it, so data
// never changes the statement.
std::string GetGridSelectList(std::string_view grid_name, std::string_view table);

// The eight columns every specification row has before its norms.
inline constexpr const char* kSpecFixedFields[] = {"FModelID", "FClassID",    "FGuige", "FStandardID",
                                                   "Fgudingchengben", "Flirun", "Fjiagongfei", "FLOAD"};
inline constexpr size_t kSpecFixedFieldCount = std::size(kSpecFixedFields);

// The eight fixed names, then the column's values over the model's shown
// rows of the table (callers pass lxrelate) in findex order; run on ABSQ2.
// Entry j from 8 on belongs to grid column j of the specification grid.
std::vector<std::string> GetModelFieldValues(int32_t model_id, std::string_view table, std::string_view column);
// The same joined by ",".
std::string GetModelFieldList(int32_t model_id, std::string_view table, std::string_view column);

}  // namespace app
