// Text width checks against the catalogue's column sizes.
#include "app/helpers/text_width.h"

#include "app/data/data_module.h"
#include "platform/text/char_boundary.h"
#include "platform/text/code_page.h"

namespace app {

std::optional<int32_t> TextWidthExceeded(std::string_view table, std::string_view column, std::string_view text) {
  DataModule& data = frmData();
  const std::string checked_table = data.CheckTable(table);
  const std::string checked_column = data.CheckColumn(checked_table, column);
  for (const ColumnInfo& info : data.Columns(checked_table)) {
    // A Size of zero or less sets no limit, so such a column is passed over.
    if (info.Name != checked_column || info.Size <= 0) continue;
    // Measured after conversion, because UTF-8 and engine byte counts differ. A text of exactly
    // Size bytes still fits.
    if (static_cast<int64_t>(platform::Utf8ToEngine(text).size()) > info.Size) return info.Size;
  }
  return std::nullopt;
}

std::string FitToColumn(std::string_view table, std::string_view column, std::string_view text) {
  const std::optional<int32_t> width = TextWidthExceeded(table, column, text);
  if (!width) return std::string(text);
  const std::string engine = platform::Utf8ToEngine(text);
  // The cut is made on engine bytes and only then turned back to UTF-8, since the width counts the
  // former.
  return platform::EngineToUtf8(
      std::string_view(engine).substr(0, platform::CutAtCharBoundary(engine, static_cast<size_t>(*width))));
}

std::string FieldOfLabel(std::string_view label) {
  std::string field;
  for (const char c : label) {
    // Drops blanks and colons anywhere, so "Unit price:" gives "Unitprice". Testing single bytes
    // is enough: bytes of multi-byte UTF-8 characters are all above 0x7F.
    if (c != ' ' && c != ':') field += c;
  }
  return field;
}

}  // namespace app
