// The consumption-norm table of each product standard.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// Standard 1 keeps its norms in "lxConsume", 2..5 in "lxConsume2".."lxConsume5".
// Sets `name` for those numbers and leaves it as it is for any other.
void GetConsumeTableName(int32_t standard, std::string& name);

// Whether the name is one of the five tables above (ignoring case), the only
// names a consumption table may have in a statement.
bool IsConsumeTableName(std::string_view name);

}  // namespace app
