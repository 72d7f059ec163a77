// GenerateUniqueName: names for temporary objects (indexes, tables) that no
// other name of the process or of another process can take.
#pragma once

#include <string>
#include <string_view>

namespace roz {

// The prefix followed by a new GUID in its 38-character form with braces,
// hyphens and upper-case hexadecimal digits.
void GenerateUniqueName(std::string_view prefix, std::string& name);

}  // namespace roz
