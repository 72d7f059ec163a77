/*
 * Converts between name lists and comma-joined text without any quoting, so a name holding a comma
 * would come back as two pieces.
 */
#include "app/helpers/field_lists.h"

#include "platform/db/dataset_base.h"

namespace app {

std::vector<std::string> SplitComma(std::string_view text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    pieces.emplace_back(text.substr(start, comma - start));
    // For "a,b," the last comma puts start at 4, the text's size, so the loop ends without an
    // empty third piece.
    start = comma + 1;
  }
  return pieces;
}

std::string JoinComma(const std::vector<std::string>& pieces) {
  std::string text;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) text += ',';
    text += pieces[i];
  }
  return text;
}

std::string JoinFieldNames(const platform::DataSet& dataset) {
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(dataset.FieldCount()));
  for (int32_t i = 0; i < dataset.FieldCount(); ++i) names.push_back(dataset.Fields(i).FieldName());
  return JoinComma(names);
}

}  // namespace app
