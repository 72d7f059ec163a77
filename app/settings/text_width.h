// The width check of the forms' texts: a text longer than its column (bytes
// in the engine code page) is refused with the field's label before any
// statement runs, since the engine would store it cut short.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// The column's width when the text does not fit it; nothing when it does
// (or the column has no width). The table and column must exist.
std::optional<int32_t> TextWidthExceeded(std::string_view table, std::string_view column, std::string_view text);

// "【<label>】过长，最多可输入<n>个字节。"
std::string TextTooLongText(std::string_view label, int32_t width);

}  // namespace app
