// ";"-separated lists of field names, as Locate, sort and key texts give
// them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace roz {

// The name that starts at the 1-based position: up to the next ";" or the
// end, trimmed of blanks and control characters. The position moves past
// that ";".
std::string ExtractFieldName(std::string_view text, int32_t& position);
// Every name of the text, upper-cased by the engine's case mapping. Two ";"
// in a row give an empty name; a final ";" starts none.
void SplitFieldNames(std::vector<std::string>& list, std::string_view text);

}  // namespace roz
