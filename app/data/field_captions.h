// The captions the forms give the stored text columns. A message about a
// text the data module refuses (one the code page cannot hold, one longer
// than its column) names the field by its caption, never by the column's
// or a parameter's own name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// The caption of a stored text column; empty when no form writes it.
std::string FieldCaption(std::string_view table, std::string_view column);

// "【<field>】过长，最多可输入<n>个字节。"; "输入的内容过长…" without a field.
std::string TextTooLongText(std::string_view field, int32_t width);

}  // namespace app
