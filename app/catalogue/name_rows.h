// What the class and model dialogs share when they store a name: the
// trimmed name, the width check against the column, the duplicate test and
// the next identifier and position, all with bound values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/data/sql_params.h"

namespace app {

// The bytes the name takes in the engine's code page when that is more than
// the table's FName column holds; nothing when it fits.
std::optional<int32_t> NameWidthExceeded(std::string_view table, std::string_view name);

// True when the first row of `select FName from <table> where <condition>`
// (values bound from `params`) holds exactly `name`, character for character.
bool NameTaken(std::string_view table, std::string_view condition, const SqlParams& params, std::string_view name);

// "【<field>】过长，最多可输入<n>个字节。"
std::string NameTooLongText(std::string_view field, int32_t width);

}  // namespace app
