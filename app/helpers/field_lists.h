// Comma-separated name lists: the field names of a dataset and the layout
// lists read from the grid settings travel as "a,b,c" texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {
class DataSet;
}  // namespace platform

namespace app {

// The pieces between commas. "" gives no piece; empty pieces between commas
// or before a leading comma stay; a comma at the very end adds no piece.
std::vector<std::string> SplitComma(std::string_view text);

// The texts joined by ",".
std::string JoinComma(const std::vector<std::string>& pieces);

// The names of the dataset's fields in field order, joined by ",".
std::string JoinFieldNames(const platform::DataSet& dataset);

}  // namespace app
