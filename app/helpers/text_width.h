// The widths of a table's text columns, in bytes of the engine code page:
// a form refuses a text its column would store cut short, naming the field,
// before any statement runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/data/field_captions.h"  // TextTooLongText

namespace app {

// The column's width when the text takes more bytes than it holds; nothing
// when it fits or the column has no width (numbers, memos). The table and
// column must exist.
std::optional<int32_t> TextWidthExceeded(std::string_view table, std::string_view column, std::string_view text);

// The text cut to the column's width at a character boundary, for a record
// that keeps a copy of a longer text (the price log's material and user
// names); the text itself when it fits.
std::string FitToColumn(std::string_view table, std::string_view column, std::string_view text);

// A label as the message names it: the colon and blanks of the caption
// dropped ("电        话:" gives "电话").
std::string FieldOfLabel(std::string_view label);

}  // namespace app
