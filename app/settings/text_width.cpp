// Column widths from the catalogue.
#include "app/settings/text_width.h"

#include "app/data/data_module.h"
#include "platform/text/code_page.h"

namespace app {

std::optional<int32_t> TextWidthExceeded(std::string_view table, std::string_view column, std::string_view text) {
  DataModule& data = frmData();
  const std::string checked_table = data.CheckTable(table);
  const std::string checked_column = data.CheckColumn(checked_table, column);
  for (const ColumnInfo& info : data.Columns(checked_table)) {
    // A size of 0 or less marks a column without a width limit; the loop then runs out and nothing
    // is returned.
    if (info.Name != checked_column || info.Size <= 0) continue;
    // Measured after the conversion because the width counts engine bytes: ten characters of two
    // bytes each need 20, whatever their UTF-8 length. A text of exactly Size bytes still fits.
    if (static_cast<int64_t>(platform::Utf8ToEngine(text).size()) > info.Size) return info.Size;
  }
  return std::nullopt;
}

std::string TextTooLongText(std::string_view label, int32_t width) {
  return "【" + std::string(label) + "】过长，最多可输入" + std::to_string(width) + "个字节。";
}

}  // namespace app
