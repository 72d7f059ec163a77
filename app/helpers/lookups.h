// One-value lookups the forms share. The table and column names are checked
// against the catalogue before they go into a statement; a condition is
// either empty or a " where ..." text whose values are ":name" markers
// bound from `params`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/data/statement_params.h"

namespace app {

// The column's maximum plus one as decimal text; "1" when there is none.
// Runs on ABSLAST. A value that is not an integer raises
// platform::EConvertError; the largest integer has no next one
// (platform::EMathError).
std::string GetNextID(std::string_view table, std::string_view column, std::string_view condition = {},
                      const SqlParams& params = {});

// The column of the first row as text; empty when there is no row. Runs on
// ABSLAST.
std::string GetFieldValue(std::string_view table, std::string_view column, std::string_view condition = {},
                          const SqlParams& params = {});

// count(column) over the rows of the condition. Runs on ABSQ2.
int32_t GetCount(std::string_view table, std::string_view column, std::string_view condition = {},
                 const SqlParams& params = {});

// The number of distinct values of the column (NULL counting as one). Runs
// on ABSQ2.
int32_t GetDistinctCount(std::string_view table, std::string_view column);

}  // namespace app
